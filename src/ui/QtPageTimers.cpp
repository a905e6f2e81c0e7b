#include "ui/QtPageTimers.h"

namespace vorn::ui {

bool QtPageTimers::startTimer(int id, std::chrono::milliseconds period,
                              std::function<void()> onTick) {
  auto timer = std::make_unique<QTimer>();
  timer->setInterval(period);
  QObject::connect(timer.get(), &QTimer::timeout, [tick = std::move(onTick)] { tick(); });
  timer->start();
  timers_[id] = std::move(timer);  // a restart replaces the old timer
  return true;
}

void QtPageTimers::stopTimer(int id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  // A timer may be stopped from its own tick: stop it now, delete it once the tick is over.
  it->second->stop();
  it->second.release()->deleteLater();
  timers_.erase(it);
}

bool QtPageTimers::running(int id) const {
  auto it = timers_.find(id);
  return it != timers_.end() && it->second->isActive();
}

}  // namespace vorn::ui
