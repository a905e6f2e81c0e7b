#include "motion/CKavoCorp.h"

#include <algorithm>
#include <limits>

#include "app/VornDoc.h"
#include "app/VornView.h"
#include "config/MotorConfig.h"
#include "core/Format.h"
#include "motion/CJog1.h"
#include "motion/MotionCounts.h"

namespace vorn {

using motion::truncCounts;

CKavoCorp::CKavoCorp(CVornView& view, CJog1& jog) : view_(view), jog_(jog) {
  const MachineSettings& s = view_.doc().settings();
  int x = static_cast<int>(s.axisLengthX), y = static_cast<int>(s.axisLengthY);
  setAxisRange(kAxisX, x / -2, x);
  setAxisRange(kAxisY, y / -2, y);
  model.cursorMode = model.curserFree ? 0 : 1;
}

void CKavoCorp::setGrid(bool on) {
  model.grid = on;
  ++model.revision;
}

void CKavoCorp::setCenterXY(bool on) {
  model.centerXY = on;
  offsets.centreOffsetX = on ? static_cast<float>(model.offsetX) : 0.0f;
  offsets.centreOffsetY = on ? static_cast<float>(model.offsetY) : 0.0f;
  if (offsetsChanged) offsetsChanged(offsets);
  rescale();
}

void CKavoCorp::setRemoveOffsets(bool on) {
  model.removeOffsets = on;
  offsets.minimumOffsetX = on ? static_cast<float>(model.xMinimum) : 0.0f;
  offsets.minimumOffsetY = on ? static_cast<float>(model.yMinimum) : 0.0f;
  if (offsetsChanged) offsetsChanged(offsets);
  rescale();
}

void CKavoCorp::scalerChanged(double scalerX, double scalerY) {
  model.scalerX = std::clamp(scalerX, 0.001, 100.0);
  model.scalerY = std::clamp(scalerY, 0.001, 100.0);
  if (model.lockXYScale && previewProgram) previewProgram();
}

void CKavoCorp::setCurserFree(bool on) {
  model.curserFree = on;
  model.cursorMode = on ? 0 : 1;
  ++model.revision;
}

void CKavoCorp::cursorChanged(int, double x, double y, bool) {
  model.cursorX = static_cast<float>(x);
  model.cursorY = static_cast<float>(y);
  model.cursor2 = {x, y};
  ++model.revision;
}

void CKavoCorp::moveTo(float x, float y) {
  const MachineSettings& s = view_.doc().settings();
  double xInches = view_.fromDisplay(x), yInches = view_.fromDisplay(y);
  // One click on the plot must never send the head off the table.
  if (jog_.heldByEStop() || jog_.outsideTravel(kAxisX, xInches) ||
      jog_.outsideTravel(kAxisY, yInches)) {
    return;
  }
  jog_.speedSetUp();
  view_.SendCommand(format("PA %d,%d;BGXY",
                           truncCounts(xInches * static_cast<double>(s.countsPerInchX)),
                           truncCounts(yInches * static_cast<double>(s.countsPerInchY))));
}

void CKavoCorp::mouseReleased() {
  moveTo(static_cast<float>(model.cursorX), static_cast<float>(model.cursorY));
}

void CKavoCorp::pointPressed(double x, double y) {
  moveTo(static_cast<float>(x), static_cast<float>(y));
}

void CKavoCorp::plotAppend(double x, double y) {
  model.plot2.append(x, y);
  ++model.revision;
}

void CKavoCorp::plotChart(double x, double y) {
  model.plot2.append(x, y);
  ++model.revision;
}

void CKavoCorp::plotCursor(double x, double y) {
  model.cursor1 = {x, y};
  ++model.revision;
}

void CKavoCorp::cursorHome() {
  model.cursorX = 0;
  model.cursorY = 0;
  model.cursor2 = {0, 0};
  ++model.revision;
}

void CKavoCorp::setAxisRange(int axis, int minimum, int maximum) {
  AxisRange range{static_cast<double>(minimum), static_cast<double>(maximum)};
  if (axis == kAxisX) model.xAxis = range;
  if (axis == kAxisY) model.yAxis = range;
  ++model.axesRevision;
  ++model.revision;
}

bool CKavoCorp::fitAxes(bool withTravelledPath) {
  double inf = std::numeric_limits<double>::infinity();
  double xMin = inf, xMax = -inf, yMin = inf, yMax = -inf;
  auto take = [&](const PlotSeries& plot) {
    for (size_t i = 0; i < plot.size(); ++i) {
      xMin = std::min(xMin, plot.x[i]);
      xMax = std::max(xMax, plot.x[i]);
      yMin = std::min(yMin, plot.y[i]);
      yMax = std::max(yMax, plot.y[i]);
    }
  };
  for (const auto* paths : {&model.cutPaths, &model.rapidPaths}) {
    for (const PlotSeries& path : *paths) take(path);
  }
  if (withTravelledPath) take(model.plot2);
  if (xMin > xMax) return false;  // nothing plotted: the axes keep their range
  // A single point or a straight line still gets an axis with some extent.
  if (xMin == xMax) xMin -= 1, xMax += 1;
  if (yMin == yMax) yMin -= 1, yMax += 1;
  model.xAxis = {xMin, xMax};
  model.yAxis = {yMin, yMax};
  ++model.axesRevision;
  return true;
}

void CKavoCorp::rescale() {
  model.autoScale = true;
  if (previewProgram) previewProgram();
  fitAxes(true);
  model.autoScale = false;
  ++model.revision;
}

void CKavoCorp::showProgram(std::vector<PlotSeries> cuts, std::vector<PlotSeries> rapids) {
  model.cutPaths = std::move(cuts);
  model.rapidPaths = std::move(rapids);
  fitAxes(false);
  programChanged();
}

void CKavoCorp::clearProgram() {
  model.cutPaths.clear();
  model.rapidPaths.clear();
  model.plot2.clear();
  programChanged();
}

void CKavoCorp::programChanged() {
  ++model.programRevision;
  ++model.revision;
}

void CKavoCorp::clearTravelledPath() {
  model.plot2.clear();
  ++model.revision;
}

}  // namespace vorn
