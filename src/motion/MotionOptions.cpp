#include "motion/MotionOptions.h"

#include <algorithm>

#include "config/MachineSettings.h"
#include "config/MotorPage.h"
#include "core/Format.h"
#include "motion/JogPanel.h"
#include "motion/MotionCounts.h"
#include "motion/MotionHost.h"

namespace vorn {

using motion::jogCounts;
using motion::targetCounts;
using motion::truncSetting;

MotionOptions::MotionOptions(MotionHost& host, JogPanel& jog) : host_(host), jog_(jog) {
  host_.registerLengthDisplay(model.jogDistance);
  host_.registerLengthDisplay(model.xHome);
  host_.registerLengthDisplay(model.yHome);
  host_.registerLengthDisplay(model.xDatum);
  host_.registerLengthDisplay(model.yDatum);
  model.inches = !isMetric(host_.units());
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
  if (host_.units() != Units::Inches) host_.setUnits(Units::Inches);
}

void MotionOptions::mmClicked() {
  model.inches = false;
  if (host_.units() != Units::Millimetres) host_.setUnits(Units::Millimetres);
}

void MotionOptions::unitsChanged() {
  model.inches = !isMetric(host_.units());
  model.rapidColor = isMetric(host_.units()) ? colors::kCyan : colors::kGreen;
}

void MotionOptions::zeroX() {
  host_.zeroReadout(kAxisX);
  host_.sendCommand("DP 0");
}

void MotionOptions::zeroY() {
  host_.zeroReadout(kAxisY);
  host_.sendCommand("DP ,0");
}

void MotionOptions::jog(int axis, bool minus) {
  static const char* const plus[2] = {"PR %d;BGX", "PR ,%d;BGY"};
  static const char* const negative[2] = {"PR -%d;BGX", "PR ,-%d;BGY"};
  if (jog_.refused()) return;
  const MachineSettings& s = host_.settings();
  double d = host_.fromDisplay(model.jogDistance.value);
  if (jog_.outsideTravel(axis, jog_.position(axis) + (minus ? -d : d))) return;
  jog_.speedSetUp();
  int32_t counts = jogCounts(d, axis == kAxisX ? s.countsPerInchX : s.countsPerInchY);
  host_.sendCommand(format(minus ? negative[axis] : plus[axis], counts));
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
  const MachineSettings& s = host_.settings();
  double target = host_.fromDisplay(static_cast<float>(model.xHome.value));
  if (jog_.refused() || jog_.outsideTravel(kAxisX, target)) return;
  jog_.speedSetUp();
  host_.sendCommand(
      format("PR %d;BGX", targetCounts(target, jog_.position(kAxisX), s.countsPerInchX)));
}

void MotionOptions::goYHome() {
  const MachineSettings& s = host_.settings();
  double target = host_.fromDisplay(static_cast<float>(model.yHome.value));
  if (jog_.refused() || jog_.outsideTravel(kAxisY, target)) return;
  jog_.speedSetUp();
  host_.sendCommand(
      format("PR ,%d;BGY", targetCounts(target, jog_.position(kAxisY), s.countsPerInchY)));
}

void MotionOptions::xyMove(const char* text, const LengthDisplay& x, const LengthDisplay& y) {
  const MachineSettings& s = host_.settings();
  double xTarget = host_.fromDisplay(static_cast<float>(x.value));
  double yTarget = host_.fromDisplay(static_cast<float>(y.value));
  if (jog_.refused() || jog_.outsideTravel(kAxisX, xTarget) ||
      jog_.outsideTravel(kAxisY, yTarget)) {
    return;
  }
  jog_.speedSetUp();
  host_.sendCommand(format(text, truncSetting(s.countsPerInchX), truncSetting(s.countsPerInchY),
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
