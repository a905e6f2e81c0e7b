// LaserBeam - what the standard dialect asks of the laser for a cut: on after M3/M4 with an S
// above zero, off after M5 or at S0, and its power, S scaled from 0 … maximum S onto the power
// knob's range. A vector sequence runs with one beam; a cut that asks for another begins a new
// sequence, so every S and every switch applies from its own segment.
#pragma once

#include "gcode/GcodeInterpreter.h"

namespace vorn::gcode {

struct LaserBeam {
  bool on = false;
  double watts = 0;
  bool operator==(const LaserBeam& other) const { return on == other.on && watts == other.watts; }
  bool operator!=(const LaserBeam& other) const { return !(*this == other); }
};

LaserBeam beamOf(const GcodeModal& modal, const InterpreterInputs& inputs);

}  // namespace vorn::gcode
