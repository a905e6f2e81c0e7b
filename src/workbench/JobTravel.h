// JobTravel - whether a whole job stays inside the machine's travel, checked before anything is
// sent: the box of every point a program moves through (after the path page's offsets, centring
// and scaling; arcs by their whole sweep) or that an engraving burns, against 0 to each axis's
// length on the motor page, in the coordinates of the position readouts.
#pragma once

#include <string>

#include "core/Outcome.h"
#include "gcode/GcodeInterpreter.h"
#include "gcode/GcodeProgram.h"
#include "gcode/PathOffsets.h"
#include "workbench/JobFrame.h"

namespace vorn {

struct MachineSettings;

// The box, inches, of the points `program` moves the machine to, read as the runner reads it
// from panel units `units` with `offsets`. Y is the A axis's in lathe mode. Empty when
// the program moves nowhere.
FrameBox programBox(const gcode::GcodeProgram& program, const gcode::InterpreterInputs& inputs,
                    const gcode::PathOffsets& offsets, Units units);

// The box, inches, an engraving of `picture` with the page's values sweeps when started with
// the machine at (x, y): each line the page's whole width in X, one Y step up per line.
FrameBox engravingSweepBox(const Picture& picture, const RasterPageModel& model,
                           double countsPerInchY, double x, double y);

// Done when `box` lies inside the travel (lathe: X only, A has no length); else failed with one
// line for the operator giving the job's box, the travel and what to do, in the panel's units.
Outcome checkJobTravel(const FrameBox& box, const MachineSettings& settings, Units units,
                       bool lathe);

}  // namespace vorn
