// RunOptions - the operator's run options (lathe mode, Z inhibit, laser hold-off, E-stop on
// servo faults, laser qualification). Read by the runner, the interpreter, the laser gating and
// the status monitor; never saved: every start begins with these defaults.
#pragma once

#include <string>

#include "core/Units.h"

namespace vorn {

struct RunOptions {
  bool useM04ForOn = true;
  bool useM05ForOff = false;
  bool xJogging = false;  // disabled on the page
  bool yJogging = false;  // disabled on the page
  bool zLessThan = true;           // "G-code Z value less than:"
  double zThreshold = 0.001;       // display units
  double currentZ = 1.0;           // display units
  double laserHoldoffMs = 0;       // ms
  bool inhibitZ = true;            // "Inhibit Z motion by Gcode command"
  bool latheMode = false;
  bool generateEStop = false;      // "Generate E-Stop event"
  std::string unitLabel = "inches";

  // The Z threshold in inches, whatever the display units.
  double zThresholdInches(Units units) const { return displayToInches(zThreshold, units); }
  // Shows the Z of the last G-code Z change, in display units.
  void showGcodeZ(double zInches, Units units) { currentZ = inchesToDisplay(zInches, units); }
  // Converts the two length displays and the unit label when the panel changes units.
  void applyUnits(Units units) {
    if (units == Units::Millimetres) {
      zThreshold = inchesToMm(zThreshold);
      currentZ = inchesToMm(currentZ);
      unitLabel = "mm";
    } else if (units == Units::Inches) {
      zThreshold = mmToInches(zThreshold);
      currentZ = mmToInches(currentZ);
      unitLabel = "inches";
    }
  }
};

}  // namespace vorn
