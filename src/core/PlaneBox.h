// PlaneBox - the smallest upright box round points in the plane (a drawing's cuts, a job's
// extent), grown a point or a box at a time. Units are the caller's.
#pragma once

#include <algorithm>

namespace vorn {

struct PlaneBox {
  bool empty = true;
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;

  void add(double x, double y) {
    if (empty) {
      xMin = xMax = x;
      yMin = yMax = y;
      empty = false;
      return;
    }
    xMin = std::min(xMin, x);
    xMax = std::max(xMax, x);
    yMin = std::min(yMin, y);
    yMax = std::max(yMax, y);
  }
  void add(const PlaneBox& other) {
    if (other.empty) return;
    add(other.xMin, other.yMin);
    add(other.xMax, other.yMax);
  }
};

}  // namespace vorn
