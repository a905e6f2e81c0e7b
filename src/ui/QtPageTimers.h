// QtPageTimers - the pages' periodic timers (pulse generator tick, system page duty cycle) on
// QTimer, in the user-interface thread like every other event.
#pragma once

#include <QTimer>
#include <map>
#include <memory>

#include "pulsegen/PageTimers.h"

namespace vorn::ui {

class QtPageTimers final : public PageTimers {
 public:
  bool startTimer(int id, std::chrono::milliseconds period, std::function<void()> onTick) override;
  void stopTimer(int id) override;
  bool running(int id) const;

 private:
  std::map<int, std::unique_ptr<QTimer>> timers_;
};

}  // namespace vorn::ui
