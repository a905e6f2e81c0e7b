#include "motion/PanelMotionHost.h"

#include "app/ControlPanel.h"
#include "app/MachineDocument.h"
#include "app/StatusMonitor.h"

namespace vorn {

PanelMotionHost::~PanelMotionHost() {
  if (listening_) view_.doc().motor.onGraphAxis = nullptr;
}

int PanelMotionHost::sendCommand(const std::string& text) { return view_.sendCommand(text); }

std::string PanelMotionHost::lastResponse() const { return view_.lastResponse(); }

const MachineSettings& PanelMotionHost::settings() const { return view_.doc().settings(); }

SpeedsSent& PanelMotionHost::speedsSent() { return view_.doc().speedsSent; }

bool PanelMotionHost::mayMove(MachineJob job) { return view_.mayMove(job); }

bool PanelMotionHost::beginJob(MachineJob job) { return view_.beginJob(job); }

void PanelMotionHost::endJob(MachineJob job) { view_.endJob(job); }

bool PanelMotionHost::armed() const { return view_.model().armed; }

bool PanelMotionHost::axisMoving(int axis) const { return view_.status().moving[axis]; }

int PanelMotionHost::limitSwitch(int axis) const { return view_.status().limit[axis]; }

void PanelMotionHost::showMessage(const std::string& text) { view_.model().messageLine = text; }

bool PanelMotionHost::metric() const { return view_.metricUnits() != 0; }

void PanelMotionHost::setUnits(bool metric) { view_.setUnits(metric ? 1 : 0); }

void PanelMotionHost::registerLengthDisplay(LengthDisplay& display) {
  view_.registerLengthDisplay(&display);
}

double PanelMotionHost::readout(int axis) const { return view_.model().readouts[axis].value; }

void PanelMotionHost::zeroReadout(int axis) { view_.model().readouts[axis].value = 0; }

void PanelMotionHost::clearAxisIndicators() {
  PanelModel& m = view_.model();
  for (int axis = 0; axis < 4; ++axis) {
    m.indicatorText[axis].clear();
    m.indicatorColor[axis] = colors::kGreen;
    m.readouts[axis].color = colors::kGreen;
  }
}

void PanelMotionHost::onAxisRange(std::function<void(int, int, int)> listener) {
  listening_ = static_cast<bool>(listener);
  view_.doc().motor.onGraphAxis = std::move(listener);
}

}  // namespace vorn
