#include "pathview/ToolpathPage.h"

#include <algorithm>
#include <cmath>

#include "core/Format.h"

namespace vorn {

ToolpathPage::ToolpathPage(std::function<std::array<double, 3>()> axisLengths)
    : axisLengths_(std::move(axisLengths)) {}

void ToolpathPage::open() {
  plotBufferMaximum = 10000;
  graph.mouseMode = 20;
  graph.cursor.name = "Laser";
  graph.cursor.planeColor = Rgb{0, 0, 255};
  graph.cursor.xyPlane = true;
  graph.cursor.xzPlane = false;
  std::vector<Point3> helix;
  helix.reserve(120);
  for (int k = 0; k < 120; ++k) {
    double t = k * 0.3333333333333333;
    helix.push_back({10 * std::cos(t), 10 * std::sin(t), static_cast<double>(k - 10)});
  }
  graph.plot(std::move(helix));
  graph.autoscale();
  transparency = graph.cursor.transparency;
  xyPlaneBox = graph.cursor.xyPlane;
  xzPlaneBox = graph.cursor.xzPlane;
  yzPlaneBox = graph.cursor.yzPlane;
  plotMotion = true;
  grids = true;
}

void ToolpathPage::plotProgram(std::vector<Path3> paths) {
  graph.plotPaths(std::move(paths));
  graph.autoscale();
}

void ToolpathPage::eraseSwitched(bool on) {
  erase = on;
  if (on) graph.clear();
}

void ToolpathPage::maxScaleClicked() {
  std::array<double, 3> lengths = axisLengths_ ? axisLengths_() : std::array<double, 3>{};
  for (int a = 0; a < 3; ++a) {
    double half = lengths[a] / 2;
    graph.axes[a].minimum = -half;
    graph.axes[a].maximum = half;
    if (a < 2 || half > 0) {
      graph.axes[a].majorSpacing = half * 0.5;
      graph.axes[a].minorSpacing = half * 0.1;
    }
  }
}

void ToolpathPage::gridsChecked(bool on) {
  grids = on;
  for (int a = 0; a < 2; ++a) {
    graph.axes[a].gridLines = on;
    graph.axes[a].ticks = on;
  }
}

void ToolpathPage::plotMouseChecked(bool on) {
  plotMouse = on;
  graph.mouseMode = on ? 1 : 20;
}

void ToolpathPage::viewDirection(int choice) {
  viewChoice = choice;
  switch (choice) {
    case 0: graph.setView(Graph3D::kXYPlane, 0, -270); break;
    case 1: graph.viewMode = Graph3D::kXZPlane; break;
    case 2: graph.viewMode = Graph3D::kYZPlane; break;
    default: graph.setView(Graph3D::kUserDirection, 60, -290); break;
  }
}

void ToolpathPage::positionEvent(double x, double y, double z) {
  xText = format("%3.1lf", x);
  yText = format("%3.1lf", y);
  zText = format("%3.1lf", z);
}

void ToolpathPage::zoomEvent(double zoom) { zoomText = format("%3.1lf", zoom); }

void ToolpathPage::viewAngleEvent(double latitude, double longitude) {
  latitudeText = format("%3.0lf", latitude);
  longitudeText = format("%3.0lf", longitude);
}

}  // namespace vorn
