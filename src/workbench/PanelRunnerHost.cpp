#include "workbench/PanelRunnerHost.h"

#include "app/LaserGate.h"
#include "app/MachineDocument.h"
#include "app/ControlPanel.h"
#include "config/SystemIoPage.h"
#include "controller/CommandLog.h"
#include "motion/MotionPages.h"

namespace vorn {

gcode::InterpreterInputs PanelRunnerHost::interpreterInputs() const {
  const LaserPathPlot& path = motion_.path;
  const MachineSettings& s = panel_.doc().settings();
  gcode::InterpreterInputs in;
  in.scalerX = path.model.scalerX;
  in.scalerY = path.model.scalerY;
  in.centreXY = path.model.centerXY;
  in.removeOffsets = path.model.removeOffsets;
  in.gcodeCanModifyXYVelocity = panel_.model().gcodeSetsXYVelocity;
  in.gcodeCanModifyLaserPower = panel_.model().gcodeSetsPower;
  in.zValueLessThan = panel_.constraints().zLessThan;
  in.latheMode = panel_.constraints().latheMode;
  in.countsPerInchX = s.countsPerInchX;
  in.countsPerInchW = s.countsPerInchW;
  in.dialect = dialect_.dialect;
  in.maximumS = dialect_.maximumS;
  return in;
}

Units PanelRunnerHost::units() const { return panel_.units(); }
void PanelRunnerHost::setUnits(Units units) { panel_.setUnits(units); }

void PanelRunnerHost::setXYVelocitySlide(double value) {
  // The slide shows the program's F; the runner sends the speed with the segments it applies
  // to, so that a speed change never reaches the machine while earlier segments still run.
  panel_.showXYVelocity(value);
}

void PanelRunnerHost::setAirAssist(bool on) {
  const int output = system_.airAssistOutput;
  if (output < 0 || output >= static_cast<int>(SystemIoPage::kOutputs.size())) {
    RunnerHost::setAirAssist(on);
    return;
  }
  system_.setOutput(output, on);
  panel_.log().write(on ? "air assist on" : "air assist off", SystemIoPage::kOutputs[output].caption);
}

void PanelRunnerHost::setLaserPowerKnob(double value) { panel_.laser().knobMoved(value); }

void PanelRunnerHost::setZRange(float z) {
  motion_.path.model.zMin = z;
  motion_.path.model.zMax = z;
}

void PanelRunnerHost::sendCommand(const std::string& text) {
  panel_.sendCommand(text);
}
Outcome PanelRunnerHost::query(const std::string& text) {
  return panel_.query(text);
}
std::string PanelRunnerHost::lastResponse() const { return panel_.lastResponse(); }

void PanelRunnerHost::logWrite(const std::string& text, const std::string& detail) {
  panel_.log().write(text, detail);
}

Clock& PanelRunnerHost::clock() { return panel_.clock(); }
bool PanelRunnerHost::armed() const { return panel_.model().armed; }
void PanelRunnerHost::setLaser(bool on) { panel_.laser().setLaser(on); }
void PanelRunnerHost::showLaserOn() { panel_.model().laser = true; }
double PanelRunnerHost::xyVelocitySlide() const { return panel_.model().xyVelocity; }
void PanelRunnerHost::showRunSwitch(bool on) { panel_.showRunSwitch(on); }
void PanelRunnerHost::showPaused(bool paused) { panel_.model().pause = paused; }
void PanelRunnerHost::showMessage(const std::string& text) { panel_.model().messageLine = text; }

void PanelRunnerHost::showProgress(double percent, const std::string& caption) {
  panel_.model().progress = percent;
  panel_.model().progressCaption = caption;
}

void PanelRunnerHost::showRunTime(const std::string& text) { panel_.model().runTime = text; }

gcode::PositionReadouts PanelRunnerHost::positionReadouts() const {
  const auto& r = panel_.model().readouts;
  return {static_cast<float>(r[0].value), static_cast<float>(r[1].value),
          static_cast<float>(r[3].value)};
}

void PanelRunnerHost::jogSpeedSetup() { motion_.jog.speedSetUp(); }

gcode::RunnerMachine PanelRunnerHost::machine() const {
  const MachineSettings& s = panel_.doc().settings();
  gcode::RunnerMachine m;
  m.countsPerInchX = s.countsPerInchX;
  m.countsPerInchY = s.countsPerInchY;
  m.countsPerInchZ = s.countsPerInchZ;
  m.countsPerInchW = s.countsPerInchW;
  m.accelX = s.accelX;
  m.decelX = s.decelX;
  m.feedNominalZ = s.feedNominalZ;
  m.feedNominalW = s.feedNominalW;
  m.cuttingVelocityXY = s.cuttingVelocityXY;
  m.axisLengthX = s.axisLengthX;
  m.axisLengthY = s.axisLengthY;
  m.axisLengthZ = s.axisLengthZ;
  return m;
}

gcode::RunnerConstraints PanelRunnerHost::constraints() const {
  const RunOptions& c = panel_.constraints();
  gcode::RunnerConstraints out;
  out.inhibitZMotion = c.inhibitZ;
  out.laserHoldoffMs = c.laserHoldoffMs;
  out.useM04ForOn = c.useM04ForOn;
  out.useM05ForOff = c.useM05ForOff;
  out.zThresholdInches = c.zThresholdInches(panel_.units());
  return out;
}

void PanelRunnerHost::showGcodeZ(double inches) {
  panel_.constraints().showGcodeZ(inches, panel_.units());
}

void PanelRunnerHost::stopOnFault(const std::string& reason) { panel_.stopJobsOnFault(reason); }

}  // namespace vorn
