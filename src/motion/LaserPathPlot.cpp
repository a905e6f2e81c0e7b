/*
 * Keeps the Laser Path page's plot model: program paths, travelled path, cursors and axis ranges.
 * It turns cursor releases and point clicks into absolute XY moves through the jog panel's checks
 * and speed set-up. Each change bumps revision so a view knows to redraw. Program and axis changes
 * also bump programRevision and axesRevision. The offset switches write PathOffsets, notify
 * offsetsChanged, then rescale, so the redrawn program uses the new offsets.
 */
#include "motion/LaserPathPlot.h"

#include <algorithm>
#include <limits>

#include "config/MachineSettings.h"
#include "config/MotorPage.h"
#include "core/Format.h"
#include "motion/JogPanel.h"
#include "motion/MotionCounts.h"
#include "motion/MotionHost.h"

namespace vorn {


LaserPathPlot::LaserPathPlot(MotionHost& host, JogPanel& jog) : host_(host), jog_(jog) {
  const MachineSettings& s = host_.settings();
  // Example: an axis length of 24 gives a range of -12 to 24. Integer division truncates toward
  // zero, so 25 gives -12.
  int x = static_cast<int>(s.axisLengthX), y = static_cast<int>(s.axisLengthY);
  setAxisRange(kAxisX, x / -2, x);
  setAxisRange(kAxisY, y / -2, y);
  model.cursorMode = model.curserFree ? 0 : 1;
}

void LaserPathPlot::setGrid(bool on) {
  model.grid = on;
  ++model.revision;
}

// Switching off zeroes the offsets rather than restoring earlier ones; the listener hears before
// rescale redraws.
void LaserPathPlot::setCenterXY(bool on) {
  model.centerXY = on;
  offsets.centreOffsetX = on ? static_cast<float>(model.offsetX) : 0.0f;
  offsets.centreOffsetY = on ? static_cast<float>(model.offsetY) : 0.0f;
  if (offsetsChanged) offsetsChanged(offsets);
  rescale();
}

void LaserPathPlot::setRemoveOffsets(bool on) {
  model.removeOffsets = on;
  offsets.minimumOffsetX = on ? static_cast<float>(model.xMinimum) : 0.0f;
  offsets.minimumOffsetY = on ? static_cast<float>(model.yMinimum) : 0.0f;
  if (offsetsChanged) offsetsChanged(offsets);
  rescale();
}

// Out-of-range scalers are clamped to 0.001 and 100. The program is redrawn only while the XY
// scale is locked.
void LaserPathPlot::scalerChanged(double scalerX, double scalerY) {
  model.scalerX = std::clamp(scalerX, 0.001, 100.0);
  model.scalerY = std::clamp(scalerY, 0.001, 100.0);
  if (model.lockXYScale && previewProgram) previewProgram();
}

void LaserPathPlot::setCurserFree(bool on) {
  model.curserFree = on;
  model.cursorMode = on ? 0 : 1;
  ++model.revision;
}

void LaserPathPlot::cursorChanged(int, double x, double y, bool) {
  model.cursorX = static_cast<float>(x);
  model.cursorY = static_cast<float>(y);
  model.cursor2 = {x, y};
  ++model.revision;
}

// Targets arrive in display units and become absolute counts. Example: 2 in at 4000 counts per
// inch gives PA 8000.
void LaserPathPlot::moveTo(float x, float y) {
  const MachineSettings& s = host_.settings();
  double xInches = host_.fromDisplay(x), yInches = host_.fromDisplay(y);
  // One click on the plot must never send the head off the table.
  if (jog_.refused() || jog_.outsideTravel(kAxisX, xInches) ||
      jog_.outsideTravel(kAxisY, yInches)) {
    return;
  }
  jog_.speedSetUp();
  host_.sendCommand(format("PA %d,%d;BGXY",
                           truncCounts(xInches * static_cast<double>(s.countsPerInchX)),
                           truncCounts(yInches * static_cast<double>(s.countsPerInchY))));
}

void LaserPathPlot::mouseReleased() {
  moveTo(static_cast<float>(model.cursorX), static_cast<float>(model.cursorY));
}

void LaserPathPlot::pointPressed(double x, double y) {
  moveTo(static_cast<float>(x), static_cast<float>(y));
}

void LaserPathPlot::plotAppend(double x, double y) {
  model.travelledPath.add(x, y);
  ++model.revision;
}

void LaserPathPlot::plotChart(double x, double y) {
  model.travelledPath.add(x, y);
  ++model.revision;
}

void LaserPathPlot::plotCursor(double x, double y) {
  model.cursor1 = {x, y};
  ++model.revision;
}

void LaserPathPlot::cursorHome() {
  model.cursorX = 0;
  model.cursorY = 0;
  model.cursor2 = {0, 0};
  ++model.revision;
}

void LaserPathPlot::setAxisRange(int axis, int minimum, int maximum) {
  AxisRange range{static_cast<double>(minimum), static_cast<double>(maximum)};
  if (axis == kAxisX) model.xAxis = range;
  if (axis == kAxisY) model.yAxis = range;
  ++model.axesRevision;
  ++model.revision;
}

// With no points the minimum stays at infinity, above the maximum, so the function returns false.
// Example: every x equal to 3 gives an X range of 2 to 4.
bool LaserPathPlot::fitAxes(bool withTravelledPath) {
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
  if (withTravelledPath) take(model.travelledPath);
  if (xMin > xMax) return false;  // nothing plotted: the axes keep their range
  // A single point or a straight line still gets an axis with some extent.
  if (xMin == xMax) xMin -= 1, xMax += 1;
  if (yMin == yMax) yMin -= 1, yMax += 1;
  model.xAxis = {xMin, xMax};
  model.yAxis = {yMin, yMax};
  ++model.axesRevision;
  return true;
}

// autoScale is true only during previewProgram, which is expected to redraw through showProgram.
// The axes are then fitted again to include the travelled path.
void LaserPathPlot::rescale() {
  model.autoScale = true;
  if (previewProgram) previewProgram();
  fitAxes(true);
  model.autoScale = false;
  ++model.revision;
}

void LaserPathPlot::showProgram(std::vector<PlotSeries> cuts, std::vector<PlotSeries> rapids) {
  model.cutPaths = std::move(cuts);
  model.rapidPaths = std::move(rapids);
  fitAxes(false);
  programChanged();
}

// A new program also drops the travelled path, unlike clearTravelledPath, which leaves the program
// plots.
void LaserPathPlot::clearProgram() {
  model.cutPaths.clear();
  model.rapidPaths.clear();
  model.travelledPath.clear();
  programChanged();
}

void LaserPathPlot::programChanged() {
  ++model.programRevision;
  ++model.revision;
}

void LaserPathPlot::clearTravelledPath() {
  model.travelledPath.clear();
  ++model.revision;
}

}  // namespace vorn
