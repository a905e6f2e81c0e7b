#include "workbench/Workbench.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "app/LaserGate.h"
#include "controller/CommandLog.h"
#include "pulsegen/SerialPort.h"
#include "workbench/BackgroundEstimates.h"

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

  motion = std::make_unique<MotionPages>(view);
  runnerHost = std::make_unique<PanelRunnerHost>(view, *motion);
  runner = std::make_unique<gcode::GcodeRunner>(*runnerHost, program);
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
  view.hooks.runTick = [this](int moving) {
    runner->runTick(moving != 0);
    timeLeft.update(*runner);
  };
  view.hooks.unitsChanged.push_back([this] { runner->refreshFeedCaptions(); });
  motion->path.previewProgram = [this] { previewProgram(); };
  // A slide moved during a feed move takes effect at the runner's next speed set-up.
  motion->jog.deferSpeedSetUp = [this] {
    gcode::RunState state = runner->page().state;
    bool running = state == gcode::RunState::Starting || state == gcode::RunState::Running ||
                   state == gcode::RunState::Finishing;
    return running && runner->working().modal.motionMode != gcode::MotionMode::Rapid;
  };
  motion->path.offsetsChanged = [this](const PathOffsets& o) {
    gcode::PathOffsets& target = runner->interpreter().offsets();
    target.centreOffsetX = o.centreOffsetX;
    target.centreOffsetY = o.centreOffsetY;
    target.minimumOffsetX = o.minimumOffsetX;
    target.minimumOffsetY = o.minimumOffsetY;
  };

  rasterPage = std::make_unique<RasterPage>(picture, rasterModel, session.clock(), notifier_);
  rasterHost = std::make_unique<PanelRasterHost>(view, *motion);
  engraver = std::make_unique<RasterEngraver>(*rasterHost, picture, rasterModel);
  view.hooks.rasterStep = [this](bool busy) { engraver->sendNextLine(busy); };
  view.hooks.enableRasterStart = [this](bool enabled) { engraver->enableStart(enabled); };
  view.hooks.stopRaster = [this] { rasterModel.run = false; };

  frame = std::make_unique<JobFrame>(view, motion->jog);
  view.hooks.frameStep = [this](bool busy) { frame->step(busy); };
  view.hooks.stopFrame = [this] { frame->stop(); };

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
  if (estimates) estimates->stop();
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

bool Workbench::openProgram(const std::string& path) {
  program.clear();
  view.laser().setArmed(false);
  view.model.runEnabled = true;
  view.model.pauseEnabled = true;
  if (motion) motion->path.clearProgram();
  programPath = path;
  std::filesystem::path p(path);
  jobFileName = p.filename().string();
  jobFolder = p.parent_path().string();
  view.model.fileName = jobFileName;
  if (!program.loadFile(path)) return false;
  previewProgram();
  programLoaded();
  return true;
}

void Workbench::programLoaded() {
  if (!runner) return;
  runner->stopRun();
  runner->programChanged();
  // A line the machine cannot carry out is named at once; Run refuses the program.
  if (!runner->check().ok()) {
    view.model.messageLine = "The program cannot run: " + runner->check().summary();
  }
}

bool Workbench::reloadProgram() {
  view.model.fileName = jobFileName;
  program.clear();
  if (jobFileName.empty()) return false;
  std::filesystem::path p = std::filesystem::path(jobFolder) / jobFileName;
  view.model.runEnabled = true;
  view.model.pauseEnabled = true;
  if (!program.loadFile(p.string())) return false;
  previewProgram();
  programLoaded();
  return true;
}

void Workbench::previewProgram() {
  if (!runner) return;
  lastPreview = gcode::previewProgram(program, runner->interpreter(), previewModal, stores);
  if (motion) {
    LaserPathModel& m = motion->path.model;
    m.travelledPath.clear();
    m.xMinimum = lastPreview.xMinimum;
    m.xMaximum = lastPreview.xMaximum;
    m.yMinimum = lastPreview.yMinimum;
    m.yMaximum = lastPreview.yMaximum;
    m.zMin = lastPreview.zMin;
    m.zMax = lastPreview.zMax;
    m.offsetX = lastPreview.offsetX;
    m.offsetY = lastPreview.offsetY;
    auto plotted = [](const std::vector<gcode::PreviewPath>& paths) {
      std::vector<PlotSeries> series(paths.size());
      for (size_t i = 0; i < paths.size(); ++i) {
        series[i].x = paths[i].x;
        series[i].y = paths[i].y;
      }
      return series;
    };
    motion->path.showProgram(plotted(stores.paths.cuts), plotted(stores.paths.rapids));
  }
  plotToolpath();
}

bool Workbench::runFromLine(int line) {
  if (!runner || view.heldByEStop()) return false;
  if (view.jobRunning()) {
    view.model.messageLine = "Run from here refused: another job has the machine";
    return false;
  }
  if (!view.controllerConnected) {
    view.model.messageLine = "Galil controller is not functional";
    return false;
  }
  // What the panel's Run does before a run, then the runner started part-way.
  view.model.run = true;
  view.model.messageLine.clear();
  view.faultStop.clear();
  view.model.progress = 0;
  view.rejectedCount = 0;
  view.rasterStartEnabled = false;
  if (engraver) engraver->enableStart(false);
  if (!runner->startRunFrom(line)) {
    view.model.run = false;
    view.rasterStartEnabled = true;
    if (engraver) engraver->enableStart(true);
    return false;
  }
  return true;
}

bool Workbench::frameProgram() {
  if (!frame || !runner) return false;
  const double inchesPerUnit = view.metricUnits ? 0.03937007874015748 : 1.0;
  return frame->start(cutsBox(stores.paths, inchesPerUnit), view.constraints.latheMode);
}

bool Workbench::framePicture() {
  if (!frame) return false;
  if (!picture.isValid()) {
    view.model.messageLine = "Frame refused: no picture is loaded";
    return false;
  }
  const MachineSettings& s = doc.settings();
  const auto& r = view.model.readouts;
  const FrameBox box = engravingBox(picture, rasterModel, s.countsPerInchX, s.countsPerInchY,
                                    view.fromDisplay(r[0].value), view.fromDisplay(r[1].value));
  return frame->start(box, false);
}

void Workbench::plotToolpath() {
  std::vector<Path3> paths;
  paths.reserve(stores.paths.cuts.size() + stores.paths.rapids.size());
  auto add = [&paths](const gcode::PreviewPath& path, bool rapid) {
    Path3 line;
    line.rapid = rapid;
    line.points.resize(path.size());
    for (size_t i = 0; i < path.size(); ++i) line.points[i] = {path.x[i], path.y[i], path.z[i]};
    paths.push_back(std::move(line));
  };
  for (const auto& path : stores.paths.rapids) add(path, true);
  for (const auto& path : stores.paths.cuts) add(path, false);
  toolpath.plotProgram(std::move(paths));
}

}  // namespace vorn
