// RunAxes - the plane a run cuts in, decided once from the lathe mode: X and Y with the "S"
// coordinate system, or X and the A axis (the controller's W) with "T" on a lathe, where the
// program's Y drives A.
#pragma once

#include "gcode/GcodeInterpreter.h"
#include "gcode/RunnerHost.h"

namespace vorn::gcode {

// Where the program's point is, display units; `y` is the plane's second axis (A on a lathe).
struct ProgramPoint {
  float x = 0, y = 0, z = 0, w = 0;
};

struct RunAxes {
  bool lathe = false;

  static RunAxes of(const InterpreterInputs& in) { return RunAxes{in.latheMode}; }

  // The plane's second coordinate of words, a program point or the readouts.
  float second(const GcodeWords& w) const { return lathe ? w.w : w.y; }
  float second(const ProgramPoint& p) const { return lathe ? p.w : p.y; }
  double second(const PositionReadouts& p) const { return lathe ? p.a : p.y; }
  double secondCountsPerInch(const RunnerMachine& m) const {
    return lathe ? m.countsPerInchW : m.countsPerInchY;
  }
  // The travel the program is checked against on the second axis: A has no length setting.
  double secondTravel(const RunnerMachine& m) const { return lathe ? 0.0 : m.axisLengthY; }

  // A line's words as read: on a lathe the Y word drives A.
  void takeWords(GcodeWords& w) const {
    if (lathe) w.w = w.y;
  }
  // The program point the words leave.
  ProgramPoint pointOf(const GcodeWords& w) const {
    ProgramPoint p{w.x, w.y, w.z, w.w};
    if (lathe) p.y = w.w;
    return p;
  }
};

}  // namespace vorn::gcode
