#include "app/JobBound.h"

#include "core/Format.h"

namespace vorn {

void JobBound::update(int64_t nowMs, int point, const std::string& what, int64_t remainingMs,
                      bool paused) {
  const bool resumed = paused_ && !paused;
  paused_ = paused;
  if (paused) {
    deadlineMs_ = -1;
    return;
  }
  // Only progress restarts the bound: a point reported again, or an earlier one, does not.
  if (started_ && !resumed && point <= furthest_) return;
  started_ = true;
  furthest_ = point;  // after a pause the machine goes on from where it stopped
  what_ = what;
  since_ = nowMs;
  remainingMs_ = remainingMs < 0 ? 0 : remainingMs;
  deadlineMs_ = nowMs + allowanceMs(remainingMs_);
}

bool JobBound::overdue(int64_t nowMs) const {
  return deadlineMs_ >= 0 && nowMs > deadlineMs_;
}

std::string JobBound::reason(int64_t nowMs) const {
  return format(
      "the job is past its bound: the controller has not finished the %.1f s of motion "
      "left from %s after %.1f s (%.1f times that, plus %d s)",
      static_cast<double>(remainingMs_) / 1000, what_.c_str(),
      static_cast<double>(nowMs - since_) / 1000, kSlack, static_cast<int>(kMarginMs / 1000));
}

}  // namespace vorn
