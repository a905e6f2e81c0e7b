// The speed slides moved while a job has the machine change nothing under way: no speed goes to
// the controller, and the axes keep the speed the job gave them. A G-code run takes the new
// values up where the slides mean them: its next cuts at the XY Velocity, its next rapid at
// the jog speed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/LaserGate.h"
#include "config/MachineSettings.h"
#include "motion/MotionPages.h"
#include "sim/SimController.h"
#include "support/ScratchDir.h"
#include "workbench/HeadlessRun.h"

namespace vorn {
namespace {

struct Slide {
  const char* name;
  std::function<void(Workbench&)> move;
};

const Slide kSlides[] = {
    {"XY Velocity", [](Workbench& b) { b.panel().setXYVelocity(0.25); }},
    {"jog XY feed", [](Workbench& b) { b.motion()->jog.feedSlideChanged(JogPanel::kSlideXY, 40); }},
    {"jog Z feed", [](Workbench& b) { b.motion()->jog.feedSlideChanged(JogPanel::kSlideZ, 40); }},
    {"options Rapid Speed", [](Workbench& b) { b.motion()->options.rapidSpeedChanged(40); }},
};

struct Job {
  const char* name;
  std::function<bool(Workbench&)> start;
};

const Job kJobs[] = {
    {"G-code run",
     [](Workbench& b) {
       b.panel().runSwitched(true);
       return b.runner()->page().state == gcode::RunState::Starting;
     }},
    {"frame", [](Workbench& b) { return b.frameProgram(); }},
};

class JobSpeed : public ::testing::Test {
 protected:
  void SetUp() override { options.paths = scratch.machinePaths(); }

  // A started machine with a program whose first move is a long rapid.
  std::unique_ptr<HeadlessRun> started() {
    auto run = std::make_unique<HeadlessRun>(options);
    EXPECT_TRUE(run->start()) << run->error();
    const std::string program = (scratch.dir() / "rapids.gcode").string();
    std::ofstream(program) << "G20\nG00 X6 Y1\nG01 X6.5 Y1\nG00 X1 Y4\nG01 X1.5 Y4\nM30\n";
    Workbench& bench = run->workbench();
    bench.panel().setXYVelocity(1.0);
    EXPECT_TRUE(bench.gcodePage().openProgram(program));
    return run;
  }

  test::ScratchDir scratch{"vorn-job-speed"};
  HeadlessOptions options;
};

bool sendsASpeed(const std::string& command) {
  return command.rfind("SP", 0) == 0 || command.find("VS") != std::string::npos;
}

TEST_F(JobSpeed, SlidesMovedDuringAJobChangeNothingUnderWay) {
  for (const Job& job : kJobs) {
    for (const Slide& slide : kSlides) {
      SCOPED_TRACE(std::string(job.name) + ", " + slide.name);
      auto run = started();
      Workbench& bench = run->workbench();
      sim::SimController& sim = *run->simulator();
      ASSERT_TRUE(job.start(bench));
      // Into the first move, at its cruising speed.
      double cruising = 0;
      for (int i = 0; i < 100; ++i) {
        run->tick();
        const double v = sim.velocity(kAxisX);
        if (v > 0 && v == cruising) break;
        cruising = v;
      }
      ASSERT_GT(cruising, 0);
      const size_t mark = sim.transcript().size();
      slide.move(bench);
      run->tick();
      run->tick();
      EXPECT_DOUBLE_EQ(sim.velocity(kAxisX), cruising);
      const std::vector<std::string>& sent = sim.transcript();
      for (size_t k = mark; k < sent.size(); ++k) EXPECT_FALSE(sendsASpeed(sent[k])) << sent[k];
    }
  }
}

TEST_F(JobSpeed, ARunTakesTheNewValuesAtItsNextCutsAndRapids) {
  auto run = started();
  Workbench& bench = run->workbench();
  sim::SimController& sim = *run->simulator();
  const MachineSettings& s = bench.doc().settings();
  bench.panel().runSwitched(true);
  for (int i = 0; i < 5; ++i) run->tick();  // on the first rapid
  ASSERT_GT(sim.velocity(kAxisX), 0);
  const size_t mark = sim.transcript().size();
  bench.panel().setXYVelocity(0.25);
  bench.motion()->jog.feedSlideChanged(JogPanel::kSlideXY, 40);
  ASSERT_TRUE(
      run->runUntil([&] { return bench.runner()->page().state == gcode::RunState::Idle; }, 5000));
  const std::vector<std::string> sent(sim.transcript().begin() + static_cast<long>(mark),
                                      sim.transcript().end());
  const double cut = 0.25 * std::min(std::trunc(s.countsPerInchX), std::trunc(s.countsPerInchY));
  const double rapid = std::trunc(s.countsPerInchX) * s.rapidVelocityXY * 0.4;
  bool cutAtNewSpeed = false, rapidAtNewSpeed = false;
  for (const std::string& c : sent) {
    if (c.rfind("VS ", 0) == 0 && std::fabs(std::atof(c.c_str() + 3) - cut) <= 2) {
      cutAtNewSpeed = true;
    }
    if (c.rfind("SP ", 0) == 0 && std::fabs(std::atof(c.c_str() + 3) - rapid) <= 2) {
      rapidAtNewSpeed = true;
    }
  }
  EXPECT_TRUE(cutAtNewSpeed);
  EXPECT_TRUE(rapidAtNewSpeed);
}

}  // namespace
}  // namespace vorn
