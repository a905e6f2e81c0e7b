// ArcCentre - the centre of a G02/G03 line, found and checked before anything moves: from I and
// J (the end point must lie on the circle through the start point, within a tolerance), or from
// R (the circle of that radius through both points, the short way for a positive R and the long
// way for a negative one). All lengths in one unit; the tolerance comes in that unit too.
#pragma once

#include <string>

namespace vorn::gcode {

struct ArcCentreResult {
  bool ok = false;
  double i = 0, j = 0;  // the centre as offsets from the start point
  std::string problem;  // why there is none
};

// An arc is refused when its end point's distance from the centre differs from the start's by
// more than the larger of `absoluteTolerance` and 0.5 % of the start radius.
inline constexpr double kArcRadiusShare = 0.005;

ArcCentreResult centreFromOffsets(double sx, double sy, double ex, double ey, double i, double j,
                                  double absoluteTolerance);
ArcCentreResult centreFromRadius(double sx, double sy, double ex, double ey, double r,
                                 bool counterClockwise, double absoluteTolerance);

}  // namespace vorn::gcode
