// Travel - where a hand move may send the machine: from 0 to each axis's length on the motor
// page (X, Y, Z). The A axis turns and has no length, so nothing limits it here.
#pragma once

#include <string>

#include "core/Outcome.h"
#include "core/Units.h"

namespace vorn {

struct MachineSettings;

namespace motion {

// Done when the target `inches` of `axis` (0 = X ... 3 = A) lies within the travel; else failed
// with the message for the operator, naming the axis and the limit, in display units.
Outcome checkTravel(int axis, double inches, const MachineSettings& settings, Units units);

}  // namespace motion
}  // namespace vorn
