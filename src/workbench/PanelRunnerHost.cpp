#include "workbench/PanelRunnerHost.h"

#include "app/LaserGate.h"
#include "app/VornDoc.h"
#include "app/VornView.h"
#include "controller/CommandLog.h"
#include "motion/MotionPages.h"

namespace vorn {

gcode::InterpreterInputs PanelRunnerHost::interpreterInputs() const {
  const CKavoCorp& path = motion_.path;
  const MachineSettings& s = view_.doc().settings();
  gcode::InterpreterInputs in;
  in.scalerX = path.model.scalerX;
  in.scalerY = path.model.scalerY;
  in.centreXY = path.model.centerXY;
  in.removeOffsets = path.model.removeOffsets;
  in.gcodeCanModifyXYVelocity = view_.model.gcodeSetsXYVelocity;
  in.gcodeCanModifyLaserPower = view_.model.gcodeSetsPower;
  in.zValueLessThan = view_.constraints.zLessThan;
  in.latheMode = view_.constraints.latheMode;
  in.countsPerInchX = s.countsPerInchX;
  in.countsPerInchW = s.countsPerInchW;
  return in;
}

int PanelRunnerHost::metricUnits() const { return view_.metricUnits; }
void PanelRunnerHost::setUnits(int metric) { view_.setUnits(metric); }

void PanelRunnerHost::setXYVelocitySlide(double value) {
  // Moving the slide runs its change handler, as the operator's move would.
  view_.setXYVelocity(value);
}

void PanelRunnerHost::setLaserPowerKnob(double value) { view_.laser().knobMoved(value); }

void PanelRunnerHost::setZRange(float z) {
  motion_.path.model.zMin = z;
  motion_.path.model.zMax = z;
}

int PanelRunnerHost::sendCommand(const std::string& text) {
  if (text == "VE;BGS" || text == "VE;BGT") ++sequencesStarted;
  return view_.SendCommand(text);
}
std::string PanelRunnerHost::lastResponse() const { return view_.response; }

void PanelRunnerHost::logWrite(const std::string& text, const std::string& detail) {
  view_.log().write(text, detail);
}

Clock& PanelRunnerHost::clock() { return view_.clock(); }
bool PanelRunnerHost::armed() const { return view_.model.armed; }
void PanelRunnerHost::setLaser(bool on) { view_.laser().setLaser(on); }
void PanelRunnerHost::showLaserOn() { view_.model.laser = true; }
double PanelRunnerHost::xyVelocitySlide() const { return view_.model.xyVelocity; }
void PanelRunnerHost::setXYVelocity(double ips) { view_.setXYVelocity(ips); }
void PanelRunnerHost::showRunSwitch(bool on) { view_.model.run = on; }

void PanelRunnerHost::showProgress(double percent, const std::string& caption) {
  view_.model.progress = percent;
  view_.model.progressCaption = caption;
}

void PanelRunnerHost::showRunTime(const std::string& text) { view_.model.runTime = text; }

gcode::PositionReadouts PanelRunnerHost::positionReadouts() const {
  const auto& r = view_.model.readouts;
  return {static_cast<float>(r[0].value), static_cast<float>(r[1].value),
          static_cast<float>(r[3].value)};
}

void PanelRunnerHost::jogSpeedSetup() { motion_.jog.speedSetUp(); }

gcode::RunnerMachine PanelRunnerHost::machine() const {
  const MachineSettings& s = view_.doc().settings();
  return {s.countsPerInchX, s.countsPerInchY, s.countsPerInchZ, s.countsPerInchW,
          s.accelX,         s.decelX,         s.feedNominalZ,   s.feedNominalW};
}

gcode::RunnerConstraints PanelRunnerHost::constraints() const {
  const CConstraints& c = view_.constraints;
  gcode::RunnerConstraints out;
  out.inhibitZMotion = c.inhibitZ;
  out.laserHoldoffMs = c.laserHoldoffMs;
  out.useM04ForOn = c.useM04ForOn;
  out.useM05ForOff = c.useM05ForOff;
  out.zThresholdInches = c.zThresholdInches(view_.metricUnits == 1);
  return out;
}

void PanelRunnerHost::showGcodeZ(double inches) {
  view_.constraints.showGcodeZ(inches, view_.metricUnits == 1);
}

}  // namespace vorn
