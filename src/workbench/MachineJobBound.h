// MachineJobBound - the desktop program's jobs on a controller elsewhere held to their bound
// (see JobBound), whichever job has the machine:
//   - the G-code run: the motion left from the line the machine has reached, at the pace of the
//     program's estimate; the bound starts afresh at each line reached and after a pause;
//   - the engraving: its picture's whole estimate, from the engraving's start (its lines differ
//     too much in length to bound each one);
//   - the frame: its path at the jog page's speed, known when it starts.
// A controller still busy past the bound is not doing the job: the job is stopped as a fault
// ("ST", "CB 2"), as a headless job is. A run or an engraving whose estimate is not there yet
// is watched by the panel's stall check alone until the estimate arrives.
#pragma once

#include <cstdint>
#include <optional>

#include "app/JobBound.h"
#include "app/MachineJobs.h"

namespace vorn {

class Workbench;

class MachineJobBound {
 public:
  // Every beat, after the panel's tick and the estimates' follow. `pictureMs` is the loaded
  // picture's estimate, when it is there.
  void follow(Workbench& bench, std::optional<int64_t> pictureMs);

  // Off for the simulated controller, which keeps the machine's pace itself.
  bool enabled = false;

 private:
  // Whether the job has a bound yet: its estimate may still be under way.
  bool bindRun(Workbench& bench, int64_t now);
  bool bindWhole(std::optional<int64_t> motionMs, const char* start);

  // The job followed, and when it was first seen with the machine.
  MachineJob job_ = MachineJob::None;
  int64_t jobSinceMs_ = 0;
  JobBound bound_;
  bool firstPoint_ = true;
};

}  // namespace vorn
