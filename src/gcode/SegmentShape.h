// SegmentShape - the path of one vector segment in program units (a straight cut, or an arc
// round a centre), kept while the segment waits in or runs from the controller's buffer so that
// progress can follow the machine along it instead of jumping from line end to line end.
#pragma once

namespace vorn::gcode {

struct SegmentShape {
  double sx = 0, sy = 0;  // start
  double ex = 0, ey = 0;  // end
  bool arc = false;
  double cx = 0, cy = 0;     // arc centre
  double startDegrees = 0;   // arc start angle seen from the centre
  double travelDegrees = 0;  // positive counter-clockwise
};

// How far along `shape` the point (px, py) lies, 0 at its start to 1 at its end: the foot of
// the point on a straight cut, the angle swept so far on an arc.
double shareAlong(const SegmentShape& shape, double px, double py);
// How far the point (px, py) lies from the path of `shape`, program units.
double distanceFrom(const SegmentShape& shape, double px, double py);
// Whether the segment ends where it starts (a full circle).
bool closedShape(const SegmentShape& shape);

}  // namespace vorn::gcode
