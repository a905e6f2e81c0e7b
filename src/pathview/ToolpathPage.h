// ToolpathPage - the 3D path page's behaviour: shows the loaded program's path in 3-D (each cut
// its own line, rapid moves apart) with the "Laser" cursor, view directions, scaling, grids and the graph's read-outs.
// It sends nothing to the controller.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "pathview/Graph3D.h"

namespace vorn {

class ToolpathPage {
 public:
  // `axisLengths` gives the X, Y and Z axis lengths (in) for "Max Scale".
  explicit ToolpathPage(std::function<std::array<double, 3>()> axisLengths);

  // Page opening: the starting helix, the cursor set-up, the read-outs.
  void open();
  // Draws the program's paths (display units) and fits the axes to them.
  void plotProgram(std::vector<Path3> paths);

  void eraseSwitched(bool on);
  void autoscaleClicked() { graph.autoscale(); }
  void maxScaleClicked();
  void gridsChecked(bool on);
  void plotMouseChecked(bool on);
  void xyPlaneChecked(bool on) { graph.cursor.xyPlane = on; xyPlaneBox = on; }
  void xzPlaneChecked(bool on) { graph.cursor.xzPlane = on; xzPlaneBox = on; }
  void setPlaneColor(Rgb color) { graph.cursor.planeColor = color; }
  // "View Direction": 0 XY plane, 1 XZ plane, 2 YZ plane, 3 the user direction.
  void viewDirection(int choice);

  // The graph's events.
  void positionEvent(double x, double y, double z);
  void zoomEvent(double zoom);
  void viewAngleEvent(double latitude, double longitude);

  Graph3D graph;
  std::string xText = "0.0", yText = "0.0", zText = "0.0";
  std::string zoomText = "0.0";
  std::string latitudeText = "0.0", longitudeText = "0.0";
  double transparency = 0;
  bool xyPlaneBox = false, xzPlaneBox = false, yzPlaneBox = false;
  bool plotMouse = false;
  bool grids = false;
  bool plotMotion = false;  // nothing reads it
  double plotBufferMaximum = 0;
  bool erase = false;
  int viewChoice = 3;

 private:
  std::function<std::array<double, 3>()> axisLengths_;
};

}  // namespace vorn
