#include "workbench/Workbench.h"

#include <algorithm>
#include <cstdio>

#include "app/LaserGate.h"
#include "controller/CommandLog.h"
#include "core/Format.h"
#include "core/Units.h"
#include "pulsegen/SerialPort.h"
#include "workbench/BackgroundEstimates.h"
#include "workbench/JobTravel.h"

namespace vorn {

namespace {

// The document's serial worker: the pulse generator's port and the thread that drains it.
class PulseWorker final : public SerialWorker {
 public:
  PulseWorker(int port, const std::string& device, Notifier& notifier,
              std::atomic<bool>& shutdownRequested)
      : port(port, device, notifier, shutdownRequested) {}
  bool running() const override { return port.workerRunning(); }
  SerialPort port;
};

constexpr int kSystemTimerId = 3;

}  // namespace

// The pulse generator page without a port: every write goes nowhere.
class Workbench::NoSerialLine final : public SerialLink {
 public:
  int serialWrite(std::string_view) override { return 0; }
};

class Workbench::PanelJobs final : public MachineJobPages {
 public:
  explicit PanelJobs(Workbench& bench) : bench_(bench) { bench_.panel().attach(*this); }
  ~PanelJobs() override { bench_.panel().detach(*this); }
  PanelJobs(const PanelJobs&) = delete;
  PanelJobs& operator=(const PanelJobs&) = delete;

  void startRun() override {
    gcode::GcodeRunner& runner = *bench_.runner();
    if (runner.page().state == gcode::RunState::Idle && !goOnAfterStop(runner)) return;
    // A run from the first line is checked whole before anything is sent; a paused run goes
    // on from where the machine stopped, inside the travel.
    if (runner.page().state == gcode::RunState::Idle &&
        !bench_.programInsideTravel("Run refused: ")) {
      bench_.panel().runNotStarted();
      return;
    }
    runner.startRun();
  }
  void stopRun() override { bench_.runner()->stopRun(); }
  void stopRunKeepingPlace() override { bench_.runner()->stopRunKeepingPlace(); }
  void rewindRun() override { bench_.runner()->rewindRun(); }
  void pauseRun() override {
    if (bench_.runner()->page().state == gcode::RunState::Paused) {
      bench_.panel().runSwitched(true);
    } else {
      bench_.runner()->pauseRun();
    }
  }
  void runTick(bool anyAxisMoving) override {
    bench_.runner()->runTick(anyAxisMoving);
    bench_.timeLeft().update(*bench_.runner());
    bench_.engraver()->refreshStart();
  }
  void engravingStep(bool busy) override { bench_.engraver()->sendNextLine(busy); }
  // RUN follows the machine's job and the emergency stop, read again on every tick.
  void enableEngravingStart(bool) override { bench_.engraver()->refreshStart(); }
  void stopEngraving() override { bench_.rasterModel().run = false; }
  void frameStep(bool busy) override { bench_.frame()->step(busy); }
  void setPulsePower(double watts) override { bench_.pulsePage()->setPower(watts); }
  void unitsChanged() override {
    bench_.runner()->refreshFeedCaptions();
    bench_.rasterPage()->unitsChanged(bench_.panel().units());
  }

 private:
  // After the emergency stop ended a run, Run asks whether to go on from where the machine
  // stopped or to start again. False when Run has been dealt with here (gone on, refused or
  // called off); true when the run starts from its first line.
  bool goOnAfterStop(gcode::GcodeRunner& runner) {
    ControlPanel& panel = bench_.panel();
    const int line = runner.stoppedLine();
    if (line < 0) return true;
    if (!bench_.askRunAfterStop) {
      runner.forgetStoppedPlace();
      return true;
    }
    const RunAfterStop choice = bench_.askRunAfterStop(
        format("E Stop ended the run at line %d. Go on from where the machine stopped, or start "
               "the program again from its first line?",
               line + 1),
        line);
    // The question does not block the window: E Stop, a fault or the Run switch may have
    // ended the run's hold on the machine meanwhile, and then nothing starts.
    if (!panel.jobs().has(MachineJob::GcodeRun) || runner.page().state != gcode::RunState::Idle) {
      return false;
    }
    switch (choice) {
      case RunAfterStop::GoOn:
        if (runner.resumeStoppedRun()) {
          panel.model().messageLine =
              format("The run goes on from line %d, where E Stop stopped it", line + 1);
        } else {
          panel.runNotStarted();
        }
        return false;
      case RunAfterStop::StartAgain:
        runner.forgetStoppedPlace();
        return true;
      case RunAfterStop::Cancel:
        break;
    }
    panel.runNotStarted();
    panel.model().messageLine =
        format("Run not started: the stopped run can still go on from line %d", line + 1);
    return false;
  }

