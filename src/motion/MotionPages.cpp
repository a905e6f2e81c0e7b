#include "motion/MotionPages.h"

#include "app/MachineDocument.h"
#include "app/ControlPanel.h"

namespace vorn {

MotionPages::MotionPages(ControlPanel& view)
    : jog(view), options(view, jog), path(view, jog), view_(view) {
  jog.xyCaptionChanged = [this](const std::string& text) { options.model.rapidCaption = text; };
  options.model.rapidCaption = jog.model.xyCaption;
  options.model.rapidPercent = 100.0;

  PanelHooks& h = view.hooks;
  h.home = [this] { home(); };
  h.alignStep = [this](bool busy) { jog.alignStep(busy); };
  h.jogStep = [this](bool wMoving) { jog.jogStep(wMoving); };
  h.plotAppend = [this](double x, double y) { path.plotAppend(x, y); };
  h.plotChart = [this](double x, double y) { path.plotChart(x, y); };
  h.plotCursor = [this](double x, double y) { path.plotCursor(x, y); };
  unitsHook_ = h.unitsChanged.size();
  h.unitsChanged.push_back([this] {
    jog.rewriteCaptions();
    options.unitsChanged();
  });
  h.showOptions = [this] {
    options.show();
    if (optionsShown) optionsShown();
  };
  h.openZeroAxis = [this] { openZeroAxis(); };
  view.doc().motor.onGraphAxis = [this](int axis, int minimum, int maximum) {
    path.setAxisRange(axis, minimum, maximum);
  };
}

MotionPages::~MotionPages() {
  PanelHooks& h = view_.hooks;
  h.home = nullptr;
  h.alignStep = nullptr;
  h.jogStep = nullptr;
  h.plotAppend = h.plotChart = h.plotCursor = nullptr;
  h.showOptions = nullptr;
  h.openZeroAxis = nullptr;
  view_.doc().motor.onGraphAxis = nullptr;
  // Other pages' units hooks stay; ours no longer has a page to rewrite.
  if (unitsHook_ < h.unitsChanged.size()) h.unitsChanged[unitsHook_] = [] {};
}

void MotionPages::home() {
  path.cursorHome();
  jog.goToXYHome();
  jog.goHome(kAxisZ);
  jog.goHome(kAxisW);
}

void MotionPages::openZeroAxis() {
  zeroAxis = std::make_unique<ZeroAxis>(view_);
  if (showZeroAxis) {
    showZeroAxis(*zeroAxis);
    zeroAxis.reset();
  }
}

}  // namespace vorn
