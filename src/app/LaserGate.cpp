/*
 * Turns the panel's laser requests into controller commands and keeps the model's laser, armed,
 * knob and label fields in step; manualOn_ tracks the Laser button's own toggle apart from the
 * program's requests.
 */
#include "app/LaserGate.h"

#include "app/ControlPanel.h"
#include "controller/CommandLog.h"
#include "core/Clock.h"
#include "core/Format.h"

namespace vorn {

void LaserGate::setLaser(bool on) {
  PanelModel& m = panel_.model();
  if (on) {
    if (m.armed && !panel_.heldByEStop()) {
      // Blocks the caller for the configured holdoff before the start command, and only while
      // armed and not held by the emergency stop.
      panel_.clock().sleepMs(static_cast<int64_t>(panel_.constraints().laserHoldoffMs));
      panel_.sendCommand("XQ #LEN,1");
      m.powerLabel = format("%2.2f Watts", m.powerKnob);
    }
    panel_.log().write("+*+ laser on");
    setLaserSwitch(true);
  } else {
    panel_.sendCommand("CB 2");
    panel_.log().write("--- laser off");
    setLaserSwitch(false);
  }
}

void LaserGate::buttonClicked() {
  // Switching the laser off is never refused.
  if (!manualOn_ && !panel_.mayMove()) return;
  if (!panel_.model().armed) return;
  // The command is chosen before manualOn_ flips: when it is true, this click sends the off
  // command.
  panel_.sendCommand(manualOn_ ? "CB 2" : "SB 2");
  manualOn_ = !manualOn_;
  setLaserSwitch(manualOn_);
}

void LaserGate::setLaserSwitch(bool on) {
  bool was = panel_.model().laser;
  panel_.model().laser = on;
  // Only an on-to-off change sends these commands; switching on, or off while already off, sends
  // nothing.
  if (was && !on) {
    panel_.sendCommand("CB 1");
    panel_.sendCommand("CB 2");
    panel_.sendCommand("OF ,,0");
  }
}

void LaserGate::setArmed(bool on) {
  // Arming is the permission to fire; the emergency stop withdraws it until it is cleared.
  if (on && panel_.heldByEStop()) on = false;
  bool was = panel_.model().armed;
  panel_.model().armed = on;
  // Disarming goes through setLaser(false), which also drops the Laser switch.
  if (was && !on) setLaser(false);
}

void LaserGate::showPower() {
  PanelModel& m = panel_.model();
  panel_.followPowerKnob(m.powerKnob);
  m.powerLabel = format("%2.2f Watts", m.powerKnob);
}

void LaserGate::knobMoved(double watts) {
  panel_.model().powerKnob = watts;
  if (panel_.model().armed) {
    showPower();
  } else {
    panel_.model().powerLabel = "** Not Arm'ed **";
  }
}

void LaserGate::restoreKnob(double watts) {
  panel_.model().powerKnob = watts;
  showPower();
}

void LaserGate::knobReleased() {
  if (panel_.model().armed) {
    showPower();
  } else {
    // While disarmed the knob falls back to 0 on release and the generator is not followed.
    panel_.model().powerKnob = 0;
  }
}

}  // namespace vorn
