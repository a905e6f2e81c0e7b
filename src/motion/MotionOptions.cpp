#include "motion/MotionOptions.h"

#include <algorithm>

#include "app/MachineDocument.h"
#include "app/ControlPanel.h"
#include "core/Format.h"
#include "motion/JogPanel.h"
#include "motion/MotionCounts.h"

namespace vorn {

using motion::jogCounts;
using motion::targetCounts;
using motion::truncSetting;

MotionOptions::MotionOptions(ControlPanel& view, JogPanel& jog) : view_(view), jog_(jog) {
  view_.registerLengthDisplay(&model.jogDistance);
  view_.registerLengthDisplay(&model.xHome);
  view_.registerLengthDisplay(&model.yHome);
  view_.registerLengthDisplay(&model.xDatum);
  view_.registerLengthDisplay(&model.yDatum);
  model.inches = view_.metricUnits == 0;
}

void MotionOptions::show() {
  model.visible = true;
  model.topMost = true;
  model.left = 100;
  model.top = 100;
}

// Switching to the unit already in use would scale every display a second time.
void MotionOptions::inchesClicked() {
  model.inches = true;
  if (view_.metricUnits != 0) view_.setUnits(0);
}

void MotionOptions::mmClicked() {
  model.inches = false;
  if (view_.metricUnits != 1) view_.setUnits(1);
}

void MotionOptions::unitsChanged() {
  model.inches = view_.metricUnits == 0;
  model.rapidColor = view_.metricUnits ? colors::kCyan : colors::kGreen;
}

void MotionOptions::zeroX() {
  view_.model.readouts[kAxisX].value = 0;
  view_.SendCommand("DP 0");
}

void MotionOptions::zeroY() {
  view_.model.readouts[kAxisY].value = 0;
  view_.SendCommand("DP ,0");
}

void MotionOptions::jog(int axis, bool minus) {
  static const char* const plus[2] = {"PR %d;BGX", "PR ,%d;BGY"};
  static const char* const negative[2] = {"PR -%d;BGX", "PR ,-%d;BGY"};
  if (jog_.heldByEStop()) return;
  const MachineSettings& s = view_.doc().settings();
  jog_.speedSetUp();
  double d = view_.fromDisplay(model.jogDistance.value);
  int32_t counts = jogCounts(d, axis == kAxisX ? s.countsPerInchX : s.countsPerInchY);
  view_.SendCommand(format(minus ? negative[axis] : plus[axis], counts));
}

void MotionOptions::jogXPlus() {
  jog(kAxisX, false);
}
void MotionOptions::jogXMinus() {
  jog(kAxisX, true);
}
void MotionOptions::jogYPlus() {
  jog(kAxisY, false);
}
void MotionOptions::jogYMinus() {
  jog(kAxisY, true);
}

void MotionOptions::goXHome() {
  const MachineSettings& s = view_.doc().settings();
  double target = view_.fromDisplay(static_cast<float>(model.xHome.value));
  if (jog_.heldByEStop() || jog_.outsideTravel(kAxisX, target)) return;
  jog_.speedSetUp();
  view_.SendCommand(
      format("PR %d;BGX", targetCounts(target, jog_.position(kAxisX), s.countsPerInchX)));
}

void MotionOptions::goYHome() {
  const MachineSettings& s = view_.doc().settings();
  double target = view_.fromDisplay(static_cast<float>(model.yHome.value));
  if (jog_.heldByEStop() || jog_.outsideTravel(kAxisY, target)) return;
  jog_.speedSetUp();
  view_.SendCommand(
      format("PR ,%d;BGY", targetCounts(target, jog_.position(kAxisY), s.countsPerInchY)));
}

void MotionOptions::xyMove(const char* text, const LengthDisplay& x, const LengthDisplay& y) {
  const MachineSettings& s = view_.doc().settings();
  double xTarget = view_.fromDisplay(static_cast<float>(x.value));
  double yTarget = view_.fromDisplay(static_cast<float>(y.value));
  if (jog_.heldByEStop() || jog_.outsideTravel(kAxisX, xTarget) ||
      jog_.outsideTravel(kAxisY, yTarget)) {
    return;
  }
  jog_.speedSetUp();
  view_.SendCommand(format(text, truncSetting(s.countsPerInchX), truncSetting(s.countsPerInchY),
                           truncSetting(s.vectorAccel), truncSetting(s.vectorDecel),
                           targetCounts(xTarget, jog_.position(kAxisX), s.countsPerInchX),
                           targetCounts(yTarget, jog_.position(kAxisY), s.countsPerInchY)));
}

void MotionOptions::goXYHome() {
  xyMove("ST;CAS;ES%d,%d;VM XY;VA%d;VD %d;VP %d,%d;VE;BGS", model.xHome, model.yHome);
}

void MotionOptions::goXYDatum() {
  xyMove("ST;CAS;ES%d,%d;VM XY;VA %d;VD %d;VP %d,%d;VE;BGS", model.xDatum, model.yDatum);
}

void MotionOptions::rapidSpeedChanged(double percent) {
  model.rapidPercent = std::clamp(percent, 0.01, 200.0);
  jog_.feedSlideChanged(JogPanel::kSlideXY, model.rapidPercent);
  jog_.setSlideValue(JogPanel::kSlideXY, model.rapidPercent);
}

void MotionOptions::setMachineHome(bool on) {
  if (model.machineHome == on) return;
  model.machineHome = on;
  // The jog page's toggle follows; the homing goes out once for this change even when that
  // toggle already showed the new state.
  jog_.model.machineHome = on;
  jog_.machineHome();
}

}  // namespace vorn