  Workbench& bench_;
};

Workbench::Workbench(std::unique_ptr<Clock> clock, std::unique_ptr<DmcLibrary> library,
                     Notifier& notifier, const Paths& paths, PageTimers& timers,
                     WorkbenchOptions options)
    : session_(std::move(clock), std::move(library), notifier, paths),
      panel_(session_.panel),
      doc_(session_.doc),
      gcodePage_(panel_, toolpath_),
      toolpath_([this] {
        const MachineSettings& s = doc_.settings();
        return std::array<double, 3>{s.axisLengthX, s.axisLengthY, s.axisLengthZ};
      }),
      system_(doc_.link, session_.clock()),
      notifier_(notifier),
      timers_(timers),
      options_(std::move(options)) {
  estimates_ = std::make_unique<BackgroundEstimates>();
}

Workbench::~Workbench() { close(); }

bool Workbench::startUp() {
  SerialWorkerFactory makeWorker;
  if (options_.openPulsePort) {
    std::string device = options_.pulsePort;
    makeWorker = [this, device](int port, std::atomic<bool>& flag) {
      return std::make_unique<PulseWorker>(port, device, notifier_, flag);
    };
  }
  bool running = session_.startUp(makeWorker);

  motion_ = std::make_unique<MotionPages>(panel_);
  runnerHost_ = std::make_unique<PanelRunnerHost>(panel_, *motion_, gcodePage_.dialect, system_);
  runner_ = std::make_unique<gcode::GcodeRunner>(*runnerHost_, gcodePage_.program);
  gcodePage_.attach(*runner_, *motion_);
  runner_->openPage();
  motion_->path.previewProgram = [this] { gcodePage_.previewProgram(); };
  // A slide moved while a job has the machine changes nothing that runs: the speeds go out
  // at the next speed set-up (a run's next rapid), never into a move under way.
  motion_->jog.deferSpeedSetUp = [this] { return panel_.jobs().busy(); };
  motion_->path.offsetsChanged = [this](const gcode::PathOffsets& offsets) {
    runner_->setPathOffsets(offsets);
  };

  rasterPage_ =
      std::make_unique<RasterPage>(picture_, engraved_, rasterModel_, session_.clock(), notifier_);
  rasterHost_ = std::make_unique<PanelRasterHost>(panel_, *motion_);
  engraver_ = std::make_unique<RasterEngraver>(*rasterHost_, engraved_, rasterModel_);
  engraver_->prepareRun = [this] { rasterPage_->engraved(); };
  rasterPage_->unitsChanged(panel_.units());
  rasterHost_->checkTravel = [this] {
    const MachineSettings& s = doc_.settings();
    const auto& r = panel_.model().readouts;
    return checkJobTravel(engravingSweepBox(engraved_, rasterModel_, s.countsPerInchY,
                                            panel_.fromDisplay(r[0].value),
                                            panel_.fromDisplay(r[1].value)),
                          s, panel_.units(), false);
  };

  frame_ = std::make_unique<JobFrame>(panel_, motion_->jog);

  toolpath_.open();

  SerialLink* line = nullptr;
  if (auto* worker = dynamic_cast<PulseWorker*>(doc_.serialWorker.get())) line = &worker->port;
  if (!line) {
    noSerialLine_ = std::make_unique<NoSerialLine>();
    line = noSerialLine_.get();
  }
  pulsePage_ = std::make_unique<PulseGeneratorPanel>(*line, notifier_, timers_);
  panelJobs_ = std::make_unique<PanelJobs>(*this);
  pulsePage_->pageStart();

  // The system page's duty cycle runs while the program runs.
  timers_.startTimer(kSystemTimerId, std::chrono::milliseconds(100), [this] { system_.tick(); });
  doc_.stopSystemTimer = [this] { timers_.stopTimer(kSystemTimerId); };
  started_ = true;
  if (options_.pulsePortChosen) showPulsePortProblem();
  return running;
}

void Workbench::showPulsePortProblem() {
  SerialPort* port = pulsePort();
  if (!port || port->problem().empty()) return;
  // One line: the reason's own line breaks become separators.
  std::string line = port->problem();
  for (size_t at = line.find('\n'); at != std::string::npos; at = line.find('\n', at)) {
    line.replace(at, 1, " - ");
  }
  panel_.model().messageLine = line;
  panel_.log().write(line);
  notifier_.statusText(line);
}

void Workbench::close() {
  if (estimates_) estimates_->stop();
  if (!started_) {
    session_.close();
    return;
  }
  started_ = false;
  // Leaving during a job (window closed, interrupted, an error): stop the machine and close
  // the laser gate first, and say so.
  // Standard error and the command log, not a dialog: nothing may hold up the way out.
  if (panel_.jobRunning()) {
    const std::string text = "leaving during a job: " + panel_.stopForExit();
    panel_.log().write(text);
    if (options_.reportExitStop) std::fprintf(stderr, "vorn: %s\n", text.c_str());
  }
  timers_.stopTimer(PulseGeneratorPanel::kTimerId);
  session_.close();
  pulsePage_.reset();
}

SerialPort* Workbench::pulsePort() {
  auto* worker = dynamic_cast<PulseWorker*>(doc_.serialWorker.get());
  return worker ? &worker->port : nullptr;
}

bool Workbench::runFromLine(int line) {
  if (!runner_) return false;
  if (runner_->active()) {
    panel_.model().messageLine = runner_->page().state == gcode::RunState::Paused
                                   ? "The G-code run is paused: switch Run off before starting "
                                     "from another line"
                                   : "The machine is busy with the G-code run: stop it first";
    return false;
  }
  // What the panel's Run does before a run, then the runner started part-way.
  if (!panel_.prepareRun()) return false;
  if (!programInsideTravel("Run refused: ") || !runner_->startRunFrom(line)) {
    panel_.runNotStarted();
    return false;
  }
  return true;
}

bool Workbench::programInsideTravel(const std::string& refused) {
  if (!runner_) return true;
  const FrameBox box = programBox(gcodePage_.program, runnerHost_->interpreterInputs(),
                                  runner_->interpreter().offsets(), panel_.units());
  const Outcome inside = checkJobTravel(box, doc_.settings(), panel_.units(),
                                        runnerHost_->interpreterInputs().latheMode);
  if (inside.ok()) return true;
  panel_.model().messageLine = refused + inside.reason();
  panel_.log().write(panel_.model().messageLine);
  return false;
}

bool Workbench::frameProgram() {
  if (!frame_ || !runner_) return false;
  const double inchesPerUnit = vorn::inchesPerUnit(panel_.units());
  return frame_->start(cutsBox(gcodePage_.stores.paths, inchesPerUnit), panel_.constraints().latheMode);
}

bool Workbench::framePicture() {
  if (!frame_) return false;
  if (!picture_.isValid()) {
    panel_.model().messageLine = "Frame refused: no picture is loaded";
    return false;
  }
  const MachineSettings& s = doc_.settings();
  const auto& r = panel_.model().readouts;
  const FrameBox box =
      engravingBox(rasterPage_->engraved(), rasterModel_, s.countsPerInchX, s.countsPerInchY,
                   panel_.fromDisplay(r[0].value), panel_.fromDisplay(r[1].value));
  return frame_->start(box, false);
}

}  // namespace vorn
