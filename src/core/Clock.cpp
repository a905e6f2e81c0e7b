/*
 * Implements both clocks: the real one measures steady time since construction and blocks in
 * sleep, while the virtual one only adds each sleep to its count and derives wall time from that.
 */
#include "core/Clock.h"

#include <thread>

namespace vorn {

SystemClock::SystemClock() : start_(std::chrono::steady_clock::now()) {}

Clock::Duration SystemClock::now() const {
  return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now() - start_);
}

void SystemClock::sleep(Duration duration) {
  if (duration.count() > 0) std::this_thread::sleep_for(duration);
}

std::chrono::system_clock::time_point SystemClock::wallTime() const {
  return std::chrono::system_clock::now();
}

VirtualClock::VirtualClock(std::chrono::system_clock::time_point wallStart)
    : wallStart_(wallStart) {}

// A zero or negative duration is ignored, so virtual time never goes back.
void VirtualClock::sleep(Duration duration) {
  if (duration.count() > 0) now_ += duration;
}

std::chrono::system_clock::time_point VirtualClock::wallTime() const {
  return wallStart_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(now_);
}

}  // namespace vorn
