#include "pulsegen/PageTimers.h"

#include <vector>

namespace vorn {

bool ClockTimers::startTimer(int id, std::chrono::milliseconds period, std::function<void()> onTick) {
  if (period.count() <= 0 || !onTick) return false;
  const Clock::Duration p = period;
  timers_[id] = Entry{p, clock_.now() + p, std::move(onTick)};
  return true;
}

void ClockTimers::stopTimer(int id) { timers_.erase(id); }

int ClockTimers::runDue() {
  const Clock::Duration now = clock_.now();
  std::vector<int> due;
  for (const auto& [id, entry] : timers_)
    if (entry.due <= now) due.push_back(id);

  int fired = 0;
  for (int id : due) {
    auto it = timers_.find(id);
    if (it == timers_.end()) continue;  // stopped by an earlier tick
    Entry& entry = it->second;
    const auto missed = (now - entry.due) / entry.period;
    entry.due += entry.period * (missed + 1);
    // The callback may stop or restart this timer; work on a copy.
    auto onTick = entry.onTick;
    onTick();
    ++fired;
  }
  return fired;
}

}  // namespace vorn
