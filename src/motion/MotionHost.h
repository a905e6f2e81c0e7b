// MotionHost - what the manual-motion pages (jog page, options window, laser path plot, Zero
// Axis dialog) need of the machine, and nothing more: sending commands, the settings, the
// emergency stop and the machine's job, the panel's units, position readouts and message
// line. PanelMotionHost answers it from the control panel.
#pragma once

#include <functional>
#include <string>

#include "app/MachineJobs.h"
#include "app/PanelModel.h"
#include "core/Outcome.h"
#include "core/Units.h"

namespace vorn {

struct MachineSettings;
struct SpeedsSent;

class MotionHost {
 public:
  virtual ~MotionHost() = default;

  // The panel's sendCommand: shows, sends, diagnoses a rejection and logs; the page goes on.
  virtual void sendCommand(const std::string& text) = 0;
  // The same for a command whose answer the page reads: failed, with the reason, when the
  // controller rejected it.
  virtual Outcome query(const std::string& text) = 0;
  // The controller's answer to the last command sent.
  virtual std::string lastResponse() const = 0;
  virtual const MachineSettings& settings() const = 0;
  // The speeds last sent, shared with the panel's XY velocity: a speed goes out only when it
  // differs.
  virtual SpeedsSent& speedsSent() = 0;

  // The panel's one gate: true when a control acting for `job` (None: a hand control) may move
  // the machine; false, with the reason on the message line, while the emergency stop is
  // latched, the controller is lost or another job has the machine.
  virtual bool mayMove(MachineJob job) = 0;
  // Takes the machine for `job`, or refuses with the reason on the message line.
  virtual bool beginJob(MachineJob job) = 0;
  virtual void endJob(MachineJob job) = 0;
  // The panel's "ARM'ed" switch.
  virtual bool armed() const = 0;
  // Whether `axis` (0-3) moved at the last status tick.
  virtual bool axisMoving(int axis) const = 0;
  // The limit switch `axis` (0-3) stood on at the last status tick: -1 reverse, 1 forward, 0 none.
  virtual int limitSwitch(int axis) const = 0;
  virtual void showMessage(const std::string& text) = 0;

  // The units the panel shows lengths in. Every length display a page registers is converted
  // when they switch.
  virtual Units units() const = 0;
  virtual void setUnits(Units units) = 0;
  virtual void registerLengthDisplay(LengthDisplay& display) = 0;
  // The position readout of `axis`, in display units; zeroing it (the controller is told
  // separately); every axis indicator back to clear and green.
  virtual double readout(int axis) const = 0;
  virtual void zeroReadout(int axis) = 0;
  virtual void clearAxisIndicators() = 0;
  // Called with (axis, minimum, maximum) whenever the motor page sets an axis length.
  virtual void onAxisRange(std::function<void(int, int, int)> listener) = 0;

  // A value in display units, in inches.
  double fromDisplay(double value) const { return displayToInches(value, units()); }
};

}  // namespace vorn
