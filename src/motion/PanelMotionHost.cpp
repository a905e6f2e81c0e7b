#include "motion/PanelMotionHost.h"

#include "app/ControlPanel.h"
#include "app/MachineDocument.h"
#include "app/StatusMonitor.h"

namespace vorn {

PanelMotionHost::~PanelMotionHost() {
  if (listening_) panel_.doc().motor.onGraphAxis = nullptr;
}

void PanelMotionHost::sendCommand(const std::string& text) {
  panel_.sendCommand(text);
}
Outcome PanelMotionHost::query(const std::string& text) {
  return panel_.query(text);
}

std::string PanelMotionHost::lastResponse() const { return panel_.lastResponse(); }

const MachineSettings& PanelMotionHost::settings() const { return panel_.doc().settings(); }

SpeedsSent& PanelMotionHost::speedsSent() { return panel_.doc().speedsSent; }

bool PanelMotionHost::mayMove(MachineJob job) { return panel_.mayMove(job); }

bool PanelMotionHost::beginJob(MachineJob job) { return panel_.beginJob(job); }

void PanelMotionHost::endJob(MachineJob job) { panel_.endJob(job); }

bool PanelMotionHost::armed() const { return panel_.model().armed; }

bool PanelMotionHost::axisMoving(int axis) const { return panel_.status().moving[axis]; }

int PanelMotionHost::limitSwitch(int axis) const { return panel_.status().limit[axis]; }

void PanelMotionHost::showMessage(const std::string& text) { panel_.model().messageLine = text; }

Units PanelMotionHost::units() const { return panel_.units(); }

void PanelMotionHost::setUnits(Units units) { panel_.setUnits(units); }

void PanelMotionHost::registerLengthDisplay(LengthDisplay& display) {
  panel_.registerLengthDisplay(&display);
}

double PanelMotionHost::readout(int axis) const { return panel_.model().readouts[axis].value; }

void PanelMotionHost::zeroReadout(int axis) { panel_.model().readouts[axis].value = 0; }

void PanelMotionHost::clearAxisIndicators() {
  PanelModel& m = panel_.model();
  for (int axis = 0; axis < 4; ++axis) {
    m.indicatorText[axis].clear();
    m.indicatorColor[axis] = colors::kGreen;
    m.readouts[axis].color = colors::kGreen;
  }
}

void PanelMotionHost::onAxisRange(std::function<void(int, int, int)> listener) {
  listening_ = static_cast<bool>(listener);
  panel_.doc().motor.onGraphAxis = std::move(listener);
}

}  // namespace vorn
