// ProgramRun - a G-code program run to its end on a headless run's heartbeat, as the Run
// button runs it: the panel and page values that change what goes to the machine and how fast
// (JobTiming), the opening of the program with them, and the tick loop with its pauses. The
// command line's "run", the time estimate and the end-to-end tests share it, so an estimate is
// the very run that the machine would make.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "config/RunOptions.h"
#include "core/Outcome.h"
#include "gcode/GcodeInterpreter.h"
#include "workbench/HeadlessRun.h"

namespace vorn {

// Everything on the panel and the pages, besides the machine settings, that changes the time a
// job takes: units, the constraints page, the XY velocity and its switches, the laser lead,
// the arm switch (the lead and hold-off waits happen only when armed), the jog page's speed
// slides (rapids and returns go at them) and the path page's scaling.
struct JobTiming {
  Units units = Units::Inches;
  RunOptions constraints;
  double xyVelocity = 0;  // in/s, the panel's slide; 0 or less: the motor page's cutting maximum
  bool gcodeSetsXYVelocity = false;
  bool gcodeSetsPower = false;
  double laserTurnOnMs = 0;  // ms
  bool armed = false;
  double jogXYPercent = 100, jogZPercent = 100, jogAPercent = 100;
  double scalerX = 1, scalerY = 1;
  bool centerXY = false, removeOffsets = false;
  gcode::DialectChoice dialect;  // how the program's words are read
};

// The values of a running workbench, as its pages show them.
JobTiming timingOf(Workbench& bench);

// Sets the panel and pages of a started workbench, then opens the program as the G-code page
// does and arms the laser when `timing` says so. Not done, with the reason, when the program
// cannot be read or cannot run, or the run's speed is below the machine's slowest cut.
Outcome openProgramWith(Workbench& bench, const std::string& path, const JobTiming& timing);
// The same values without a program: for an engraving.
void applyTiming(Workbench& bench, const JobTiming& timing);

// What the loop shows its caller on every tick.
struct ProgramRunTick {
  long tick = 0;
  int64_t machineMs = 0;  // since Run
  int lineReached = 0;    // the runner's list line the machine has reached
  int lines = 0;          // list lines
};

struct ProgramRunControl {
  int fromLine = 0;              // list line to start from (0: the first)
  std::vector<int64_t> pausesMs;  // machine times (since Run) at which Pause is pressed
  long limitTicks = 10L * 24 * 3600 * 10;  // ten days of machine time
  // Called after every tick; returning false ends the loop (the run is left as it is).
  std::function<bool(const ProgramRunTick&)> eachTick;
};

struct ProgramRunResult {
  bool started = false;
  std::string notStarted;  // why Run did not start
  bool finished = false;   // the run ended and the machine rests
  bool cancelled = false;  // eachTick ended the loop
  int64_t machineMs = 0;
  int64_t laserOnMs = 0;   // simulated controller only
};

// Switches Run on for the opened program and beats the panel until the run is over. A run
// paused by a program stop (M00) goes on at once, as an operator would go on; a pause from
// `pausesMs` goes on one second later.
ProgramRunResult runProgramToEnd(HeadlessRun& run, const ProgramRunControl& control);

}  // namespace vorn
