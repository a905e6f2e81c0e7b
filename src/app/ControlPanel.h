// ControlPanel - the control panel's behaviour: the one place that sends operator commands to the
// controller (SendCommand), the emergency stop, the run switch, the units switch and the XY
// velocity. Its controls are plain values (PanelModel); the desktop program draws them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/MachineJobs.h"
#include "app/PanelModel.h"
#include "config/RunOptions.h"
#include "controller/CommandSender.h"
#include "controller/DmcLibrary.h"
#include "core/Units.h"

namespace vorn {

class MachineDocument;
class CommandLog;
class Notifier;
class Clock;
class LaserGate;
class StatusMonitor;

// What the panel asks of the pages and jobs that later modules provide. Unset hooks do nothing.
struct PanelHooks {
  // G-code run control.
  std::function<void()> startRun;
  std::function<void()> stopRun;
  std::function<void()> rewindRun;
  // The panel's Pause: pauses a running program, resumes a paused one.
  std::function<void()> pauseRun;
  std::function<void(int anyAxisMoving)> runTick;
  // Alignment pattern and raster engraving steps, with busy = the machine is still working.
  std::function<void(bool busy)> alignStep;
  std::function<void(bool busy)> rasterStep;
  // Every tick, with whether the A (W) axis moves: a continuous jog waiting to reverse.
  std::function<void(bool wMoving)> jogStep;
  // The raster page's start control.
  std::function<void(bool enabled)> enableRasterStart;
  // The raster page's RUN goes off at once, without the end-of-run move: the engraving was
  // stopped by the emergency stop or a fault.
  std::function<void()> stopRaster;
  // Home button: laser path cursor to (0, 0), then the jog page's XY, Z and W home moves.
  std::function<void()> home;
  // The pulse generator page's power slide follows the knob.
  std::function<void(double watts)> setPulsePower;
  // Laser path plot: append a point to plot 2, chart a point, move cursor 1.
  std::function<void(double x, double y)> plotAppend;
  std::function<void(double x, double y)> plotChart;
  std::function<void(double x, double y)> plotCursor;
  // Rewrite speed captions after a units change (jog page, G-code page).
  std::vector<std::function<void()>> unitsChanged;
  // Show the motion options window; open the Zero Axis dialog.
  std::function<void()> showOptions;
  std::function<void()> openZeroAxis;
};

class ControlPanel : public CommandSender {
 public:
  ControlPanel(MachineDocument& doc, CommandLog& log, Notifier& notifier, Clock& clock);
  ~ControlPanel() override;
  ControlPanel(const ControlPanel&) = delete;
  ControlPanel& operator=(const ControlPanel&) = delete;

  // Shows, sends, diagnoses and logs one command string; 1 when it was rejected.
  int SendCommand(const std::string& command) override;
  // Sends through the link without showing or logging; the answer lands in `response`.
  int32_t command(const std::string& command);

  // The panel's start-up once the document has started: identification, first configuration
  // commands, controller program download and start, the page set, the start-up switches.
  // Returns true when the controller program was downloaded and started.
  bool startUp();

  // Operator actions.
  void eStopClicked(bool on);
  void emergencyStop();
  // While the emergency stop is latched nothing that moves an axis or gates the laser may go
  // out: true then, with the reason on the message line. Every such operator action asks first.
  bool heldByEStop();
  // A servo fault or a limit switch (`reason`) met while a job runs: the G-code run, the raster
  // engraving and the alignment pattern stop, the axes are stopped and the laser gate cleared.
  // False when no job was running.
  bool stopJobsOnFault(const std::string& reason);
  void runSwitched(bool on);
  void rewindClicked();
  // The panel's "Pause" button: stops a running program where the machine is, or lets a
  // paused one go on.
  void pauseClicked();
  void homeClicked();
  void optionsClicked();
  void readoutRightPressed();
  void setUnits(int metric);
  void setXYVelocity(double inchesPerSecond);
  // Shows a value on the "XY Velocity" slide without sending it (a program's F word).
  void showXYVelocity(double inchesPerSecond);
  // The controller stopped answering or went away: stops every job, shows and logs why, and
  // sends nothing more. `reason` says what happened.
  void controllerLost(const std::string& reason);
  // Whether a job has the machine: a run, an engraving, the alignment pattern, motion or the laser.
  bool jobRunning() const;
  // Which job drives the machine. beginJob gives it to `job`, or refuses with the reason on the
  // message line when the emergency stop is latched or another job has the machine.
  const MachineJobs& jobs() const { return jobs_; }
  bool beginJob(MachineJob job);
  void endJob(MachineJob job) { jobs_.end(job); }
  // The run switch as the runner shows it; switched off, the G-code run gives the machine back.
  void showRunSwitch(bool on);
  // The stop on the way out of a job: the panel's emergency stop, then "ST" and "CB 2" sent
  // directly. Returns one line saying what was sent, or why it could not be.
  std::string stopForExit();
  // The status monitor's 100 ms tick.
  void tick();

  LaserGate& laser() { return *laser_; }
  StatusMonitor& status() { return *status_; }
  MachineDocument& doc() { return doc_; }
  CommandLog& log() { return log_; }
  Notifier& notifier() { return notifier_; }
  Clock& clock() { return clock_; }
  WindowHandle windowHandle() const { return reinterpret_cast<WindowHandle>(this); }

  // Length displays of every page, converted by setUnits. Pages register theirs.
  void registerLengthDisplay(LengthDisplay* display) { lengthDisplays_.push_back(display); }
  // Converts an inch value for a display and back.
  double toDisplay(double inches) const { return inchesToDisplay(inches, metricUnits); }
  double fromDisplay(double value) const {
    return displayToInches(value, metricUnits);
  }

  PanelModel model;
  MotionReadouts motion;
  RunOptions constraints;
  PanelHooks hooks;

  int controllerConnected = 0;
  char response[128] = {};
  char tcAnswer[128] = {};
  char scAnswer[64] = {};
  int rejectedCount = 0;
  bool pageSetCreated = false;
  std::string identification;  // "%s SR# %d"
  int serialNumber = 0;
  int metricUnits = 0;
  std::string faultStop;  // why the last job was stopped by a fault; cleared when a run starts
  int anyAxisMoving = 0;
  bool rasterStartEnabled = true;
  bool timerRunning = false;
  std::string controllerLostReason;  // set by controllerLost()
  bool stoppedForExit = false;       // set by stopForExit()

 private:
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
