// MotionPages - the manual-motion pages of one control panel: the jog page, the motion options
// window, the laser path page and the Zero Axis dialog when it is open. They reach the machine
// through a MotionHost answered by the panel; the panel reaches them as ManualMotionPages
// (Home, the alignment pattern's and the continuous jog's status ticks, the path plot, the
// units switch, "Options..." and the readouts' right press), attached while this object lives.
// The desktop program and the headless commands each make one after the session has started.
#pragma once

#include <functional>
#include <memory>

#include "app/PanelPages.h"
#include "motion/JogPanel.h"
#include "motion/LaserPathPlot.h"
#include "motion/MotionOptions.h"
#include "motion/PanelMotionHost.h"
#include "motion/ZeroAxis.h"

namespace vorn {

class ControlPanel;

class MotionPages final : public ManualMotionPages {
 public:
  explicit MotionPages(ControlPanel& panel);
  ~MotionPages() override;
  MotionPages(const MotionPages&) = delete;
  MotionPages& operator=(const MotionPages&) = delete;

  // What the panel drives.
  void home() override;
  void alignStep(bool busy) override { jog.alignStep(busy); }
  void jogStep(bool wMoving) override { jog.jogStep(wMoving); }
  void plotAppend(double x, double y) override { path.plotAppend(x, y); }
  void plotChart(double x, double y) override { path.plotChart(x, y); }
  void plotCursor(double x, double y) override { path.plotCursor(x, y); }
  void showOptions() override;
  // Opens a new Zero Axis dialog; `showZeroAxis` (the desktop program's modal window) gets it.
  // Without one the dialog stays open in `zeroAxis` until it is closed.
  void openZeroAxis() override;
  void unitsChanged() override;

  // The pages' view of the machine.
  MotionHost& host() { return host_; }

 private:
  // Declared before the pages: they are built on the host.
  ControlPanel& panel_;
  PanelMotionHost host_;

 public:
  JogPanel jog;
  MotionOptions options;
  LaserPathPlot path;
  std::unique_ptr<ZeroAxis> zeroAxis;
  // Set by a front end: runs the dialog modally and returns when it has closed.
  std::function<void(ZeroAxis&)> showZeroAxis;
  // Set by a front end: raises the options window after the model says it is shown.
  std::function<void()> optionsShown;
};

}  // namespace vorn
