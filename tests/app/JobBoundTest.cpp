// How long a job may wait on the controller: the deadline a sequence of progress reports
// leaves, checked against the allowance computed here from the remaining motion.
#include <gtest/gtest.h>

#include <vector>

#include "app/JobBound.h"

namespace vorn {
namespace {

// One progress report fed to JobBound::update: when it arrived, the index of the point reached,
// the motion estimated to remain from there, and whether the machine is paused at that moment.
struct Report {
  int64_t atMs;
  int point;
  int64_t remainingMs;
  bool paused = false;
};

// The allowance the cases expect: one and a half times the remaining motion plus ten seconds, with
// the fraction truncated. For 40000 ms that is 60000 + 10000 = 70000 ms.
int64_t allowance(int64_t remainingMs) {
  return static_cast<int64_t>(1.5 * static_cast<double>(remainingMs)) + 10000;
}

TEST(JobBound, TheDeadlineIsTheMotionLeftFromTheFurthestPointReached) {
  const struct {
    const char* name;
    std::vector<Report> reports;
    int64_t deadlineMs;  // -1: none due
  } cases[] = {
      {"one report: the whole job from its start", {{1000, 0, 60000}}, 1000 + allowance(60000)},
      {"progress starts the bound afresh from the new point",
       {{0, 0, 60000}, {20000, 3, 40000}},
       20000 + allowance(40000)},
      {"the same point again leaves the bound where it was",
       {{0, 0, 60000}, {20000, 3, 40000}, {50000, 3, 40000}},
       20000 + allowance(40000)},
      {"going back (an answer that jumps) does not extend it",
       {{0, 0, 60000}, {20000, 5, 30000}, {30000, 2, 50000}},
       20000 + allowance(30000)},
      {"a pause: nothing is due while the machine waits for the operator",
       {{0, 0, 60000}, {10000, 1, 50000}, {15000, 1, 50000, true}},
       -1},
      {"after a pause the bound starts again from where the machine is",
       {{0, 0, 60000}, {10000, 4, 30000}, {15000, 4, 30000, true}, {500000, 2, 45000}},
       500000 + allowance(45000)},
      {"an estimate shorter than the time spent leaves the margin", {{0, 0, -5000}}, allowance(0)},
  };
  // Each case feeds all its reports, in order, to a fresh bound. The last case expects
  // allowance(0) = 10000 ms for an estimate of -5000 ms, so a negative estimate counts as no
  // motion left.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    JobBound bound;
    for (const Report& r : c.reports)
      bound.update(r.atMs, r.point, "line", r.remainingMs, r.paused);
    EXPECT_EQ(bound.deadlineMs(), c.deadlineMs);
    if (c.deadlineMs < 0) {
      // With nothing due, even a hundred days after the last report must not count as overdue.
      EXPECT_FALSE(bound.overdue(c.reports.back().atMs + 100LL * 24 * 3600 * 1000));
      continue;
    }
    // The deadline itself is inclusive: not overdue at that millisecond, overdue one millisecond
    // later.
    EXPECT_FALSE(bound.overdue(c.deadlineMs));
    EXPECT_TRUE(bound.overdue(c.deadlineMs + 1));
  }
}

TEST(JobBound, TheReasonSaysWhatWasLeftAndHowLongItTook) {
  JobBound bound;
  bound.update(0, 0, "line 1", 60000, false);
  bound.update(2000, 7, "line 8", 12000, false);
  // 2000 + allowance(12000) + 1 = 2000 + 28000 + 1 = 30001 ms, one past the deadline. The 28.0 s
  // in the reason is allowance(12000).
  const int64_t now = 2000 + allowance(12000) + 1;
  ASSERT_TRUE(bound.overdue(now));
  EXPECT_EQ(bound.reason(now),
            "the job is past its bound: the controller has not finished the 12.0 s of motion left "
            "from line 8 after 28.0 s (1.5 times that, plus 10 s)");
}

}  // namespace
}  // namespace vorn
