#include "app/ControlPanel.h"

#include <algorithm>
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

namespace {
// How long the library waits for a command's answer before it reports a time-out; set once
// when the controller is opened.
constexpr int32_t kResponseTimeoutMs = 500;

// "the G-code run" as the start of a sentence.
std::string sentenceStart(std::string text) {
  if (text.rfind("the ", 0) == 0) text[0] = 'T';
  return text;
}
}  // namespace

ControlPanel::ControlPanel(MachineDocument& doc, CommandLog& log, Notifier& notifier, Clock& clock)
    : doc_(doc), log_(log), notifier_(notifier), clock_(clock),
      laser_(std::make_unique<LaserGate>(*this)),
      status_(std::make_unique<StatusMonitor>(*this)) {
  for (auto& readout : model_.readouts) registerLengthDisplay(&readout);
  for (auto& velocity : motion_.axisVelocity) registerLengthDisplay(&velocity);
  registerLengthDisplay(&motion_.xyVectorVelocity);
  registerLengthDisplay(&motion_.xaVectorVelocity);
  registerLengthDisplay(&motion_.optionsX);
  registerLengthDisplay(&motion_.optionsY);
}

ControlPanel::~ControlPanel() = default;

void ControlPanel::sendCommand(const std::string& text) {
  // The rejection is on the message line and in the log; the caller does not wait on it.
  static_cast<void>(query(text));
}

Outcome ControlPanel::query(const std::string& text) {
  model_.commandLine = text;
  if (!controllerConnected_) return Outcome::done();
  response_[0] = '\0';
  doc_.link.command(text.c_str(), response_, sizeof response_);
  std::string message;
  bool rejected = false;
  if (std::strchr(response_, '?')) {
    char tcAnswer[128] = {};
    char scAnswer[64] = {};
    doc_.link.command("TC 1", tcAnswer, sizeof tcAnswer);
    if (char* cr = std::strchr(tcAnswer, '\r')) *cr = '\0';
    doc_.link.command("SC 1", scAnswer, sizeof scAnswer);
    ++rejectedCount_;
    // The controller's codes go to the command log; the operator reads what they mean.
    message = formatCut(128, "%2d: TC: %s,  SC: %s", rejectedCount_, tcAnswer, scAnswer);
    model_.messageLine = plainRefusal(text, tcAnswer);
    rejected = true;
  }
  if (pageSetCreated_) log_.write(text, message);
  return rejected ? Outcome::failed(model_.messageLine) : Outcome::done();
}

std::string ControlPanel::plainRefusal(const std::string& text, const char* tcAnswer) const {
  char* rest = nullptr;
  const long code = std::strtol(tcAnswer, &rest, 10);
  while (rest && *rest == ' ') ++rest;
  const std::string what = rest && *rest ? std::string(rest) : std::string(tcAnswer);
  static const char kName[4] = {'X', 'Y', 'Z', 'A'};
  switch (code) {
    case 22:  // a begin into a limit switch
      for (int a = 0; a < 4; ++a) {
        if (const int limit = status_->limit[a]; limit != 0) {
          return format("%c is on its %s limit: move it %s, off the switch, first", kName[a],
                        limit < 0 ? "reverse" : "forward", limit < 0 ? "forward" : "back");
        }
      }
      return "An axis is on a limit switch: move it off the switch first";
    case 20:
      return "A motor is off: switch its servo on (Configure > Motors) before moving it";
    case 7:
    case 21:
      return "The machine is still moving: wait until it stands still";
    default:
      return "The controller did not accept '" + text + "': " + what;
  }
}

LinkAnswer ControlPanel::command(const std::string& text) {
  response_[0] = '\0';
  return doc_.link.command(text.c_str(), response_, sizeof response_);
}

