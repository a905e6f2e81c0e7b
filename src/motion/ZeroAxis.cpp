#include "motion/ZeroAxis.h"

#include "app/ControlPanel.h"

namespace vorn {

void ZeroAxis::zeroAxis(int axis) {
  static const char* const kCommands[4] = {"DP 0", "DP ,0", "DP ,,0", "DP ,,,0"};
  if (axis < 0 || axis > 3) return;
  view_.model.readouts[axis].value = 0;
  view_.SendCommand(kCommands[axis]);
}

void ZeroAxis::zeroAll() {
  PanelModel& m = view_.model;
  for (auto& readout : m.readouts) readout.value = 0;
  view_.SendCommand("DP 0,0,0,0");
  for (int axis = 0; axis < 4; ++axis) {
    m.indicatorText[axis].clear();
    m.indicatorColor[axis] = colors::kGreen;
    m.readouts[axis].color = colors::kGreen;
  }
  accepted_ = true;
  closed_ = true;
}

}  // namespace vorn
