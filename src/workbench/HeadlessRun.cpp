/*
 * Runs a workbench without a desktop: start picks a clock and controller, builds the Workbench
 * around them and checks the settings, then each tick advances the clock by 100 ms, fires due page
 * timers and ticks the panel. A signal handler only stores the signal number; the next tick turns
 * it into a stop of the machine, which stopReason reports. After the job, finishFiles settles the
 * transcript and then the burn picture, and a transcript never finished is removed when the run is
 * destroyed.
 */
#include "workbench/HeadlessRun.h"

#include <cstring>

#include "core/OutputFile.h"
#include "sim/SimController.h"

namespace vorn {

volatile std::sig_atomic_t HeadlessRun::pendingSignal_ = 0;

HeadlessRun::HeadlessRun(const HeadlessOptions& options) : options_(options) {
  if (options_.quiet) {
    notifier_ = std::make_unique<RecordingNotifier>();
  } else {
    notifier_ = std::make_unique<StderrNotifier>(false);
  }
  // With settings given directly, the file name is cleared so the file is neither read nor
  // written.
  if (options_.settings) options_.paths.settingsFile.clear();
}

HeadlessRun::~HeadlessRun() {
  if (bench_) bench_->close();
  bench_.reset();
  // After finishFiles the side name is empty, so this removes only a transcript left unfinished.
  dropTranscript(setup_);
}

bool HeadlessRun::start() {
  std::unique_ptr<Clock> clock;
  // Only the simulator runs on virtual time; a controller elsewhere needs real time.
  if (options_.controller == "sim" || options_.controller.empty()) {
    clock = std::make_unique<VirtualClock>(std::chrono::system_clock::now());
  } else {
    clock = std::make_unique<SystemClock>();
  }
  // The raw pointer stays valid after the clock's ownership moves into the Workbench.
  clock_ = clock.get();
  timers_ = std::make_unique<ClockTimers>(*clock_);
  const MachineSettings machine = options_.settings
                                      ? *options_.settings
                                      : settingsForSimulator(options_.paths.settingsFile);
  // Refused before the job rather than after it.
  if (!options_.burn.empty()) {
    if (const Outcome writable = checkOutputPath(options_.burn); !writable.ok()) {
      error_ = "cannot write the burn picture: " + writable.reason();
      return false;
    }
  }
  setup_ = makeController(options_.controller, *clock_, machine, options_.transcript);
  if (!setup_.error.empty()) {
    error_ = setup_.error;
    return false;
  }
  if (setup_.simulator) {
    if (!options_.burn.empty()) {
      setup_.simulator->drawBurnAsItComes(options_.burnDpi);
    } else if (!options_.keepBurnRecord) {
      setup_.simulator->stopBurnRecord();
    }
    setup_.simulator->keepTranscriptLines(options_.transcriptLinesKept);
  }
  WorkbenchOptions benchOptions;
  benchOptions.openPulsePort = !options_.pulsePort.empty();
  benchOptions.pulsePort = options_.pulsePort;
  benchOptions.reportExitStop = !options_.quiet;
  // The library moves into the Workbench, while setup_ keeps the transcript stream alive for the
  // simulator.
  bench_ = std::make_unique<Workbench>(std::move(clock), std::move(setup_.library), *notifier_,
                                       options_.paths, *timers_, benchOptions);
  controllerReady_ = bench_->startUp();
  if (options_.settings) bench_->doc().motor.load({*options_.settings});
  // A job on the built-in values instead of the machine's own would cut the wrong sizes.
  if (!bench_->doc().settingsProblem().empty()) {
    error_ = "not run: the settings file '" + options_.paths.settingsFile + "' was refused";
    return false;
  }
  return true;
}

void HeadlessRun::tick() {
  // The signal is taken once: interruptedBy_ blocks a second stopForExit, and stopped() then ends
  // every later tick early.
  if (pendingSignal_ && !interruptedBy_) {
    interruptedBy_ = pendingSignal_;
    interruptOutcome_ = bench_->panel().stopForExit();
    return;
  }
  if (stopped()) return;
  clock_->sleep(std::chrono::milliseconds(100));
  timers_->runDue();
  bench_->panel().tick();
}

std::string HeadlessRun::stopReason() const {
  if (interruptedBy_) return std::string("interrupted (") + strsignal(interruptedBy_) + "): " + interruptOutcome_;
  if (bench_ && !bench_->panel().controllerLostReason().empty()) {
    const std::string stop = bench_->doc().link.stopReport();
    return "lost the controller '" + options_.controller + "': " + bench_->panel().controllerLostReason() +
           "; the job was stopped" + (stop.empty() ? "" : ": " + stop);
  }
  return {};
}

bool HeadlessRun::finishFiles() {
  if (!finishTranscript(setup_)) {
    error_ = "writing the transcript '" + options_.transcript + "' failed; it was not replaced";
    return false;
  }
  return writeBurn();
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