bool ControlPanel::startUp() {
  ControllerLink& link = doc_.link;
  bool programStarted = false;
  std::string failure;  // what the error box names when the program did not start
  if (link.connected) {
    controllerConnected_ = true;
    char version[128] = {};
    if (link.versionText(version, sizeof version).ok()) {
      response_[0] = '\0';
      link.command("MG _BN", response_, sizeof response_);
      const int serialNumber = static_cast<int>(std::strtol(response_, nullptr, 10));
      identification_ = formatCut(128, "%s SR# %d", version, serialNumber);
      model_.messageLine = identification_;
    }
    link.postConnect();
    for (const char* query : {"KP ?,?,?,?", "KI ?,?,?,?", "KD ?,?,?,?"}) {
      link.command(query, response_, sizeof response_);
    }
    sendCommand("CB 1");
    sendCommand("CN ,-1");
    link.setResponseTimeout(kResponseTimeoutMs);
    char listing[100] = {};
    link.command("LS", listing, sizeof listing);
    const LinkAnswer downloaded = link.downloadProgram(doc_.paths().controllerProgram());
    if (downloaded.ok()) {
      sendCommand("XQ#AUTO");
      programStarted = true;
    } else {
      failure = downloaded.reason;
    }
  } else {
    failure = link.lastFailure();
  }
  if (!programStarted) {
    notifier_.messageBox(
        std::string("Serious error! Could not connect to controller. Try hardware reset of PC. ") +
        failure + (link.lost() ? " (" + link.lostReason() + ")" : std::string()));
    model_.messageLine = "Not connected with Galil 1800 controller";
  }
  pageSetCreated_ = true;
  model_.xyVelocityMax = doc_.settings().cuttingVelocityXY;
  doc_.motor.setSender(this);
  doc_.motor.reapplyStartupSwitches();
  timerRunning_ = true;
  model_.rewindToolTip = "Rewind to beginning of file";
  model_.runEnabled = false;
  model_.pauseEnabled = true;
  return programStarted;
}

void ControlPanel::emergencyStop() {
  // The stop holds until the operator switches E Stop off, so the switch shows it.
  const MachineJob ended = jobs_.latchEStop();
  model_.eStop = true;
  laser_->setArmed(false);
  laser_->setLaserSwitch(false);
  if (jobPages_ && ended == MachineJob::Engraving) jobPages_->stopEngraving();
  command("ST;CAS;CST");
  // A run stopped on the way out has no later Run to go on with.
  if (jobPages_ && stoppedForExit_) jobPages_->stopRun();
  if (jobPages_ && !stoppedForExit_) jobPages_->stopRunKeepingPlace();
  model_.run = false;
}

void ControlPanel::controllerLost(const std::string& reason) {
  if (!controllerLostReason_.empty()) return;
  controllerLostReason_ = reason;
  const std::string stop = doc_.link.stopReport();
  const std::string text =
      "Controller lost: " + reason + "; the job is stopped" + (stop.empty() ? "" : ": " + stop);
  controllerConnected_ = false;
  jobs_.endAll();
  anyAxisMoving_ = false;
  model_.laser = false;
  model_.armed = false;
  if (jobPages_) jobPages_->stopRun();
  model_.run = false;
  model_.messageLine = text;
  log_.write(text);
  notifier_.messageBox(text);
}

bool ControlPanel::jobRunning() const {
  if (stoppedForExit_) return false;
  return model_.run || jobs_.busy() || anyAxisMoving_ || model_.laser;
}

bool ControlPanel::mayMove(MachineJob job) {
  std::string refusal;
  if (!jobs_.mayAct(job, refusal)) {
    model_.messageLine = refusal;
    return false;
  }
  if (!controllerLostReason_.empty()) {
    model_.messageLine = "The controller is lost (" + controllerLostReason_ + "): nothing sent";
    return false;
  }
  return true;
}

std::string ControlPanel::handControlsHeldBy() const {
  if (!jobs_.busy()) return {};
  return std::string(machineJobName(jobs_.current())) + " has the machine; stop it first";
}

bool ControlPanel::beginJob(MachineJob job) {
  if (!mayMove(job)) return false;
  std::string refusal;
  if (jobs_.begin(job, refusal)) return true;
  model_.messageLine = refusal;
  return false;
}

void ControlPanel::showRunSwitch(bool on) {
  model_.run = on;
  if (!on) jobs_.end(MachineJob::GcodeRun);
}

std::string ControlPanel::stopForExit() {
  if (!controllerConnected_) {
    return "could not send ST and CB 2: " +
           (controllerLostReason_.empty() ? std::string("no controller") : controllerLostReason_);
  }
  stoppedForExit_ = true;
  emergencyStop();
  char answer[64] = {};
  const LinkAnswer stopped = doc_.link.command("ST", answer, sizeof answer);
  const LinkAnswer cleared = doc_.link.command("CB 2", answer, sizeof answer);
  log_.write("ST;CB 2", "job stopped on the way out");
  if (stopped.ok() && cleared.ok()) return "sent ST and CB 2 to the controller";
  return "sent ST and CB 2, but the controller did not take them: " +
         (stopped.ok() ? cleared : stopped).reason;
}

