#include "app/ControlPanel.h"

#include <cstdlib>
#include <cstring>

#include "app/LaserGate.h"
#include "app/StatusMonitor.h"
#include "app/MachineDocument.h"
#include "controller/CommandLog.h"
#include "core/Clock.h"
#include "core/Format.h"
#include "core/Notifier.h"
#include "core/Units.h"

namespace vorn {

ControlPanel::ControlPanel(MachineDocument& doc, CommandLog& log, Notifier& notifier, Clock& clock)
    : doc_(doc), log_(log), notifier_(notifier), clock_(clock),
      laser_(std::make_unique<LaserGate>(*this)),
      status_(std::make_unique<StatusMonitor>(*this)) {
  for (auto& readout : model.readouts) registerLengthDisplay(&readout);
  for (auto& velocity : motion.axisVelocity) registerLengthDisplay(&velocity);
  registerLengthDisplay(&motion.xyVectorVelocity);
  registerLengthDisplay(&motion.xaVectorVelocity);
  registerLengthDisplay(&motion.optionsX);
  registerLengthDisplay(&motion.optionsY);
}

ControlPanel::~ControlPanel() = default;

int ControlPanel::SendCommand(const std::string& text) {
  model.commandLine = text;
  if (!controllerConnected) return 0;
  response[0] = '\0';
  doc_.link.command(text.c_str(), response, sizeof response);
  int rejected = 0;
  std::string message;
  if (std::strchr(response, '?')) {
    tcAnswer[0] = scAnswer[0] = '\0';
    doc_.link.command("TC 1", tcAnswer, sizeof tcAnswer);
    if (char* cr = std::strchr(tcAnswer, '\r')) *cr = '\0';
    doc_.link.command("SC 1", scAnswer, sizeof scAnswer);
    ++rejectedCount;
    message = formatCut(128, "%2d: TC: %s,  SC: %s", rejectedCount, tcAnswer, scAnswer);
    model.messageLine = message;
    rejected = 1;
  }
  if (pageSetCreated) log_.write(text, message);
  return rejected;
}

int32_t ControlPanel::command(const std::string& text) {
  response[0] = '\0';
  return doc_.link.command(text.c_str(), response, sizeof response);
}

bool ControlPanel::startUp() {
  ControllerLink& link = doc_.link;
  bool programStarted = false;
  if (link.connected) {
    controllerConnected = 1;
    char version[128] = {};
    if (link.versionText(version, sizeof version) == 0) {
      response[0] = '\0';
      link.command("MG _BN", response, sizeof response);
      serialNumber = static_cast<int>(std::strtol(response, nullptr, 10));
      identification = formatCut(128, "%s SR# %d", version, serialNumber);
      model.messageLine = identification;
    }
    link.postConnect();
    for (const char* query : {"KP ?,?,?,?", "KI ?,?,?,?", "KD ?,?,?,?"}) {
      link.command(query, response, sizeof response);
    }
    SendCommand("CB 1");
    SendCommand("CN ,-1");
    DmcHandle handle = link.lookupHandle();
    int32_t timeout = 0;
    link.library().getTimeout(handle, &timeout);
    link.library().setTimeout(handle, 500);
    link.library().getTimeout(handle, &timeout);
    char listing[100] = {};
    link.command("LS", listing, sizeof listing);
    std::string program = doc_.paths().controllerProgram();
    int32_t downloaded = link.library().downloadFile(handle, program.c_str(), nullptr);
    if (downloaded == 0) {
      SendCommand("XQ#AUTO");
      programStarted = true;
    } else {
      // The download is a direct library call; keep its status so the error box names it.
      link.lastResult = downloaded;
    }
  }
  if (!programStarted) {
    char text[128] = {};
    link.errorText(link.lastResult, text, sizeof text);
    notifier_.messageBox(
        std::string("Serious error! Could not connect to controller. Try hardware reset of PC. ") +
        text + (link.lost() ? " (" + link.lostReason() + ")" : std::string()));
    model.messageLine = "Not connected with Galil 1800 controller";
  }
  pageSetCreated = true;
  model.xyVelocityMax = doc_.settings().cuttingVelocityXY;
  doc_.motor.setSender(this);
  doc_.motor.reapplyStartupSwitches();
  timerRunning = true;
  model.rewindToolTip = "Rewind to beginning of file";
  model.runEnabled = false;
  model.pauseEnabled = true;
  return programStarted;
}

void ControlPanel::emergencyStop() {
  // The stop holds until the operator switches E Stop off, so the switch shows it.
  const MachineJob ended = jobs_.latchEStop();
  model.eStop = true;
  laser_->setArmed(false);
  laser_->setLaserSwitch(false);
  if (ended == MachineJob::Engraving && hooks.stopRaster) hooks.stopRaster();
  command("ST;CAS;CST");
  if (hooks.stopRun) hooks.stopRun();
  model.run = false;
}

void ControlPanel::controllerLost(const std::string& reason) {
  if (!controllerLostReason.empty()) return;
  controllerLostReason = reason;
  const std::string text = "Controller lost: " + reason + "; the job is stopped";
  controllerConnected = 0;
  jobs_.endAll();
  anyAxisMoving = 0;
  model.laser = false;
  model.armed = false;
  if (hooks.stopRun) hooks.stopRun();
  model.run = false;
  model.messageLine = text;
  log_.write(text);
  notifier_.messageBox(text);
}

bool ControlPanel::jobRunning() const {
  if (stoppedForExit) return false;
  return model.run || jobs_.busy() || anyAxisMoving || model.laser;
}

bool ControlPanel::beginJob(MachineJob job) {
  std::string refusal;
  if (jobs_.begin(job, refusal)) return true;
  model.messageLine = refusal;
  return false;
}

void ControlPanel::showRunSwitch(bool on) {
  model.run = on;
  if (!on) jobs_.end(MachineJob::GcodeRun);
}

std::string ControlPanel::stopForExit() {
  if (!controllerConnected) {
    return "could not send ST and CB 2: " +
           (controllerLostReason.empty() ? std::string("no controller") : controllerLostReason);
  }
  stoppedForExit = true;
  emergencyStop();
  char answer[64] = {};
  const int32_t stopped = doc_.link.command("ST", answer, sizeof answer);
  const int32_t cleared = doc_.link.command("CB 2", answer, sizeof answer);
  log_.write("ST;CB 2", "job stopped on the way out");
  if (stopped == 0 && cleared == 0) return "sent ST and CB 2 to the controller";
  char text[128] = {};
  doc_.link.errorText(stopped != 0 ? stopped : cleared, text, sizeof text);
  return std::string("sent ST and CB 2, but the controller did not take them: ") + text;
}

void ControlPanel::eStopClicked(bool on) {
  model.eStop = on;
  if (on) emergencyStop();
  laser_->setLaserSwitch(false);
  laser_->setArmed(false);
  command("ST;CAS;CST");
  jobs_.end(MachineJob::AlignmentPattern);
  if (hooks.stopRun) hooks.stopRun();
  showRunSwitch(false);
  if (!on) {
    jobs_.releaseEStop();
    model.messageLine.clear();
  }
}

bool ControlPanel::heldByEStop() {
  if (!jobs_.eStopLatched()) return false;
  model.messageLine = MachineJobs::kHeldByEStop;
  return true;
}

bool ControlPanel::stopJobsOnFault(const std::string& reason) {
  const bool running = model.run;
  const MachineJob ended = jobs_.endAll();
  if (!running && ended == MachineJob::None) return false;
  if (ended == MachineJob::Engraving && hooks.stopRaster) hooks.stopRaster();
  if (running && hooks.stopRun) hooks.stopRun();
  showRunSwitch(false);
  // Stop the axes and the controller's laser routines first, then clear the gate they may
  // have set.
  SendCommand("ST");
  laser_->setLaser(false);
  model.messageLine = reason + ": job stopped, laser off";
  faultStop = model.messageLine;
  log_.write(model.messageLine);
  return true;
}

void ControlPanel::runSwitched(bool on) {
  if (on && (heldByEStop() || !beginJob(MachineJob::GcodeRun))) {
    model.run = false;
    return;
  }
  model.run = on;
  if (on) {
    model.messageLine.clear();
    faultStop.clear();
    model.progress = 0;
    rejectedCount = 0;
    rasterStartEnabled = false;
    if (hooks.enableRasterStart) hooks.enableRasterStart(false);
    if (controllerConnected) {
      if (hooks.startRun) hooks.startRun();
    } else {
      showRunSwitch(false);
      model.messageLine = "Galil controller is not functional";
    }
  } else {
    rasterStartEnabled = true;
    if (hooks.enableRasterStart) hooks.enableRasterStart(true);
    if (hooks.stopRun) hooks.stopRun();
    jobs_.end(MachineJob::GcodeRun);
  }
}

void ControlPanel::rewindClicked() {
  model.messageLine.clear();
  model.progress = 0;
  if (hooks.rewindRun) hooks.rewindRun();
}

void ControlPanel::pauseClicked() {
  if (hooks.pauseRun) hooks.pauseRun();
}

void ControlPanel::homeClicked() {
  if (heldByEStop()) return;
  if (hooks.home) hooks.home();
}

void ControlPanel::optionsClicked() {
  if (hooks.showOptions) hooks.showOptions();
}

void ControlPanel::readoutRightPressed() {
  if (hooks.openZeroAxis) hooks.openZeroAxis();
}

void ControlPanel::setUnits(int metric) {
  if (metric == 1 || metric == 0) {
    metricUnits = metric;
    double factor = metric ? kMmPerInch : kInchesPerMm;
    Rgb color = metric ? colors::kCyan : colors::kGreen;
    for (LengthDisplay* d : lengthDisplays_) {
      d->maximum *= factor;
      d->minimum *= factor;
      d->value *= factor;
      d->color = color;
    }
    model.xyVelocityColor = color;
    constraints.applyUnits(metric);
  }
  for (auto& rewrite : hooks.unitsChanged) rewrite();
}

void ControlPanel::showXYVelocity(double v) {
  model.xyVelocity = v;
  model.xyVelocityLabel = metricUnits ? format("XY velocity: %3.3f mm/s", inchesToMm(v))
                                      : format("XY velocity: %3.3f ip/s", v);
}

void ControlPanel::setXYVelocity(double v) {
  model.xyVelocity = v;
  if (static_cast<float>(v) == doc_.lastSpeedXY) return;
  doc_.lastSpeedXY = static_cast<float>(v);
  double s = model.xyVelocity;
  showXYVelocity(s);
  const MachineSettings& settings = doc_.settings();
  int x = static_cast<int>(s * settings.countsPerInchX);
  int y = static_cast<int>(s * settings.countsPerInchY);
  SendCommand(format("SP %d,%d;VS%d,%d", x, y, x, y));
}

void ControlPanel::tick() { status_->tick(); }

}  // namespace vorn
