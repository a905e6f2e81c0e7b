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
              std::atomic<int>& shutdownRequested)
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
  explicit PanelJobs(Workbench& bench) : bench_(bench) { bench_.panel.attach(*this); }
  ~PanelJobs() override { bench_.panel.detach(*this); }
  PanelJobs(const PanelJobs&) = delete;
  PanelJobs& operator=(const PanelJobs&) = delete;

  void startRun() override {
    gcode::GcodeRunner& runner = *bench_.runner;
    if (runner.page().state == gcode::RunState::Idle && !goOnAfterStop(runner)) return;
    // A run from the first line is checked whole before anything is sent; a paused run goes
    // on from where the machine stopped, inside the travel.
    if (runner.page().state == gcode::RunState::Idle &&
        !bench_.programInsideTravel("Run refused: ")) {
      bench_.panel.runNotStarted();
      return;
    }
    runner.startRun();
  }
  void stopRun() override { bench_.runner->stopRun(); }
  void stopRunKeepingPlace() override { bench_.runner->stopRunKeepingPlace(); }
  void rewindRun() override { bench_.runner->rewindRun(); }
  void pauseRun() override {
    if (bench_.runner->page().state == gcode::RunState::Paused) {
      bench_.panel.runSwitched(true);
    } else {
      bench_.runner->pauseRun();
    }
  }
  void runTick(bool anyAxisMoving) override {
    bench_.runner->runTick(anyAxisMoving);
    bench_.timeLeft.update(*bench_.runner);
    bench_.engraver->refreshStart();
  }
  void engravingStep(bool busy) override { bench_.engraver->sendNextLine(busy); }
  // RUN follows the machine's job and the emergency stop, read again on every tick.
  void enableEngravingStart(bool) override { bench_.engraver->refreshStart(); }
  void stopEngraving() override { bench_.rasterModel.run = false; }
  void frameStep(bool busy) override { bench_.frame->step(busy); }
  void setPulsePower(double watts) override { bench_.pulsePage->setPower(watts); }
  void unitsChanged() override {
    bench_.runner->refreshFeedCaptions();
    bench_.rasterPage->unitsChanged(bench_.panel.units());
  }

 private:
  // After the emergency stop ended a run, Run asks whether to go on from where the machine
  // stopped or to start again. False when Run has been dealt with here (gone on, refused or
  // called off); true when the run starts from its first line.
  bool goOnAfterStop(gcode::GcodeRunner& runner) {
    ControlPanel& panel = bench_.panel;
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
    : session(std::move(clock), std::move(library), notifier, paths),
      panel(session.panel),
      doc(session.doc),
      gcodePage(panel, toolpath),
      toolpath([this] {
        const MachineSettings& s = doc.settings();
        return std::array<double, 3>{s.axisLengthX, s.axisLengthY, s.axisLengthZ};
      }),
      system(doc.link, session.clock()),
      notifier_(notifier),
      timers_(timers),
      options_(std::move(options)) {
  estimates = std::make_unique<BackgroundEstimates>();
}

Workbench::~Workbench() { close(); }

bool Workbench::startUp() {
  SerialWorkerFactory makeWorker;
  if (options_.openPulsePort) {
    std::string device = options_.pulsePort;
    makeWorker = [this, device](int port, std::atomic<int>& flag) {
      return std::make_unique<PulseWorker>(port, device, notifier_, flag);
    };
  }
  bool running = session.startUp(makeWorker);

  motion = std::make_unique<MotionPages>(panel);
  runnerHost = std::make_unique<PanelRunnerHost>(panel, *motion, gcodePage.dialect, system);
  runner = std::make_unique<gcode::GcodeRunner>(*runnerHost, gcodePage.program);
  gcodePage.attach(*runner, *motion);
  runner->openPage();
  motion->path.previewProgram = [this] { gcodePage.previewProgram(); };
  // A slide moved while a job has the machine changes nothing that runs: the speeds go out
  // at the next speed set-up (a run's next rapid), never into a move under way.
  motion->jog.deferSpeedSetUp = [this] { return panel.jobs().busy(); };
  motion->path.offsetsChanged = [this](const gcode::PathOffsets& offsets) {
    runner->interpreter().offsets() = offsets;
  };

  rasterPage =
      std::make_unique<RasterPage>(picture, engraved, rasterModel, session.clock(), notifier_);
  rasterHost = std::make_unique<PanelRasterHost>(panel, *motion);
  engraver = std::make_unique<RasterEngraver>(*rasterHost, engraved, rasterModel);
  engraver->prepareRun = [this] { rasterPage->engraved(); };
  rasterPage->unitsChanged(panel.units());
  rasterHost->travelProblem = [this] {
    const MachineSettings& s = doc.settings();
    const auto& r = panel.model().readouts;
    return jobTravelProblem(engravingSweepBox(engraved, rasterModel, s.countsPerInchY,
                                              panel.fromDisplay(r[0].value),
                                              panel.fromDisplay(r[1].value)),
                            s, panel.units(), false);
  };

  frame = std::make_unique<JobFrame>(panel, motion->jog);

  toolpath.open();

  SerialLink* line = nullptr;
  if (auto* worker = dynamic_cast<PulseWorker*>(doc.serialWorker.get())) line = &worker->port;
  if (!line) {
    noSerialLine_ = std::make_unique<NoSerialLine>();
    line = noSerialLine_.get();
  }
  pulsePage = std::make_unique<PulseGeneratorPanel>(*line, notifier_, timers_);
  panelJobs_ = std::make_unique<PanelJobs>(*this);
  pulsePage->pageStart();

  // The system page's duty cycle runs while the program runs.
  timers_.startTimer(kSystemTimerId, std::chrono::milliseconds(100), [this] { system.tick(); });
  doc.stopSystemTimer = [this] { timers_.stopTimer(kSystemTimerId); };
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
  panel.model().messageLine = line;
  panel.log().write(line);
  notifier_.statusText(line);
}

void Workbench::close() {
  if (estimates) estimates->stop();
  if (!started_) {
    session.close();
    return;
  }
  started_ = false;
  // Leaving during a job (window closed, interrupted, an error): stop the machine and close
  // the laser gate first, and say so.
  // Standard error and the command log, not a dialog: nothing may hold up the way out.
  if (panel.jobRunning()) {
    const std::string text = "leaving during a job: " + panel.stopForExit();
    panel.log().write(text);
    std::fprintf(stderr, "vorn: %s\n", text.c_str());
  }
  timers_.stopTimer(PulseGeneratorPanel::kTimerId);
  session.close();
  pulsePage.reset();
}

SerialPort* Workbench::pulsePort() {
  auto* worker = dynamic_cast<PulseWorker*>(doc.serialWorker.get());
  return worker ? &worker->port : nullptr;
}

bool Workbench::runFromLine(int line) {
  if (!runner) return false;
  if (runner->active()) {
    panel.model().messageLine = runner->page().state == gcode::RunState::Paused
                                   ? "The G-code run is paused: switch Run off before starting "
                                     "from another line"
                                   : "The machine is busy with the G-code run: stop it first";
    return false;
  }
  // What the panel's Run does before a run, then the runner started part-way.
  if (!panel.prepareRun()) return false;
  if (!programInsideTravel("Run refused: ") || !runner->startRunFrom(line)) {
    panel.runNotStarted();
    return false;
  }
  return true;
}

bool Workbench::programInsideTravel(const std::string& refused) {
  if (!runner) return true;
  const FrameBox box = programBox(gcodePage.program, runnerHost->interpreterInputs(),
                                  runner->interpreter().offsets(), panel.units());
  const std::string problem = jobTravelProblem(box, doc.settings(), panel.units(),
                                               runnerHost->interpreterInputs().latheMode);
  if (problem.empty()) return true;
  panel.model().messageLine = refused + problem;
  panel.log().write(panel.model().messageLine);
  return false;
}

bool Workbench::frameProgram() {
  if (!frame || !runner) return false;
  const double inchesPerUnit = vorn::inchesPerUnit(panel.units());
  return frame->start(cutsBox(gcodePage.stores.paths, inchesPerUnit), panel.constraints().latheMode);
}

bool Workbench::framePicture() {
  if (!frame) return false;
  if (!picture.isValid()) {
    panel.model().messageLine = "Frame refused: no picture is loaded";
    return false;
  }
  const MachineSettings& s = doc.settings();
  const auto& r = panel.model().readouts;
  const FrameBox box =
      engravingBox(rasterPage->engraved(), rasterModel, s.countsPerInchX, s.countsPerInchY,
                   panel.fromDisplay(r[0].value), panel.fromDisplay(r[1].value));
  return frame->start(box, false);
}

}  // namespace vorn