void ControlPanel::eStopClicked(bool on) {
  const MachineJob running = jobs_.current();
  model_.eStop = on;
  if (on) emergencyStop();
  laser_->setLaserSwitch(false);
  laser_->setArmed(false);
  command("ST;CAS;CST");
  jobs_.end(MachineJob::AlignmentPattern);
  if (jobPages_) jobPages_->stopRun();
  showRunSwitch(false);
  if (on) {
    std::string ended;
    if (running != MachineJob::None) ended = std::string(", ") + machineJobName(running) + " ended";
    model_.messageLine = "E Stop pressed: axes stopped, laser off" + ended +
                         ". Switch E Stop off to move the machine again";
  } else {
    jobs_.releaseEStop();
    model_.messageLine = "E Stop released: the machine may move again";
  }
  lastJob_ = MachineJob::None;
  log_.write(model_.messageLine);
}

bool ControlPanel::heldByEStop() {
  if (!jobs_.eStopLatched()) return false;
  model_.messageLine = MachineJobs::kHeldByEStop;
  return true;
}

bool ControlPanel::stopJobsOnFault(const std::string& reason) {
  if (!stopJobs(reason + ": job stopped, laser off")) return false;
  faultStop_ = model_.messageLine;
  return true;
}

bool ControlPanel::mayLoad(const std::string& what) {
  if (!jobs_.busy() && !model_.run) return true;
  const MachineJob job = jobs_.current();
  const std::string name = machineJobName(job == MachineJob::None ? MachineJob::GcodeRun : job);
  if (loadQuestion_ && !loadQuestion_("Loading " + what + " stops " + name + ". Load it anyway?")) {
    model_.messageLine = "Nothing loaded: " + name + " goes on";
    return false;
  }
  stopJobs(sentenceStart(name) + " was stopped to load " + what);
  return true;
}

bool ControlPanel::stopJobs(const std::string& message) {
  const bool running = model_.run;
  const MachineJob ended = jobs_.endAll();
  if (!running && ended == MachineJob::None) return false;
  if (jobPages_ && ended == MachineJob::Engraving) jobPages_->stopEngraving();
  if (jobPages_ && running) jobPages_->stopRun();
  showRunSwitch(false);
  // Stop the axes and the controller's laser routines first, then clear the gate they may
  // have set.
  sendCommand("ST");
  laser_->setLaser(false);
  model_.messageLine = message;
  log_.write(model_.messageLine);
  return true;
}

void ControlPanel::runSwitched(bool on) {
  if (!on) {
    model_.run = false;
    rasterStartEnabled_ = true;
    if (jobPages_) {
      jobPages_->enableEngravingStart(true);
      jobPages_->stopRun();
    }
    jobs_.end(MachineJob::GcodeRun);
    return;
  }
  if (!prepareRun()) return;
  if (jobPages_) jobPages_->startRun();
}

bool ControlPanel::prepareRun() {
  if (heldByEStop() || !beginJob(MachineJob::GcodeRun)) {
    model_.run = false;
    return false;
  }
  model_.run = true;
  model_.messageLine.clear();
  faultStop_.clear();
  model_.progress = 0;
  rejectedCount_ = 0;
  rasterStartEnabled_ = false;
  if (jobPages_) jobPages_->enableEngravingStart(false);
  if (!controllerConnected_) {
    runNotStarted();
    model_.messageLine = "Galil controller is not functional";
    return false;
  }
  return true;
}

void ControlPanel::runNotStarted() {
  showRunSwitch(false);
  rasterStartEnabled_ = true;
  if (jobPages_) jobPages_->enableEngravingStart(true);
}

void ControlPanel::rewindClicked() {
  if (!mayMove(MachineJob::GcodeRun)) return;
  model_.messageLine.clear();
  model_.progress = 0;
  if (jobPages_) jobPages_->rewindRun();
}

void ControlPanel::pauseClicked() {
  if (!mayMove(MachineJob::GcodeRun)) return;
  if (jobPages_) jobPages_->pauseRun();
}

void ControlPanel::homeClicked() {
  if (!mayMove()) return;
  if (motionPages_) motionPages_->home();
}

void ControlPanel::optionsClicked() {
  if (motionPages_) motionPages_->showOptions();
}

void ControlPanel::readoutRightPressed() {
  if (motionPages_) motionPages_->openZeroAxis();
}

void ControlPanel::setUnits(Units units) {
  // A value outside the two units (a damaged caller) converts nothing; the pages still
  // rewrite their speed captions.
  if (units == Units::Millimetres || units == Units::Inches) {
    units_ = units;
    const double factor = isMetric(units) ? kMmPerInch : kInchesPerMm;
    const Rgb color = isMetric(units) ? colors::kCyan : colors::kGreen;
    for (LengthDisplay* d : lengthDisplays_) {
      d->maximum *= factor;
      d->minimum *= factor;
      d->value *= factor;
      d->color = color;
    }
    model_.xyVelocityColor = color;
    constraints_.applyUnits(units);
  }
  if (motionPages_) motionPages_->unitsChanged();
  if (jobPages_) jobPages_->unitsChanged();
}

