// LaserGate - the laser's interlocked panel switches: ARM'ed is the operator's permission, the
// Laser switch shows whether the beam is gated on, the knob sets and shows the power. Every
// switching is written to the command log.
#pragma once

namespace vorn {

class ControlPanel;

class LaserGate {
 public:
  explicit LaserGate(ControlPanel& panel) : panel_(panel) {}

  // The program's laser on/off request (G-code runner, end of motion, ARM'ed going off).
  void setLaser(bool on);
  // The Laser button: toggles from the manual state, only while armed.
  void buttonClicked();
  // The Laser switch changes value (by the operator or the program).
  void setLaserSwitch(bool on);
  // The ARM'ed switch changes value.
  void setArmed(bool on);
  // The power knob's pointer moved to `watts`; the mouse was released on it.
  void knobMoved(double watts);
  void knobReleased();
  // The knob where the operator left it in an earlier run: shown, and set on the generator.
  void restoreKnob(double watts);

 private:
  void showPower();
  ControlPanel& panel_;
  bool manualOn_ = false;  // the Laser button last switched the beam on
};

}  // namespace vorn
