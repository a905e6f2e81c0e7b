// RunnerHost - everything the G-code runner needs from the rest of the program: the command
// channel, the command log, the clock, and the panel, jog page and constraints page values it
// reads or shows. The control panel implements it; tests implement it over a recording or a
// simulated controller. The runner depends on nothing else outside this module.
#pragma once

#include <string>

#include "core/Clock.h"
#include "core/Outcome.h"
#include "gcode/GcodeInterpreter.h"

namespace vorn::gcode {

// The panel's X, Y and A position readouts, as shown.
struct PositionReadouts {
  float x = 0;  // display units
  float y = 0;  // display units
  float a = 0;  // display units
};

// Machine settings the runner converts with, read at the moment of use.
struct RunnerMachine {
  float countsPerInchX = 20000;  // counts/inch
  float countsPerInchY = 20000;  // counts/inch
  float countsPerInchZ = 20000;  // counts/inch
  float countsPerInchW = 20000;  // counts/inch
  float accelX = 500000;         // counts/s²
  float decelX = 500000;         // counts/s²
  float feedNominalZ = 0.5f;     // in/s
  float feedNominalW = 0.5f;     // in/s
  float cuttingVelocityXY = 1;   // in/s, the motor page's cutting maximum
  float axisLengthX = 32, axisLengthY = 32, axisLengthZ = 10;  // in, the travel
};

// Constraints page options the runner reads (lathe mode and "G-code Z value less than:" come
// with the interpreter's inputs).
struct RunnerConstraints {
  bool inhibitZMotion = true;       // "Inhibit Z motion by Gcode command"
  double laserHoldoffMs = 0;        // "laser enable holdoff time", ms
  bool useM04ForOn = true;          // "Use M04 for ON"
  bool useM05ForOff = false;        // "Use M05 for OFF"
  double zThresholdInches = 0.001;  // the threshold beside "G-code Z value less than:", inches
};

class RunnerHost : public InterpreterHost {
 public:
  // The panel's sendCommand: shows, sends, diagnoses a rejection, logs; the run goes on.
  virtual void sendCommand(const std::string& text) = 0;
  // The same for a command whose answer the runner reads: failed, with the reason, when the
  // controller rejected it.
  virtual Outcome query(const std::string& text) = 0;
  // The controller's answer to the last command sent (the panel's 128-byte response buffer).
  virtual std::string lastResponse() const = 0;
  // CommandLog write: one log line with an optional detail.
  virtual void logWrite(const std::string& text, const std::string& detail) = 0;
  virtual Clock& clock() = 0;

  // Panel.
  virtual bool armed() const = 0;              // "ARM'ed" switch
  virtual void setLaser(bool on) = 0;          // the panel's setLaser (laser-off at a stop)
  virtual void showLaserOn() = 0;              // shows the "Laser" switch on; sends nothing
  virtual double xyVelocitySlide() const = 0;  // "XY Velocity" slide value, in/s
  virtual void showRunSwitch(bool on) = 0;     // the panel's "Run" switch, shown only
  virtual void showPaused(bool paused) = 0;    // the panel's "Pause" switch, shown only
  virtual void showMessage(const std::string& text) = 0;  // the panel's message line
  virtual void showProgress(double percent, const std::string& caption) = 0;  // "% File processed"
  virtual void showRunTime(const std::string& text) = 0;                      // "Run Time"
  virtual PositionReadouts positionReadouts() const = 0;

  // Jog page: sends the current speeds, accelerations and decelerations.
  virtual void jogSpeedSetup() = 0;

  virtual RunnerMachine machine() const = 0;
  virtual RunnerConstraints constraints() const = 0;
  // Constraints page current-Z edit, given in inches (it shows display units).
  virtual void showGcodeZ(double inches) = 0;
  // The controller said something that cannot be true: the run and the machine are stopped
  // as for a limit switch, with `reason` on the message line.
  virtual void stopOnFault(const std::string& reason) = 0;
  // M7/M8 and M9 of the standard dialect: switches the output the system page names "air
  // assist". A machine without one logs the change.
  virtual void setAirAssist(bool on) { logWrite(on ? "air assist on" : "air assist off", "no output"); }
};

}  // namespace vorn::gcode
