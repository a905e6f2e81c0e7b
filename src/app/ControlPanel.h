// ControlPanel - the control panel's behaviour: the one place that sends operator commands to the
// controller (sendCommand), the emergency stop, the run switch, the units switch and the XY
// velocity. Its controls are plain values (PanelModel); the desktop program draws them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/MachineJobs.h"
#include "app/PanelPages.h"
#include "app/PanelModel.h"
#include "config/RunOptions.h"
#include "controller/CommandSender.h"
#include "controller/ControllerLink.h"
#include "controller/DmcLibrary.h"
#include "core/Outcome.h"
#include "core/Units.h"

namespace vorn {

class MachineDocument;
class CommandLog;
class Notifier;
class Clock;
class LaserGate;
class StatusMonitor;

class ControlPanel : public CommandSender {
 public:
  ControlPanel(MachineDocument& doc, CommandLog& log, Notifier& notifier, Clock& clock);
  ~ControlPanel() override;
  ControlPanel(const ControlPanel&) = delete;
  ControlPanel& operator=(const ControlPanel&) = delete;

  // Shows, sends, diagnoses and logs one command string. A rejection stays on the message line
  // and in the command log; the sender goes on.
  void sendCommand(const std::string& command) override;
  // The same for a command whose answer the caller reads (lastResponse()): failed when the
  // controller rejected it, with what the rejection means for the operator (the message line)
  // as the reason. Done when no controller is connected: nothing was sent, nothing rejected.
  Outcome query(const std::string& command);
  // Sends through the link without showing or logging; the answer lands in `response`.
  LinkAnswer command(const std::string& command);

  // The panel's start-up once the document has started: identification, first configuration
  // commands, controller program download and start, the page set, the start-up switches.
  // Returns true when the controller program was downloaded and started.
  bool startUp();

  // Operator actions.
  void eStopClicked(bool on);
  void emergencyStop();
  // While the emergency stop is latched nothing that moves an axis or gates the laser may go
  // out: true then, with the reason on the message line.
  bool heldByEStop();
  // The one gate every control that can move the machine or fire the laser asks before it
  // sends anything. `job` is the job the control belongs to (None for a hand control, which
  // waits while any job has the machine). Refused, with the reason on the message line, while
  // the emergency stop is latched, the controller is lost or another job has the machine.
  bool mayMove(MachineJob job = MachineJob::None);
  // Why hand controls are held now ("the engraving has the machine; stop it first"). Empty
  // when no job has the machine.
  std::string handControlsHeldBy() const;
  // A servo fault or a limit switch (`reason`) met while a job runs: the G-code run, the raster
  // engraving and the alignment pattern stop, the axes are stopped and the laser gate cleared.
  // False when no job was running.
  bool stopJobsOnFault(const std::string& reason);
  // Stops whatever job runs as a fault does, with `message` on the message line.
  bool stopJobs(const std::string& message);
  void runSwitched(bool on);
  void rewindClicked();
  // The panel's "Pause" button: stops a running program where the machine is, or lets a
  // paused one go on.
  void pauseClicked();
  void homeClicked();
  void optionsClicked();
  void readoutRightPressed();
  // Switches every length display to `units` (a caller switches only on a change: a second
  // call converts again).
  void setUnits(Units units);
  // The "XY Velocity" slide: sends the speed; while a job has the machine only stores and
  // shows it (a G-code run cuts its next segments at it).
  void setXYVelocity(double inchesPerSecond);
  // Shows a value on the "XY Velocity" slide without sending it (a program's F word).
  void showXYVelocity(double inchesPerSecond);
  // The controller stopped answering or went away: stops every job, shows and logs why, and
  // sends nothing more. `reason` says what happened.
  void controllerLost(const std::string& reason);
  // Whether a job has the machine: a run, an engraving, the alignment pattern, motion or the laser.
  bool jobRunning() const;
  // Which job drives the machine. beginJob gives it to `job`, or refuses with the reason on the
  // message line when mayMove(job) refuses.
  const MachineJobs& jobs() const { return jobs_; }
  bool beginJob(MachineJob job);
  void endJob(MachineJob job) { jobs_.end(job); }
  // The run switch as the runner shows it; switched off, the G-code run gives the machine back.
  void showRunSwitch(bool on);
  // The stop on the way out of a job: the panel's emergency stop, then "ST" and "CB 2" sent
  // directly. Returns one line saying what was sent, or why it could not be.
  std::string stopForExit();
  // The 100 ms heartbeat: the status monitor reads the controller, then the panel acts on what
  // it read (followStatus).
  void tick();

  // Loading `what` ("the program", "the picture") while a job has the machine: asks the
  // operator first (the question set by setLoadQuestion; without one the load goes on), and
  // if the load goes on, stops the job and says so. False when the load must not happen.
  bool mayLoad(const std::string& what);
  void setLoadQuestion(std::function<bool(const std::string& question)> ask) {
    loadQuestion_ = std::move(ask);
  }

