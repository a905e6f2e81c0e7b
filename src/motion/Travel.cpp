#include "motion/Travel.h"

#include "config/MachineSettings.h"
#include "core/Format.h"
#include "core/Units.h"

namespace vorn::motion {

Outcome checkTravel(int axis, double inches, const MachineSettings& s, Units units) {
  const float lengths[3] = {s.axisLengthX, s.axisLengthY, s.axisLengthZ};
  if (axis < 0 || axis > 2) return Outcome::done();
  static const char kName[3] = {'X', 'Y', 'Z'};
  double length = lengths[axis];
  if (inches >= 0.0 && inches <= length) return Outcome::done();
  const double scale = unitsPerInch(units);
  const char* unit = unitSymbol(units);
  bool below = !(inches >= 0.0);  // NaN counts as below
  return Outcome::failed(format(
      "%c target %.3f %s is outside the travel, %s its limit %.3f %s: nothing sent", kName[axis],
      inches * scale, unit, below ? "below" : "beyond", below ? 0.0 : length * scale, unit));
}

}  // namespace vorn::motion
