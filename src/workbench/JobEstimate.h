// JobEstimate - how long a job will take, known before it starts: the job is run whole on a
// private simulated controller, on its own virtual clock, configured from the machine settings
// and the panel values in use, through the same runner (or engraving) a real run uses. Nothing
// goes to the machine, no transcript or burn is kept, and the run may be cancelled at any tick.
// Besides the total, a G-code estimate keeps its timeline: the machine time at which the run
// reached each point of the program, from which a real run's time left is read.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "config/MachineSettings.h"
#include "workbench/HeadlessEngrave.h"
#include "workbench/ProgramRun.h"
#include "workbench/RunTimeLeft.h"

namespace vorn {

// What an estimate is made from.
struct EstimateSetup {
  MachineSettings settings;
  std::string dataDir;  // the folder holding the controller program
  JobTiming timing;
};

struct Estimate {
  bool ok = false;         // the job ran to its end on the private simulator
  bool cancelled = false;  // stopped by the progress callback
  std::string problem;     // why there is no estimate
  int64_t machineMs = 0;
  EstimateTimeline timeline;  // G-code programs only
};

// Told the share done (0 to 1) now and then; returning false cancels the estimate.
using EstimateProgress = std::function<bool(double fraction)>;

// The setup that matches a workbench: its settings in use, its controller program, its pages.
EstimateSetup estimateSetupOf(Workbench& bench);

// Runs the G-code program in `path` whole, from the first line.
Estimate estimateProgram(const std::string& path, const EstimateSetup& setup,
                         const EstimateProgress& progress = {});
// Runs the engraving `engrave` describes whole, as the raster page's RUN would.
Estimate estimateEngraving(const EngraveOptions& engrave, const EstimateSetup& setup,
                           const EstimateProgress& progress = {});

// "HH:MM:SS.s"; hours go on past a day.
std::string formatMachineTime(int64_t ms);

}  // namespace vorn