  LaserGate& laser() { return *laser_; }
  // The XY velocity slide's range: the motor page's cutting maximum as it is now.
  void followCuttingMaximum();
  // The status monitor's readings (positions, motion, limits) as of the last tick.
  const StatusMonitor& status() const { return *status_; }
  MachineDocument& doc() { return doc_; }
  CommandLog& log() { return log_; }
  Notifier& notifier() { return notifier_; }
  Clock& clock() { return clock_; }
  WindowHandle windowHandle() const { return reinterpret_cast<WindowHandle>(this); }

  // Length displays of every page, converted by setUnits. Pages register theirs.
  void registerLengthDisplay(LengthDisplay* display) { lengthDisplays_.push_back(display); }
  // Converts an inch value for a display and back.
  double toDisplay(double inches) const { return inchesToDisplay(inches, units_); }
  double fromDisplay(double value) const { return displayToInches(value, units_); }

  // The panel's controls as plain values: the desktop program draws them and writes the
  // operator's settings back; the readouts of the motion pages; the constraints page.
  PanelModel& model() { return model_; }
  const PanelModel& model() const { return model_; }
  MotionReadouts& motionReadouts() { return motion_; }
  RunOptions& constraints() { return constraints_; }
  const RunOptions& constraints() const { return constraints_; }

  // The pages above the panel attach themselves once made and detach before they go.
  void attach(ManualMotionPages& pages) { motionPages_ = &pages; }
  void detach(const ManualMotionPages& pages) {
    if (motionPages_ == &pages) motionPages_ = nullptr;
  }
  void attach(MachineJobPages& pages) { jobPages_ = &pages; }
  void detach(const MachineJobPages& pages) {
    if (jobPages_ == &pages) jobPages_ = nullptr;
  }

  // Whether commands reach the controller: set by the start-up, cleared when it is lost.
  bool controllerConnected() const { return controllerConnected_; }
  // Why the controller was lost (controllerLost); empty while it answers.
  const std::string& controllerLostReason() const { return controllerLostReason_; }
  // The controller's answer to the last command sent through sendCommand or command().
  const char* lastResponse() const { return response_; }
  // "NAME SR# SERIAL" from the start-up; empty when the controller did not say.
  const std::string& identification() const { return identification_; }
  // Commands the controller rejected since the last run started.
  int rejectedCount() const { return rejectedCount_; }
  // The units lengths show in (setUnits switches).
  Units units() const { return units_; }
  // Why the last job was stopped by a fault; cleared when a run starts.
  const std::string& faultStop() const { return faultStop_; }
  // Whether any axis moved at the last status tick.
  bool anyAxisMoving() const { return anyAxisMoving_; }
  // Whether the raster page's start is allowed: not while a program runs.
  bool rasterStartEnabled() const { return rasterStartEnabled_; }
  // Whether the start-up asked for the 100 ms status timer.
  bool timerRunning() const { return timerRunning_; }

  // What starting a G-code run does to the panel before the runner starts: the job taken
  // (false, with the reason on the message line, when it may not run), the message line,
  // progress, fault and rejection count cleared, the raster start disabled.
  bool prepareRun();
  // A run that could not start gives the machine back and re-enables the raster start.
  void runNotStarted();
  // The start-up's "page set created": from now on commands are written to the log.
  void startLogging() { pageSetCreated_ = true; }
  // The pulse generator page's power slide follows the panel's knob.
  void followPowerKnob(double watts) {
    if (jobPages_) jobPages_->setPulsePower(watts);
  }

 private:
  // What the heartbeat does with a fresh reading: the path plot follows the head, the panel
  // notes whether axes move, and the jobs take their steps.
  void followStatus(bool positionChanged);
  void plotHead();

  // Says on the message line when a job has given the machine back, and how long it had it.
  void noteJobChange();
  // What a command the controller refused (its "TC 1" answer) means for the operator.
  std::string plainRefusal(const std::string& text, const char* tcAnswer) const;

  PanelModel model_;
  MotionReadouts motion_;
  RunOptions constraints_;
  ManualMotionPages* motionPages_ = nullptr;
  MachineJobPages* jobPages_ = nullptr;

  bool controllerConnected_ = false;
  char response_[128] = {};
  int rejectedCount_ = 0;
  bool pageSetCreated_ = false;
  std::string identification_;
  Units units_ = Units::Inches;
  std::string faultStop_;
  bool anyAxisMoving_ = false;
  bool rasterStartEnabled_ = true;
  bool timerRunning_ = false;
  std::string controllerLostReason_;
  bool stoppedForExit_ = false;
  std::function<bool(const std::string&)> loadQuestion_;
  // The job that had the machine at the last tick, and since when (ms), for its end message.
  MachineJob lastJob_ = MachineJob::None;
  int64_t jobStartMs_ = 0;

  MachineDocument& doc_;
  CommandLog& log_;
  Notifier& notifier_;
  Clock& clock_;
  std::vector<LengthDisplay*> lengthDisplays_;
  std::unique_ptr<LaserGate> laser_;
  std::unique_ptr<StatusMonitor> status_;
  MachineJobs jobs_;
};

}  // namespace vorn