void ControlPanel::showXYVelocity(double v) {
  model_.xyVelocity = v;
  model_.xyVelocityLabel = isMetric(units_) ? format("XY velocity: %3.3f mm/s", inchesToMm(v))
                                      : format("XY velocity: %3.3f ip/s", v);
}

void ControlPanel::setXYVelocity(double v) {
  model_.xyVelocity = v;
  if (jobs_.busy()) {
    // Sent now, "SP" would change a rapid, an engraving or a frame under way. A G-code run
    // takes the value up with the segments it queues from now on; the rest keep their speed.
    showXYVelocity(v);
    return;
  }
  if (static_cast<float>(v) == doc_.speedsSent.xy) return;
  doc_.speedsSent.xy = static_cast<float>(v);
  double s = model_.xyVelocity;
  showXYVelocity(s);
  const MachineSettings& settings = doc_.settings();
  // The controller takes speeds up to 2^31 counts/s; nothing beyond converts.
  const auto counts = [](double value) {
    return value > 0 ? static_cast<int>(std::min(value, 2147483647.0)) : 0;
  };
  int x = counts(s * settings.countsPerInchX);
  int y = counts(s * settings.countsPerInchY);
  sendCommand(format("SP %d,%d;VS%d,%d", x, y, x, y));
}

void ControlPanel::followCuttingMaximum() {
  if (pageSetCreated_) model_.xyVelocityMax = doc_.settings().cuttingVelocityXY;
}

void ControlPanel::tick() {
  followCuttingMaximum();
  const StatusMonitor::Reading reading = status_->tick();
  if (reading.fresh) followStatus(reading.positionChanged);
  noteJobChange();
}

void ControlPanel::followStatus(bool positionChanged) {
  if (positionChanged) plotHead();
  const std::array<bool, 4>& moving = status_->moving;
  anyAxisMoving_ = status_->anyMoving();
  if (motionPages_) motionPages_->jogStep(moving[3]);
  // The run's tick comes every tick, whether or not the run has the machine: it reads the
  // controller's free segment space ("LM?") in every state, settles a rewind and keeps the
  // page's buttons. The other jobs step only while they have the machine.
  if (jobPages_) jobPages_->runTick(anyAxisMoving_);
  switch (jobs_.current()) {
    case MachineJob::AlignmentPattern:
      if (motionPages_) motionPages_->alignStep(moving[0] || moving[1]);
      break;
    case MachineJob::Engraving:
      if (jobPages_) jobPages_->engravingStep(moving[0] || moving[1] || status_->busy);
      break;
    case MachineJob::Frame:
      if (jobPages_) jobPages_->frameStep(anyAxisMoving_);
      break;
    case MachineJob::GcodeRun:
    case MachineJob::None:
      break;
  }
}

void ControlPanel::plotHead() {
  if (!motionPages_) return;
  const std::array<double, 4>& at = status_->lastPosition;
  const double scale = unitsPerInch(units_);
  const double x = at[0] * scale, y = at[1] * scale, w = at[3] * scale;
  const bool lathe = constraints_.latheMode;
  const bool metric = isMetric(units_);
  if (!metric && !lathe) {
    motionPages_->plotAppend(x, y);
    motionPages_->plotCursor(x, y);
  } else if (!metric && lathe) {
    motionPages_->plotCursor(x, w);
  } else if (metric && !lathe) {
    motionPages_->plotCursor(x, y);
  } else {
    motionPages_->plotChart(x, w);
    motionPages_->plotCursor(x, w);
  }
}

void ControlPanel::noteJobChange() {
  const MachineJob now = jobs_.current();
  if (now == lastJob_) return;
  // A job that gave the machine back of itself (not stopped by E Stop, a fault or a pause)
  // has ended: say so, and how long it took.
  if (lastJob_ != MachineJob::None && now == MachineJob::None && !jobs_.eStopLatched() &&
      !model_.pause && (faultStop_.empty() || faultStop_ != model_.messageLine) &&
      controllerLostReason_.empty()) {
    const std::string name = sentenceStart(machineJobName(lastJob_));
    const int64_t seconds = (clock_.nowMs() - jobStartMs_) / 1000;
    model_.messageLine = format("%s ended after %d:%02d:%02d", name.c_str(),
                                static_cast<int>(seconds / 3600),
                                static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  }
  if (now != MachineJob::None) jobStartMs_ = clock_.nowMs();
  lastJob_ = now;
}

}  // namespace vorn
