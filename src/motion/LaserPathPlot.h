// LaserPathPlot - the "Laser Path " page: a 2D graph of the loaded program (drawn by the G-code
// preview), of the path the head has travelled and of its current position (fed by the status
// monitor), with a blue cursor the operator places and releases to send the head there. Around
// the graph: the program's bounding box, the X and Y scalers, and the switches that set the
// offsets the G-code interpreter subtracts.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "gcode/PathOffsets.h"

namespace vorn {

class MotionHost;
class JogPanel;

// The offsets this page's switches set and the G-code interpreter subtracts at every preview
// and run.
using gcode::PathOffsets;

// One plot's points, display units.
struct PlotSeries {
  std::vector<double> x, y;
  void clear() {
    x.clear();
    y.clear();
  }
  void append(double px, double py) {
    x.push_back(px);
    y.push_back(py);
  }
  size_t size() const { return x.size(); }
};

// The path the head travelled, as the plot draws it: a point at every status tick that finds the
// head moved. A day-long job would give a million points, more than a plot can show or draw
// quickly; once there are kMostPoints, every second point goes and from then on only every
// second new point is kept (then every fourth, and so on), so the trace keeps the job's shape in
// bounded memory. The head's position now is the plot's cursor.
class TravelledPath : public PlotSeries {
 public:
  static constexpr size_t kMostPoints = 100000;

  void add(double px, double py) {
    if (++sinceKept_ < stride_) return;
    sinceKept_ = 0;
    append(px, py);
    if (size() >= kMostPoints) thin();
  }
  void clear() {
    PlotSeries::clear();
    stride_ = 1;
    sinceKept_ = 0;
    ++generation_;
  }
  // Changes whenever points already there went (a clear or a thinning): a view that adds only
  // the new points redraws the whole trace then.
  unsigned generation() const { return generation_; }

 private:
  void thin() {
    const bool lastGoes = size() % 2 == 0;
    for (size_t i = 0; 2 * i < size(); ++i) {
      x[i] = x[2 * i];
      y[i] = y[2 * i];
    }
    x.resize((size() + 1) / 2);
    y.resize(x.size());
    // The next point kept is a whole new stride after the last one left.
    sinceKept_ = lastGoes ? stride_ : 0;
    stride_ *= 2;
    ++generation_;
  }

  size_t stride_ = 1;     // every how many points one is kept
  size_t sinceKept_ = 0;  // points that came since the last one kept
  unsigned generation_ = 0;
};

struct AxisRange {
  double minimum = 0, maximum = 0;
  bool operator==(const AxisRange&) const = default;
};

struct PlotPoint {
  double x = 0, y = 0;
  bool operator==(const PlotPoint&) const = default;
};

struct LaserPathModel {
  // Bounding box and Z range written by the preview, display units.
  double xMinimum = 0, xMaximum = 0, yMinimum = 0, yMaximum = 0;
  double offsetX = 0, offsetY = 0;  // "Offset from 0": the box's centre
  double zMin = 0, zMax = 0;
  double scalerX = 1.0, scalerY = 1.0;  // " Scaler ", 1.0 = 100 %; 0.001 to 100
  bool lockXYScale = false;             // "Lock XY scale"
  bool grid = false;                    // "Grid" ON / OFF
  bool removeOffsets = false;           // "Remove Offsets"
  bool centerXY = false;                // "Center XY"
  // "Curser": on = "Free" (cursor 2 drags anywhere, mode 0), off = "Locked" (it moves along
  // the plotted path, mode 1).
  bool curserFree = true;
  int cursorMode = 0;
  double cursorX = 0, cursorY = 0;  // "Move blue curser to jog", display units

  // The graph. Plot 1: the program's cuts, each its own path; plot 2: the travelled path;
  // plot 3: the program's rapid moves, each its own path of start and end.
  std::vector<PlotSeries> cutPaths;
  TravelledPath travelledPath;
  std::vector<PlotSeries> rapidPaths;
  PlotPoint cursor1;  // the head
  PlotPoint cursor2;  // the blue jog cursor
  // The range the graph shows. A view may zoom and pan away from it; it shows this range again
  // whenever axesRevision changes (a program loaded, a rescale, new axis lengths).
  AxisRange xAxis, yAxis;
  bool autoScale = false;  // true only while a rescale redraws the program
  // Bumped on every change of the plots, cursors or axes, so a view redraws only when needed;
  // programRevision only when the program's paths changed (they can hold 350,000 points).
  unsigned revision = 0;
  unsigned programRevision = 0;
  unsigned axesRevision = 0;
};

class LaserPathPlot {
 public:
  LaserPathPlot(MotionHost& host, JogPanel& jog);
  LaserPathPlot(const LaserPathPlot&) = delete;
  LaserPathPlot& operator=(const LaserPathPlot&) = delete;

  // Operator events.
  void setGrid(bool on);
  void setCenterXY(bool on);
  void setRemoveOffsets(bool on);
  void scalerChanged(double scalerX, double scalerY);
  void setLockXYScale(bool on) { model.lockXYScale = on; }
  void setCurserFree(bool on);
  // The graph's cursor moved (by the operator's drag); the index is not examined.
  void cursorChanged(int index, double x, double y, bool tracking);
  // Mouse released over the graph: the head goes to the cursor.
  void mouseReleased();
  // Mouse pressed on a plotted point: the head goes to that point.
  void pointPressed(double x, double y);

  // The status monitor's plot updates (display units).
  void plotAppend(double x, double y);
  void plotChart(double x, double y);
  void plotCursor(double x, double y);
  // The panel's Home button: the cursor edits and cursor 2 go to (0, 0).
  void cursorHome();

  // The motor configuration's axis lengths set the graph's ranges: maximum n, minimum n / -2.
  void setAxisRange(int axis, int minimum, int maximum);
  // Redraws the program with the axes scaling themselves, then keeps the range found.
  void rescale();
  // Empties the travelled path.
  void clearTravelledPath();
  // The preview's drawing: the cuts on plot 1 and the rapid moves on plot 3; the axes fit the
  // program (a program with no moves keeps them).
  void showProgram(std::vector<PlotSeries> cuts, std::vector<PlotSeries> rapids);
  // Empties plots 1, 2 and 3 (a new program is being read).
  void clearProgram();

  LaserPathModel model;
  PathOffsets offsets;
  // The G-code page's previewProgram: redraws plot 1 and 3 and the bounding box.
  std::function<void()> previewProgram;
  // Told whenever the offsets change, before the program is redrawn with them.
  std::function<void(const PathOffsets&)> offsetsChanged;

 private:
  void moveTo(float x, float y);
  // The axes to the extent of the plots given; false when they hold no point.
  bool fitAxes(bool withTravelledPath);
  void programChanged();

  MotionHost& host_;
  JogPanel& jog_;
};

}  // namespace vorn
