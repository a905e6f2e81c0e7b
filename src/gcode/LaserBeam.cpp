/*
 * Turns the interpreter's modal laser state into a cut's beam: off unless the laser is on with
 * power above zero, otherwise power scaled onto the knob.
 */
#include "gcode/LaserBeam.h"

#include <algorithm>

namespace vorn::gcode {

LaserBeam beamOf(const GcodeModal& modal, const InterpreterInputs& inputs) {
  LaserBeam beam;
  if (!modal.laserOn || !(modal.power > 0)) return beam;
  beam.on = true;
  // With no positive maximum S, 1000 is used, so S500 gives half of kPowerKnobMaximum and S2000 is
  // clamped to it.
  const double maximum = inputs.maximumS > 0 ? inputs.maximumS : 1000;
  beam.watts = std::min(1.0, modal.power / maximum) * kPowerKnobMaximum;
  return beam;
}

}  // namespace vorn::gcode
