#include "workbench/HeadlessRun.h"

#include "sim/SimController.h"

namespace vorn {

HeadlessRun::HeadlessRun(const HeadlessOptions& options) : options_(options) {}

HeadlessRun::~HeadlessRun() {
  if (bench_) bench_->close();
  bench_.reset();
}

bool HeadlessRun::start() {
  std::unique_ptr<Clock> clock;
  if (options_.controller == "sim" || options_.controller.empty()) {
    clock = std::make_unique<VirtualClock>(std::chrono::system_clock::now());
  } else {
    clock = std::make_unique<SystemClock>();
  }
  clock_ = clock.get();
  timers_ = std::make_unique<ClockTimers>(*clock_);
  setup_ = makeController(options_.controller, *clock_,
                          settingsForSimulator(options_.paths.settingsFile), options_.transcript);
  if (!setup_.error.empty()) {
    error_ = setup_.error;
    return false;
  }
  WorkbenchOptions benchOptions;
  benchOptions.openPulsePort = !options_.pulsePort.empty();
  benchOptions.pulsePort = options_.pulsePort;
  bench_ = std::make_unique<Workbench>(std::move(clock), std::move(setup_.library), notifier_,
                                       options_.paths, *timers_, benchOptions);
  controllerReady_ = bench_->startUp();
  // A job on the built-in values instead of the machine's own would cut the wrong sizes.
  if (!bench_->doc.settingsProblem().empty()) {
    error_ = "not run: the settings file '" + options_.paths.settingsFile + "' was refused";
    return false;
  }
  return true;
}

void HeadlessRun::tick() {
  clock_->sleep(std::chrono::milliseconds(100));
  timers_->runDue();
  bench_->view.tick();
}

bool HeadlessRun::writeBurn() {
  if (options_.burn.empty() || !setup_.simulator) return true;
  if (!setup_.simulator->renderBurn(options_.burn, options_.burnDpi)) {
    error_ = "cannot write the burn picture '" + options_.burn + "'";
    return false;
  }
  return true;
}

}  // namespace vorn
