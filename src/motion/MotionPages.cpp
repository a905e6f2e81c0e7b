#include "motion/MotionPages.h"

#include "app/ControlPanel.h"
#include "config/MotorPage.h"

namespace vorn {

MotionPages::MotionPages(ControlPanel& panel)
    : panel_(panel), host_(panel), jog(host_), options(host_, jog), path(host_, jog) {
  jog.xyCaptionChanged = [this](const std::string& text) { options.model.rapidCaption = text; };
  options.model.rapidCaption = jog.model.xyCaption;
  options.model.rapidPercent = 100.0;
  host_.onAxisRange([this](int axis, int minimum, int maximum) {
    path.setAxisRange(axis, minimum, maximum);
  });
  panel_.attach(*this);
}

MotionPages::~MotionPages() { panel_.detach(*this); }

void MotionPages::home() {
  path.cursorHome();
  jog.goToXYHome();
  jog.goHome(kAxisZ);
  jog.goHome(kAxisW);
}

void MotionPages::showOptions() {
  options.show();
  if (optionsShown) optionsShown();
}

void MotionPages::openZeroAxis() {
  zeroAxis = std::make_unique<ZeroAxis>(host_);
  if (showZeroAxis) {
    showZeroAxis(*zeroAxis);
    zeroAxis.reset();
  }
}

void MotionPages::unitsChanged() {
  jog.rewriteCaptions();
  options.unitsChanged();
}

}  // namespace vorn
