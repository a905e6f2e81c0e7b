// MotionPages - the manual-motion pages of one control panel: the jog page, the motion options
// window, the laser path page and the Zero Axis dialog when it is open. Creating one installs
// the panel's hooks for the Home button, the alignment pattern, the path plot, the units
// switch, the "Options..." button and the readouts' right press. The desktop program and the
// headless commands each create one after the session has started.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "motion/ZeroAxis.h"
#include "motion/JogPanel.h"
#include "motion/LaserPathPlot.h"
#include "motion/MotionOptions.h"

namespace vorn {

class ControlPanel;

class MotionPages {
 public:
  explicit MotionPages(ControlPanel& view);
  ~MotionPages();
  MotionPages(const MotionPages&) = delete;
  MotionPages& operator=(const MotionPages&) = delete;

  // The panel's Home button: cursor to (0, 0), then the XY, Z and A home moves.
  void home();
  // Opens a new Zero Axis dialog; `showZeroAxis` (the desktop program's modal window) gets it.
  // Without one the dialog stays open in `zeroAxis` until it is closed.
  void openZeroAxis();

  JogPanel jog;
  MotionOptions options;
  LaserPathPlot path;
  std::unique_ptr<ZeroAxis> zeroAxis;
  // Set by a front end: runs the dialog modally and returns when it has closed.
  std::function<void(ZeroAxis&)> showZeroAxis;
  // Set by a front end: raises the options window after the model says it is shown.
  std::function<void()> optionsShown;

 private:
  ControlPanel& view_;
  size_t unitsHook_ = 0;
};

}  // namespace vorn
