/*
 * Finds the box a job covers in machine inches and checks it against the machine's travel.
 * programBox reads the program line by line through a standalone interpreter, adding each move's
 * end and, for arcs, the points where the arc crosses the axis directions. engravingSweepBox gives
 * the whole area an engraving sweeps. checkJobTravel accepts a box inside the travel and otherwise
 * explains, in the panel's units, where the job reaches.
 */
#include "workbench/JobTravel.h"

#include <cmath>

#include "core/Angles.h"
#include "config/MachineSettings.h"
#include "core/Format.h"
#include "core/Units.h"
#include "raster/RasterEngraver.h"

namespace vorn {

namespace {

// Adds the points where an arc's sweep crosses the axes' directions: an arc's bulge can leave
// the travel although both its ends lie inside. The centre is the start plus I and J, as the
// interpreter leaves them (an R arc's centre included); display units in, inches out.
void addArc(FrameBox& box, double sx, double sy, double ex, double ey, double i, double j,
            bool counterClockwise, double inchesPerUnit) {
  // A zero, negative or non-finite radius adds nothing.
  const double cx = sx + i, cy = sy + j, r = std::hypot(i, j);
  if (!(r > 0) || !std::isfinite(r)) return;
  constexpr double kTwoPi = 2 * kPi;
  const double a0 = std::atan2(sy - cy, sx - cx);
  // Ends that coincide give a full turn of 2 pi. For a clockwise arc the sweep turns negative: a
  // quarter turn counter-clockwise becomes minus three quarters, and a full turn stays a full
  // turn.
  double sweep = std::atan2(ey - cy, ex - cx) - a0;  // counter-clockwise, in (0, 2 pi]
  while (sweep <= 1e-12) sweep += kTwoPi;
  while (sweep > kTwoPi) sweep -= kTwoPi;
  if (!counterClockwise) sweep = sweep >= kTwoPi - 1e-12 ? -kTwoPi : sweep - kTwoPi;
  // Quarters from -8 to 8 cover angles from -4 pi to 4 pi, enough for any start angle plus a sweep
  // of up to a full turn either way. With start angle 0 and a quarter turn counter-clockwise,
  // quarters 0 and 1 add the points at 0 and 90 degrees.
  for (int quarter = -8; quarter <= 8; ++quarter) {
    const double angle = quarter * kTwoPi / 4;
    const double swept = angle - a0;
    const bool inside = sweep > 0 ? (swept >= 0 && swept <= sweep) : (swept <= 0 && swept >= sweep);
    if (inside) box.add((cx + r * std::cos(angle)) * inchesPerUnit, (cy + r * std::sin(angle)) * inchesPerUnit);
  }
}

}  // namespace

FrameBox programBox(const gcode::GcodeProgram& program, const gcode::InterpreterInputs& inputs,
                    const gcode::PathOffsets& offsets, Units units) {
  gcode::StandaloneInterpreterHost host;
  host.inputs = inputs;
  host.panelUnits = units;
  gcode::GcodeInterpreter interpreter(host);
  interpreter.offsets() = offsets;
  gcode::GcodeWords words, previous;
  gcode::GcodeModal modal;
  FrameBox box;
  for (size_t index = 0; index < program.size(); ++index) {
    interpreter.parseLine(program.line(index), words, modal, true);
    // Units are read again each line, since the program may change them.
    const double inchesPerUnit = vorn::inchesPerUnit(host.panelUnits);
    const bool moved = words.x != previous.x || words.y != previous.y;
    // Program-mark motion adds nothing; any other line naming X or Y adds its end point.
    if ((words.xSeen || words.ySeen) && modal.motionMode != gcode::MotionMode::ProgramMark) {
      box.add(words.x * inchesPerUnit, words.y * inchesPerUnit);
      const bool arc = modal.motionMode == gcode::MotionMode::ArcClockwise ||
                       modal.motionMode == gcode::MotionMode::ArcCounterClockwise;
      if (arc && (moved || words.iSeen || words.jSeen)) {
        addArc(box, previous.x, previous.y, words.x, words.y, words.i, words.j,
               modal.motionMode == gcode::MotionMode::ArcCounterClockwise, inchesPerUnit);
      }
    }
    previous = words;
  }
  return box;
}

// The box spans the whole sweep width from the start point and lastRow + 1 Y steps up, the step
// taken from the page's resolution and cut to whole counts.
FrameBox engravingSweepBox(const Picture& picture, const RasterPageModel& model,
                           double countsPerInchY, double x, double y) {
  FrameBox box;
  if (!picture.isValid()) return box;
  const RasterJob job = RasterEngraver::plan(picture, model);
  const double yStep = std::trunc(static_cast<float>(countsPerInchY) /
                                  static_cast<float>(static_cast<int>(model.resolution))) /
                       countsPerInchY;
  box.add(x, y);
  box.add(x + job.sweepInches, y + (job.lastRow + 1) * yStep);
  return box;
}

Outcome checkJobTravel(const FrameBox& box, const MachineSettings& s, Units units, bool lathe) {
  // An empty box always passes.
  if (box.empty) return Outcome::done();
  const bool xInside = box.xMin >= 0 && box.xMax <= s.axisLengthX;
  // In lathe mode the second axis is rotary, so only X is checked.
  const bool yInside = lathe || (box.yMin >= 0 && box.yMax <= s.axisLengthY);
  if (xInside && yInside) return Outcome::done();
  // The message converts inches to the panel's units, so the limits read as the operator sees
  // them.
  const double scale = unitsPerInch(units);
  const char* unit = unitSymbol(units);
  std::string text;
  if (lathe) {
    text = format("the job reaches X %.3f to %.3f %s, outside the travel X 0 to %.3f %s",
                  box.xMin * scale, box.xMax * scale, unit, s.axisLengthX * scale, unit);
  } else {
    text = format(
        "the job reaches X %.3f to %.3f, Y %.3f to %.3f %s, outside the travel X 0 to %.3f, "
        "Y 0 to %.3f %s",
        box.xMin * scale, box.xMax * scale, box.yMin * scale, box.yMax * scale, unit,
        s.axisLengthX * scale, s.axisLengthY * scale, unit);
  }
  return Outcome::failed(
      text +
      ": move the zero (Zero Axis) or place the drawing inside the travel when converting it");
}

}  // namespace vorn
