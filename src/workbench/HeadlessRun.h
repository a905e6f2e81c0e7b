// HeadlessRun - a workbench on a virtual clock with the chosen controller, driven by the
// 100 ms heartbeat: how the headless commands and the end-to-end tests run a job.
#pragma once

#include <csignal>
#include <memory>
#include <optional>
#include <string>

#include "core/Notifier.h"
#include "core/Paths.h"
#include "pulsegen/PageTimers.h"
#include "sim/SimConfig.h"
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
  // What the simulated controller keeps in memory for the caller to look at afterwards: its
  // burn record (drawn into the picture as it comes when `burn` names one) and the latest
  // commands it received. Commands that only write files keep neither.
  bool keepBurnRecord = true;
  size_t transcriptLinesKept = sim::SimConfig{}.transcriptLinesKept;
  // The machine settings to run with instead of the settings file's (a run on a private
  // simulator for the settings in use on the desktop). The settings file is then neither read
  // nor written.
  std::optional<MachineSettings> settings;
  // Keeps the run's message boxes, and the stop of a job it leaves unfinished, to itself
  // instead of writing them to standard error.
  bool quiet = false;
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

  // One heartbeat: 100 ms of machine time, the page timers, then the status tick. The first
  // tick after an interruption (noteSignal) stops the machine instead; stopReason() says how.
  void tick();
  // Ticks until `done` holds and the machine is still, or `limitTicks` pass, or the job is
  // stopped; false unless `done` held.
  template <typename Done>
  bool runUntil(Done done, long limitTicks) {
    for (long i = 0; i < limitTicks && !stopped(); ++i) {
      tick();
      if (done() && !workbench().panel().anyAxisMoving()) return true;
    }
    return false;
  }

  // Why the job cannot go on: the controller was lost or the run was interrupted. Empty while
  // it may go on. A command that sees it stops and exits with exitStatus(): 128 + the signal
  // when interrupted, 3 when the controller was lost.
  bool stopped() const { return !stopReason().empty(); }
  std::string stopReason() const;
  int exitStatus() const { return interruptedBy_ ? 128 + interruptedBy_ : kExitControllerLost; }

  // Exit statuses of the headless commands (docs/reliability.md).
  static constexpr int kExitJobFailed = 1;
  static constexpr int kExitControllerLost = 3;
  // A fault stopped the job on the machine: a limit switch, a servo off, the controller's
  // emergency stop, an answer that cannot be true, a wait past its bound.
  static constexpr int kExitFaultStop = 4;

  // Called from a signal handler (SIGINT, SIGTERM, SIGHUP, SIGQUIT): asks the running job to stop. Safe in a
  // signal handler: it only sets a flag that tick() reads.
  static void noteSignal(int signal) { pendingSignal_ = signal; }
  // Renders the burn picture when --burn was given; false with error() when it failed.
  bool writeBurn();
  // After the job: checks that the transcript reached the disk whole, then writeBurn(); false
  // with error() when either failed.
  bool finishFiles();

  Workbench& workbench() { return *bench_; }
  // Virtual time on the simulated controller; real time on a controller elsewhere, which
  // moves at its own pace.
  Clock& clock() { return *clock_; }
  sim::SimController* simulator() { return setup_.simulator; }
  Notifier& notifier() { return *notifier_; }

 private:
  HeadlessOptions options_;
  std::unique_ptr<Notifier> notifier_;
  Clock* clock_ = nullptr;
  std::unique_ptr<ClockTimers> timers_;
  ControllerSetup setup_;
  std::unique_ptr<Workbench> bench_;
  std::string error_;
  bool controllerReady_ = false;
  int interruptedBy_ = 0;
  std::string interruptOutcome_;
  static volatile std::sig_atomic_t pendingSignal_;
};

}  // namespace vorn
