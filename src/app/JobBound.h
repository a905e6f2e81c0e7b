// JobBound - how long a job may keep waiting on the controller: the motion it has left, at the
// pace its estimate found, times kSlack, plus kMarginMs. A controller that still reports motion
// (or never frees its buffer) past that is not doing the job: the caller stops the job as a
// fault. The bound starts afresh each time the job reaches a point it had not reached (a
// program line, as the controller reports it executing) and after a pause, so it always
// covers what is left from where the machine is, however long the job took to get there.
#pragma once

#include <cstdint>
#include <string>

namespace vorn {

class JobBound {
 public:
  // A real controller keeps the simulator's pace within a few ticks a line; the margin covers
  // what the estimate leaves out (the network's round trips, the move to a resumed line).
  static constexpr double kSlack = 1.5;
  static constexpr int64_t kMarginMs = 10000;

  // Every tick while the job runs: `point` is how far it has come (larger is further), `what`
  // names that point for the message ("line 12"), `remainingMs` is the estimated machine time
  // from there to the end. While `paused` (the machine still, waiting for the operator) nothing
  // is due; the bound starts afresh when the pause ends.
  void update(int64_t nowMs, int point, const std::string& what, int64_t remainingMs, bool paused);
  // Whether the job has run past its bound at `nowMs`.
  bool overdue(int64_t nowMs) const;
  // The time by which the job must be over, ms on the clock given to update(); -1 before it.
  int64_t deadlineMs() const { return deadlineMs_; }
  // Says what ran out, for the message line ("the job is past its bound: ...").
  std::string reason(int64_t nowMs) const;

  // The bound for `remainingMs` of estimated motion.
  static int64_t allowanceMs(int64_t remainingMs) {
    return static_cast<int64_t>(static_cast<double>(remainingMs) * kSlack) + kMarginMs;
  }

 private:
  bool started_ = false;
  bool paused_ = false;
  int furthest_ = 0;
  std::string what_;
  int64_t since_ = 0;
  int64_t remainingMs_ = 0;
  int64_t deadlineMs_ = -1;
};

}  // namespace vorn
