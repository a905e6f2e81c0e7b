// HeadlessRun - a workbench on a virtual clock with the chosen controller, driven by the
// 100 ms heartbeat: how the headless commands and the end-to-end tests run a job.
#pragma once

#include <memory>
#include <string>

#include "core/Notifier.h"
#include "core/Paths.h"
#include "pulsegen/PageTimers.h"
#include "workbench/Controllers.h"
#include "workbench/Workbench.h"

namespace vorn {

struct HeadlessOptions {
  Paths paths;
  std::string controller = "sim";
  std::string transcript;
  std::string burn;
  double burnDpi = 200;
  std::string pulsePort;
};

class HeadlessRun {
 public:
  explicit HeadlessRun(const HeadlessOptions& options);
  ~HeadlessRun();

  // Starts the document and the panel; false (with error()) when the controller could not be
  // set up or the settings file was refused. `controllerReady` tells whether the controller
  // program runs.
  bool start();
  const std::string& error() const { return error_; }
  bool controllerReady() const { return controllerReady_; }

  // One heartbeat: 100 ms of machine time, the page timers, then the status tick.
  void tick();
  // Ticks until `done` holds and the machine is still, or `limitTicks` pass; false on the limit.
  template <typename Done>
  bool runUntil(Done done, long limitTicks) {
    for (long i = 0; i < limitTicks; ++i) {
      tick();
      if (done() && !workbench().view.anyAxisMoving) return true;
    }
    return false;
  }
  // Renders the burn picture when --burn was given; false with error() when it failed.
  bool writeBurn();

  Workbench& workbench() { return *bench_; }
  // Virtual time on the simulated controller; real time on a controller elsewhere, which
  // moves at its own pace.
  Clock& clock() { return *clock_; }
  sim::SimController* simulator() { return setup_.simulator; }
  StderrNotifier& notifier() { return notifier_; }

 private:
  HeadlessOptions options_;
  StderrNotifier notifier_{false};
  Clock* clock_ = nullptr;
  std::unique_ptr<ClockTimers> timers_;
  ControllerSetup setup_;
  std::unique_ptr<Workbench> bench_;
  std::string error_;
  bool controllerReady_ = false;
};

}  // namespace vorn
