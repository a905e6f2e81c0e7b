// One job at a time has the machine, and the emergency stop ends it and refuses the next.
#include "app/MachineJobs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorn {
namespace {

// The operations a case can apply to a MachineJobs. Every one of them is followed by a check of
// which job holds the machine.
enum class Step { Begin, End, EndAll, Latch, Release };

// One step of a case. The job is not used for EndAll, Latch or Release, and accepted is only
// compared for Begin.
struct Action {
  Step step;
  MachineJob job;
  bool accepted;           // for Begin
  MachineJob afterwards;   // the job that has the machine after the step
};

struct Case {
  const char* name;
  std::vector<Action> actions;
};

TEST(MachineJobs, TransitionsBetweenJobs) {
  using J = MachineJob;
  // Steps within a case run on one MachineJobs, so each sees the state the earlier steps left. For
  // example, the last Begin of the emergency-stop case succeeds only because Release came before
  // it.
  const Case cases[] = {
      {"a job begins and ends", {{Step::Begin, J::GcodeRun, true, J::GcodeRun},
                                 {Step::End, J::GcodeRun, true, J::None}}},
      {"a second job is refused while the first runs",
       {{Step::Begin, J::Engraving, true, J::Engraving},
        {Step::Begin, J::AlignmentPattern, false, J::Engraving},
        {Step::Begin, J::GcodeRun, false, J::Engraving},
        {Step::Begin, J::Frame, false, J::Engraving}}},
      {"beginning the job that runs again is no change",
       {{Step::Begin, J::GcodeRun, true, J::GcodeRun}, {Step::Begin, J::GcodeRun, true, J::GcodeRun}}},
      {"ending another job leaves the machine with the one that has it",
       {{Step::Begin, J::Frame, true, J::Frame}, {Step::End, J::Engraving, true, J::Frame}}},
      {"the emergency stop ends the job and refuses every job until released",
       {{Step::Begin, J::AlignmentPattern, true, J::AlignmentPattern},
        {Step::Latch, J::None, true, J::None},
        {Step::Begin, J::AlignmentPattern, false, J::None},
        {Step::Begin, J::GcodeRun, false, J::None},
        {Step::Release, J::None, true, J::None},
        {Step::Begin, J::GcodeRun, true, J::GcodeRun}}},
      {"no job is not a job", {{Step::Begin, J::None, false, J::None}}},
      {"endAll frees the machine", {{Step::Begin, J::Engraving, true, J::Engraving},
                                    {Step::EndAll, J::None, true, J::None},
                                    {Step::Begin, J::GcodeRun, true, J::GcodeRun}}},
  };
  for (const Case& c : cases) {
    // A fresh MachineJobs for each case, so no case depends on another's leftovers.
    MachineJobs jobs;
    for (size_t i = 0; i < c.actions.size(); ++i) {
      const Action& a = c.actions[i];
      // A new, empty string for each step, so a refusal text can only come from this step's Begin.
      std::string refusal;
      switch (a.step) {
        case Step::Begin:
          EXPECT_EQ(jobs.begin(a.job, refusal), a.accepted) << c.name << ", step " << i;
          // A refused Begin of a real job must give a reason. Refusing None may leave the text
          // empty.
          if (!a.accepted && a.job != J::None) EXPECT_FALSE(refusal.empty()) << c.name;
          break;
        // End is given the job to end; the check after the switch shows that ending a job other
        // than the current one changes nothing.
        case Step::End: jobs.end(a.job); break;
        case Step::EndAll: jobs.endAll(); break;
        case Step::Latch: jobs.latchEStop(); break;
        case Step::Release: jobs.releaseEStop(); break;
      }
      // Checked after every step, including Latch, which must also take the machine away from the
      // job that had it.
      EXPECT_EQ(jobs.current(), a.afterwards) << c.name << ", step " << i;
    }
  }
}

TEST(MachineJobs, RefusalsSayWhatHoldsTheMachine) {
  MachineJobs jobs;
  std::string refusal;
  ASSERT_TRUE(jobs.begin(MachineJob::Engraving, refusal));
  EXPECT_FALSE(jobs.begin(MachineJob::GcodeRun, refusal));
  EXPECT_EQ(refusal, "The machine is busy with the engraving: stop it first");
  // latchEStop returns the job it took the machine from, here the engraving that was running.
  EXPECT_EQ(jobs.latchEStop(), MachineJob::Engraving);
  EXPECT_FALSE(jobs.begin(MachineJob::GcodeRun, refusal));
  // While the stop is latched, the refusal is the fixed kHeldByEStop text rather than the busy
  // message naming a job.
  EXPECT_EQ(refusal, MachineJobs::kHeldByEStop);
}

}  // namespace
}  // namespace vorn
