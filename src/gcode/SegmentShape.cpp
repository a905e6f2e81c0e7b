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

}  // namespace vorn::gcode
