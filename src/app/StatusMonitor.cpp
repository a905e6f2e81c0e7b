#include "app/StatusMonitor.h"

#include <cmath>
#include <string>

#include "app/MachineDocument.h"
#include "app/ControlPanel.h"
#include "core/Clock.h"
#include "core/Format.h"
#include "core/Notifier.h"
#include "core/Units.h"

namespace vorn {

namespace {
const char* kServoOffText[4] = {"X Servo off", "Y Servo off", "Z Servo off", "A Servo off"};
const char kAxisName[4] = {'X', 'Y', 'Z', 'A'};
constexpr double kVelocityScale = 0.015552099533437015;  // 1 / 64.3
}  // namespace

StatusMonitor::Reading StatusMonitor::tick() {
  ControlPanel& v = panel_;
  PanelModel& m = v.model();
  MotionReadouts& motion = v.motionReadouts();
  const MachineSettings& s = v.doc().settings();
  ControllerLink& link = v.doc().link;

  std::array<int32_t, 4> position{}, velocity{};
  bool servoOff = false;
  std::string fault;  // a servo fault or limit switch that ends a running job
  busy = false;
  Reading reading;
  if (!v.controllerLostReason().empty()) return reading;  // the last readouts stay as they were
  // A controller lost on a job's command or on this refresh stops everything at once.
  if (v.controllerConnected()) {
    const bool refreshed = !link.lost() && link.refreshRecord(0).ok();
    if (link.lost()) {
      moving = {};
      v.controllerLost(link.lostReason());
      return reading;
    }
    if (!refreshed) return reading;
  }
  if (v.controllerConnected()) {
    uint16_t type = 0;
    int32_t general = 0;
    link.readRecordItem(dmc::kItemGeneralStatus, 1, &type, &general);
    busy = (general & 0x80) != 0;
    for (int a = 0; a < 4; ++a) {
      uint16_t axis = static_cast<uint16_t>(a + 1);
      link.readRecordItem(dmc::kItemPosition, axis, &type, &position[a]);
      link.readRecordItem(dmc::kItemVelocity, axis, &type, &velocity[a]);
      int32_t status = 0;
      link.readRecordItem(dmc::kItemAxisStatus, axis, &type, &status);
      if (status & 0x0001) {
        servoOff = true;
        m.systemFaults = true;
        m.systemFaultsText = kServoOffText[a];
        // The motor page's servo switch and the alignment pattern (Z) turn motors off on
        // purpose; any other motor off is a fault.
        bool onPurpose = !v.doc().motor.servoEnabled(a) || (a == 2 && v.jobs().has(MachineJob::AlignmentPattern));
        if (!onPurpose) fault = kServoOffText[a];
      }
      if (status & 0x8000) {
        moving[a] = true;
        bool negative = (status & 0x0080) != 0;
        motion.minusButton[a] = negative ? colors::kGreen : colors::kButtonFace;
        motion.plusButton[a] = negative ? colors::kButtonFace : colors::kGreen;
      } else if (moving[a]) {
        moving[a] = false;
        motion.minusButton[a] = colors::kButtonFace;
        motion.plusButton[a] = colors::kButtonFace;
      }
      int32_t switches = 0;
      link.readRecordItem(dmc::kItemAxisSwitches, axis, &type, &switches);
      bool home = !(switches & 0x2), reverse = !(switches & 0x4), forward = !(switches & 0x8);
      limit[a] = forward ? 1 : reverse ? -1 : 0;
      if ((reverse || forward) && fault.empty()) {
        fault = format("%c %s limit", kAxisName[a], forward ? "forward" : "reverse");
      }
      if (home || reverse || forward) {
        if (home) {
          m.indicatorText[a] = "Home";
          m.indicatorColor[a] = colors::kGreen;
        }
        if (reverse) {
          m.indicatorText[a] = "R Lim";
          m.indicatorColor[a] = colors::kRed;
          m.readouts[a].color = colors::kRed;
        }
        if (forward) {
          m.indicatorText[a] = "F Lim";
          m.indicatorColor[a] = colors::kRed;
          m.readouts[a].color = colors::kRed;
        }
        limitShown[a] = true;
      } else if (limitShown[a]) {
        limitShown[a] = false;
        m.indicatorText[a].clear();
        m.indicatorColor[a] = colors::kGreen;
        m.readouts[a].color = colors::kGreen;
      }
    }
  }

  const double countsPerInch[4] = {s.countsPerInchX, s.countsPerInchY, s.countsPerInchZ,
                                   s.countsPerInchW};
  bool changed = false;
  for (int a = 0; a < 4; ++a) {
    // The velocity follows the record on every tick, so it falls to 0 when the axis stops
    // (an E Stop included) although the position no longer changes.
    const double speed = velocity[a] / countsPerInch[a] * kVelocityScale;
    if (speed != lastVelocity[a]) {
      lastVelocity[a] = speed;
      motion.axisVelocity[a].value = v.toDisplay(speed);
    }
    double inches = position[a] / countsPerInch[a];
    if (inches == lastPosition[a]) continue;
    m.readouts[a].value = v.toDisplay(inches);
    if (a == 0) motion.optionsX.value = v.toDisplay(inches);
    if (a == 1) motion.optionsY.value = v.toDisplay(inches);
    lastPosition[a] = inches;
    changed = true;
  }

  double vx = v.fromDisplay(motion.axisVelocity[0].value);
  double vy = v.fromDisplay(motion.axisVelocity[1].value);
  motion.xyVectorVelocity.value = v.toDisplay(std::sqrt(vx * vx + vy * vy));
  motion.xaVectorVelocity.value =
      v.toDisplay(std::sqrt(lastVelocity[3] * lastVelocity[3] + vx * vx));

  // Motion the positions do not show: the controller's report cannot be true.
  if (!anyMoving() || position != stallPosition_) {
    stallPosition_ = position;
    stillSinceMs_ = anyMoving() ? v.clock().nowMs() : -1;
  } else if (stillSinceMs_ >= 0 && v.clock().nowMs() - stillSinceMs_ >= kStallMs) {
    moving = {};
    if (fault.empty()) {
      fault = format("the controller reports motion, but no axis has moved for %d s",
                     static_cast<int>(kStallMs / 1000));
    }
  }

  if (servoOff && m.systemFaults && !v.jobs().eStopLatched() && v.constraints().generateEStop) {
    v.emergencyStop();
    v.notifier().messageBox("E-Stop event generated from Galil DMC controller");
  } else if (!servoOff && m.systemFaults) {
    m.systemFaults = false;
  }
  // Whatever the E-Stop option says, no job goes on after a servo fault or into a limit.
  if (!fault.empty()) v.stopJobsOnFault(fault);

  reading.fresh = true;
  reading.positionChanged = changed;
  return reading;
}

}  // namespace vorn
