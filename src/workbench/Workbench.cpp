#include "workbench/Workbench.h"

#include <algorithm>
#include <cstdio>

#include "app/LaserGate.h"
#include "controller/CommandLog.h"
#include "pulsegen/SerialPort.h"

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
  int SerialWrite(std::string_view) override { return 0; }
};

Workbench::Workbench(std::unique_ptr<Clock> clock, std::unique_ptr<DmcLibrary> library,
                     Notifier& notifier, const Paths& paths, PageTimers& timers,
                     WorkbenchOptions options)
    : session(std::move(clock), std::move(library), notifier, paths),
      view(session.view),
      doc(session.doc),
      gcodePage(view, toolpath),
      toolpath([this] {
        const MachineSettings& s = doc.settings();
        return std::array<double, 3>{s.axisLengthX, s.axisLengthY, s.axisLengthZ};
      }),
      system(doc.link, session.clock()),
      notifier_(notifier),
      timers_(timers),
      options_(std::move(options)) {}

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

  motion = std::make_unique<MotionPages>(view);
  runnerHost = std::make_unique<PanelRunnerHost>(view, *motion);
  runner = std::make_unique<gcode::GcodeRunner>(*runnerHost, gcodePage.program);
  gcodePage.attach(*runner, *motion);
  runner->openPage();
  view.hooks.startRun = [this] { runner->startRun(); };
  view.hooks.stopRun = [this] { runner->stopRun(); };
  view.hooks.rewindRun = [this] { runner->rewindRun(); };
  view.hooks.pauseRun = [this] {
    if (runner->page().state == gcode::RunState::Paused) {
      view.runSwitched(true);
    } else {
      runner->pauseRun();
    }
  };
  view.hooks.runTick = [this](int moving) { runner->runTick(moving != 0); };
  view.hooks.unitsChanged.push_back([this] { runner->refreshFeedCaptions(); });
  motion->path.previewProgram = [this] { gcodePage.previewProgram(); };
  // A slide moved during a feed move takes effect at the runner's next speed set-up.
  motion->jog.deferSpeedSetUp = [this] {
    gcode::RunState state = runner->page().state;
    bool running = state == gcode::RunState::Starting || state == gcode::RunState::Running ||
                   state == gcode::RunState::Finishing;
    return running && runner->working().modal.motionMode != gcode::MotionMode::Rapid;
  };
  motion->path.offsetsChanged = [this](const gcode::PathOffsets& offsets) {
    runner->interpreter().offsets() = offsets;
  };

  rasterPage = std::make_unique<RasterPage>(picture, rasterModel, session.clock(), notifier_);
  rasterHost = std::make_unique<PanelRasterHost>(view, *motion);
  engraver = std::make_unique<RasterEngraver>(*rasterHost, picture, rasterModel);
  view.hooks.rasterStep = [this](bool busy) { engraver->sendNextLine(busy); };
  view.hooks.enableRasterStart = [this](bool enabled) { engraver->enableStart(enabled); };
  view.hooks.stopRaster = [this] { rasterModel.run = false; };

  toolpath.open();

  SerialLink* line = nullptr;
  if (auto* worker = dynamic_cast<PulseWorker*>(doc.serialWorker.get())) line = &worker->port;
  if (!line) {
    noSerialLine_ = std::make_unique<NoSerialLine>();
    line = noSerialLine_.get();
  }
  pulsePage = std::make_unique<PulseGeneratorPanel>(*line, notifier_, timers_);
  view.hooks.setPulsePower = [this](double watts) { pulsePage->setPower(watts); };
  pulsePage->pageStart();

  // The system page's duty cycle runs while the program runs.
  timers_.startTimer(kSystemTimerId, std::chrono::milliseconds(100), [this] { system.tick(); });
  doc.stopSystemTimer = [this] { timers_.stopTimer(kSystemTimerId); };
  started_ = true;
  showPulsePortProblem();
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
  view.model.messageLine = line;
  view.log().write(line);
  notifier_.statusText(line);
}

void Workbench::close() {
  if (!started_) {
    session.close();
    return;
  }
  started_ = false;
  // Leaving during a job (window closed, interrupted, an error): stop the machine and close
  // the laser gate first, and say so.
  // Standard error and the command log, not a dialog: nothing may hold up the way out.
  if (view.jobRunning()) {
    const std::string text = "leaving during a job: " + view.stopForExit();
    view.log().write(text);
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

}  // namespace vorn
