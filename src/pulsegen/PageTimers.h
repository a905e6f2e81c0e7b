// PageTimers - the periodic timers a page runs on (the pulse generator page's half-second
// tick). The desktop program backs them with QTimer; headless runs and tests use ClockTimers,
// which fires ticks as a Clock's time passes.
#pragma once

#include <chrono>
#include <functional>
#include <map>

#include "core/Clock.h"

namespace vorn {

class PageTimers {
 public:
  virtual ~PageTimers() = default;
  // Starts (or restarts) periodic timer `id`. False when no timer could be installed.
  virtual bool startTimer(int id, std::chrono::milliseconds period, std::function<void()> onTick) = 0;
  virtual void stopTimer(int id) = 0;
};

class ClockTimers final : public PageTimers {
 public:
  explicit ClockTimers(Clock& clock) : clock_(clock) {}
  bool startTimer(int id, std::chrono::milliseconds period, std::function<void()> onTick) override;
  void stopTimer(int id) override;
  bool running(int id) const { return timers_.count(id) != 0; }

  // Fires every timer whose time has come, once each: like window timers, periods missed
  // while nobody looked are not made up. Returns the number of ticks fired.
  int runDue();

 private:
  struct Entry {
    Clock::Duration period;
    Clock::Duration due;  // clock time of the next tick
    std::function<void()> onTick;
  };
  Clock& clock_;
  std::map<int, Entry> timers_;
};

}  // namespace vorn
