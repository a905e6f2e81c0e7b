#include "gcode/SegmentShape.h"

#include <algorithm>
#include <cmath>

#include "core/Angles.h"

namespace vorn::gcode {

double shareAlong(const SegmentShape& shape, double px, double py) {
  if (!shape.arc) {
    const double dx = shape.ex - shape.sx, dy = shape.ey - shape.sy;
    const double length2 = dx * dx + dy * dy;
    if (!(length2 > 0)) return 1.0;
    return std::clamp(((px - shape.sx) * dx + (py - shape.sy) * dy) / length2, 0.0, 1.0);
  }
  const double total = std::fabs(shape.travelDegrees);
  if (!(total > 0)) return 1.0;
  const double here = std::atan2(py - shape.cy, px - shape.cx) * 180.0 / kPi;
  double swept = shape.travelDegrees > 0 ? here - shape.startDegrees : shape.startDegrees - here;
  swept = std::fmod(swept, 360.0);
  if (swept < 0) swept += 360.0;
  // Just short of its start the machine has not gone round yet; past the end it has finished.
  if (swept > total) swept = (360.0 - swept) < (swept - total) ? 0.0 : total;
  return swept / total;
}

double distanceFrom(const SegmentShape& shape, double px, double py) {
  if (!shape.arc) {
    const double t = shareAlong(shape, px, py);
    const double fx = shape.sx + (shape.ex - shape.sx) * t;
    const double fy = shape.sy + (shape.ey - shape.sy) * t;
    return std::hypot(px - fx, py - fy);
  }
  // Off the swept part of the circle, the nearer end is the nearest point.
  const double t = shareAlong(shape, px, py);
  const double radius = std::hypot(shape.sx - shape.cx, shape.sy - shape.cy);
  const double degrees = shape.startDegrees + t * shape.travelDegrees;
  const double fx = shape.cx + radius * std::cos(degrees * M_PI / 180.0);
  const double fy = shape.cy + radius * std::sin(degrees * M_PI / 180.0);
  return std::hypot(px - fx, py - fy);
}

bool closedShape(const SegmentShape& shape) {
  return shape.arc && std::fabs(shape.travelDegrees) >= 360.0 - 1e-9;
}

}  // namespace vorn::gcode
