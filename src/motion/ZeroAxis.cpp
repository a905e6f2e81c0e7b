#include "motion/ZeroAxis.h"

#include "motion/MotionHost.h"

namespace vorn {

void ZeroAxis::zeroAxis(int axis) {
  static const char* const kCommands[4] = {"DP 0", "DP ,0", "DP ,,0", "DP ,,,0"};
  if (axis < 0 || axis > 3) return;
  host_.zeroReadout(axis);
  host_.sendCommand(kCommands[axis]);
}

void ZeroAxis::zeroAll() {
  for (int axis = 0; axis < 4; ++axis) host_.zeroReadout(axis);
  host_.sendCommand("DP 0,0,0,0");
  host_.clearAxisIndicators();
  accepted_ = true;
  closed_ = true;
}

}  // namespace vorn
