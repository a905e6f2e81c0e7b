// Graph3D - a three-dimensional line graph as plain data: separate paths (cuts drawn solid,
// rapid moves marked as such), three axes with ranges and ticks, a view direction, a zoom and
// pan, and a "Laser" cursor. Projection to the screen is here
// too, so the widget that draws it only paints what this computes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Rgb.h"

namespace vorn {

struct Point3 {
  double x = 0, y = 0, z = 0;
};

struct Axis3D {
  double minimum = -10, maximum = 10;
  double majorSpacing = 5, minorSpacing = 1;
  bool gridLines = true;
  bool ticks = true;
};

struct Cursor3D {
  std::string name = "Laser";
  Point3 position;
  Rgb planeColor{0, 0, 255};
  bool xyPlane = true, xzPlane = false, yzPlane = false;
  double transparency = 70;  // %
};

// One connected line of the graph. A rapid move is drawn apart from the cuts (dashed).
struct Path3 {
  std::vector<Point3> points;
  bool rapid = false;
};

// Where a point lands on a screen of the given size, and how far it is from the viewer.
struct ScreenPoint {
  double x = 0, y = 0, depth = 0;
};

class Graph3D {
 public:
  enum ViewMode { kXYPlane = 0, kXZPlane = 1, kYZPlane = 2, kUserDirection = 3 };

  // One curve through every point.
  void plot(std::vector<Point3> points) {
    paths_.clear();
    paths_.push_back({std::move(points), false});
    ++curveRevision_;
  }
  void plotPaths(std::vector<Path3> paths) {
    paths_ = std::move(paths);
    ++curveRevision_;
  }
  void clear() {
    paths_.clear();
    ++curveRevision_;
  }
  // Counts every change of the paths, so that a view redraws a long program only when it
  // changed.
  uint64_t curveRevision() const { return curveRevision_; }
  const std::vector<Path3>& paths() const { return paths_; }
  size_t pointCount() const;

  // Sets each axis's range to the data (a flat axis gets a unit range around its value) and
  // takes back zoom and pan.
  void autoscale();
  void setView(int mode, double latitudeDeg, double longitudeDeg);
  // Rotates the user view by a mouse drag (degrees) and switches to the user direction.
  void rotate(double dLatitude, double dLongitude);

  // Moves the picture by a drag of (dx, dy) pixels on a width x height screen.
  void pan(double dx, double dy, double width, double height);

  // Projects `p` onto a width x height screen: the axes' box fills the screen at zoom 1. X and
  // Y share one scale (the larger of their ranges), so a part keeps its proportions.
  ScreenPoint project(const Point3& p, double width, double height) const;

  std::array<Axis3D, 3> axes;
  Cursor3D cursor;
  int viewMode = kUserDirection;
  double latitude = 60;     // degrees above the XY plane
  double longitude = -290;  // degrees around Z
  double zoom = 1;
  double panX = 0, panY = 0;  // fractions of the screen's smaller side
  int mouseMode = 20;

 private:
  std::vector<Path3> paths_;
  uint64_t curveRevision_ = 0;
};

}  // namespace vorn
