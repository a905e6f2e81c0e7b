// The interpreter's arcs: the circle an arc line describes and the controller's "CR" text for it.
#include <cmath>

#include "core/Angles.h"
#include "core/Format.h"
#include "core/Units.h"
#include "gcode/GcodeInterpreter.h"

namespace vorn::gcode {

namespace {

constexpr double kHalfPiSingle = kSinglePi / 2;

double normalisedDegrees(double dy, double dx) {
  double a = std::atan2(dy, dx) * kDegreesPerRadian;
  if (a < 0) a += 360.0;
  if (a >= 360.0) a -= 360.0;
  return a;
}

}  // namespace

std::string arcText(int radiusCounts, double startDegrees, double travelDegrees) {
  auto angle = [](double degrees) {
    const double steps = std::round(degrees * 256.0);
    if (std::fmod(steps, 256.0) == 0) return vorn::format("%.0f", steps / 256.0 + 0.0);
    std::string text = vorn::format("%.4f", steps / 256.0);
    while (text.back() == '0') text.pop_back();
    return text;
  };
  return vorn::format("CR %d,", radiusCounts) + angle(startDegrees) + "," + angle(travelDegrees);
}

ArcPath GcodeInterpreter::arcPath(const GcodeWords& current, const GcodeWords& previous,
                                  bool counterClockwise) const {
  const double sx = previous.x, sy = previous.y;
  const double ex = current.x, ey = current.y;
  const double ci = current.i, cj = current.j;

  // The centre given by I and J, moved along the start radius so that start and end lie at
  // the same distance R from it: a program whose I and J are slightly off still gets one
  // circle through both points.
  const double cx = sx + ci, cy = sy + cj;
  const float rE = static_cast<float>(std::sqrt((ex - cx) * (ex - cx) + (ey - cy) * (ey - cy)));
  const double phi =
      rE > 0 ? std::atan2(cj, ci) + kHalfPiSingle : std::atan2(cj, ci) - kHalfPiSingle;
  const double rS = std::sqrt(ci * ci + cj * cj);
  const double R = (rS * rS + double(rE) * rE) / (2.0 * rE);
  const double D = rE - R;
  const double cx2 = cx + D * std::cos(phi), cy2 = cy + D * std::sin(phi);

  ArcPath arc;
  if (!(std::isfinite(R) && std::isfinite(cx2) && std::isfinite(cy2))) return arc;
  arc.defined = true;
  arc.cx = cx2;
  arc.cy = cy2;
  arc.radius = std::fabs(R);
  const double startDeg = normalisedDegrees(sy - cy2, sx - cx2);
  const double endDeg = normalisedDegrees(ey - cy2, ex - cx2);
  double travel;
  if (counterClockwise) {
    travel = startDeg <= endDeg ? endDeg - startDeg : endDeg + 360.0 - startDeg;
  } else {
    travel = startDeg >= endDeg ? -(startDeg - endDeg) : -(startDeg + 360.0 - endDeg);
  }
  // An arc that closes on itself (within the controller's 1/256 degree) is a full circle, in
  // the direction the program gives.
  if (arc.radius > 0 && std::fabs(travel) * 256.0 < 0.5) travel = counterClockwise ? 360.0 : -360.0;
  arc.startDegrees = startDeg;
  arc.travelDegrees = travel;
  return arc;
}

ArcCommand GcodeInterpreter::arcCommand(const GcodeWords& current, const GcodeWords& previous,
                                        bool counterClockwise) const {
  const InterpreterInputs in = host_.interpreterInputs();
  return arcCommand(current, previous, counterClockwise,
                    in.latheMode ? in.countsPerInchW : in.countsPerInchX);
}

ArcCommand GcodeInterpreter::arcCommand(const GcodeWords& current, const GcodeWords& previous,
                                        bool counterClockwise, double countsPerInch) const {
  const ArcPath path = arcPath(current, previous, counterClockwise);
  ArcCommand arc;
  arc.countsPerInch = static_cast<float>(countsPerInch);
  // An arc whose end point lies on its centre has no defined radius; it becomes "CR 0,0,0",
  // never a wild circle.
  if (path.defined) {
    arc.defined = true;
    const float radius = static_cast<float>(path.radius);
    arc.radiusCounts = truncCounts(toInches(radius) * countsPerInch);
    arc.startAngle = std::round(path.startDegrees * 256.0) / 256.0;
    if (arc.startAngle >= 360.0) arc.startAngle -= 360.0;
    arc.travelAngle = std::round(path.travelDegrees * 256.0) / 256.0;
    arc.startDegrees = truncCounts(path.startDegrees);
    arc.travelDegrees = truncCounts(path.travelDegrees);
  }
  arc.text = arcText(arc.radiusCounts, arc.startAngle, arc.travelAngle);
  return arc;
}

}  // namespace vorn::gcode
