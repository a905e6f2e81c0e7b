#include "gcode/ArcCentre.h"

#include <cmath>

#include "core/Format.h"

namespace vorn::gcode {

ArcCentreResult centreFromOffsets(double sx, double sy, double ex, double ey, double i, double j,
                                  double absoluteTolerance) {
  ArcCentreResult result;
  const double startRadius = std::hypot(i, j);
  if (!(startRadius > 0)) {
    result.problem = "the arc's centre (I, J) lies on its start point";
    return result;
  }
  const double endRadius = std::hypot(ex - (sx + i), ey - (sy + j));
  const double tolerance = std::max(absoluteTolerance, kArcRadiusShare * startRadius);
  if (!(std::fabs(endRadius - startRadius) <= tolerance)) {
    result.problem = vorn::format(
        "the arc's end point lies %.4g off its circle (radius %.4g from I and J, %.4g to the end)",
        std::fabs(endRadius - startRadius), startRadius, endRadius);
    return result;
  }
  result.ok = true;
  result.i = i;
  result.j = j;
  return result;
}

ArcCentreResult centreFromRadius(double sx, double sy, double ex, double ey, double r,
                                 bool counterClockwise, double absoluteTolerance) {
  ArcCentreResult result;
  const double dx = ex - sx, dy = ey - sy;
  const double chord = std::hypot(dx, dy);
  if (!(chord > 0)) {
    result.problem = "an R arc needs an end point apart from its start";
    return result;
  }
  const double radius = std::fabs(r);
  const double half = chord / 2;
  double rise = 0;
  if (radius >= half) {
    rise = std::sqrt(radius * radius - half * half);
  } else if (half - radius > std::max(absoluteTolerance, kArcRadiusShare * radius)) {
    result.problem = vorn::format("R%.4g cannot reach the end point %.4g away", r, chord);
    return result;
  }
  // The centre lies on the chord's perpendicular bisector: to the left of the chord for a
  // short counter-clockwise arc, to the right for a short clockwise one; a negative R takes
  // the long way, with the centre on the other side.
  double side = counterClockwise ? 1.0 : -1.0;
  if (r < 0) side = -side;
  const double cx = sx + dx / 2 - side * rise * dy / chord;
  const double cy = sy + dy / 2 + side * rise * dx / chord;
  result.ok = true;
  result.i = cx - sx;
  result.j = cy - sy;
  return result;
}

}  // namespace vorn::gcode
