#include "app/LaserGate.h"

#include "app/ControlPanel.h"
#include "controller/CommandLog.h"
#include "core/Clock.h"
#include "core/Format.h"

namespace vorn {

void LaserGate::setLaser(bool on) {
  PanelModel& m = view_.model();
  if (on) {
    if (m.armed && !view_.heldByEStop()) {
      view_.clock().sleepMs(static_cast<int64_t>(view_.constraints().laserHoldoffMs));
      view_.sendCommand("XQ #LEN,1");
      m.powerLabel = format("%2.2f Watts", m.powerKnob);
    }
    view_.log().write("+*+ laser on");
    setLaserSwitch(true);
  } else {
    view_.sendCommand("CB 2");
    view_.log().write("--- laser off");
    setLaserSwitch(false);
  }
}

void LaserGate::buttonClicked() {
  // Switching the laser off is never refused.
  if (manualState != 1 && !view_.mayMove()) return;
  if (!view_.model().armed) return;
  if (manualState == 1) {
    view_.sendCommand("CB 2");
    manualState = 0;
  } else {
    view_.sendCommand("SB 2");
    manualState = 1;
  }
  setLaserSwitch(manualState == 1);
}

void LaserGate::setLaserSwitch(bool on) {
  bool was = view_.model().laser;
  view_.model().laser = on;
  if (was && !on) {
    view_.sendCommand("CB 1");
    view_.sendCommand("CB 2");
    view_.sendCommand("OF ,,0");
  }
}

void LaserGate::setArmed(bool on) {
  // Arming is the permission to fire; the emergency stop withdraws it until it is cleared.
  if (on && view_.heldByEStop()) on = false;
  bool was = view_.model().armed;
  view_.model().armed = on;
  if (was && !on) setLaser(false);
}

void LaserGate::showPower() {
  PanelModel& m = view_.model();
  view_.followPowerKnob(m.powerKnob);
  m.powerLabel = format("%2.2f Watts", m.powerKnob);
}

void LaserGate::knobMoved(double watts) {
  view_.model().powerKnob = watts;
  if (view_.model().armed) {
    showPower();
  } else {
    view_.model().powerLabel = "** Not Arm'ed **";
  }
}

void LaserGate::restoreKnob(double watts) {
  view_.model().powerKnob = watts;
  showPower();
}

void LaserGate::knobReleased() {
  if (view_.model().armed) {
    showPower();
  } else {
    view_.model().powerKnob = 0;
  }
}

}  // namespace vorn
