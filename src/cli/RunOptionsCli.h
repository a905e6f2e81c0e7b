// RunOptionsCli - the options of "vorn run" that change what a run sends and how long it takes,
// read into the panel and page values of a run (JobTiming). "run" uses them to run, "info" to
// estimate the same run.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "materials/MaterialLibrary.h"
#include "workbench/ProgramRun.h"

namespace vorn::cli {

// Switch options (no value) and all option names of the run's timing.
std::vector<std::string> runTimingSwitches();
std::vector<std::string> runTimingOptionNames();

struct RunTimingOptions {
  JobTiming timing;                      // xyVelocity 0: the motor page's cutting maximum
  std::optional<MaterialRecipe> recipe;  // --material: speed and power from the library
};

// Reads --dialect (machine or standard) and --max-s (the S of full power); an error text,
// empty when they are sound.
std::string readDialect(const CommandLineArgs& args, gcode::DialectChoice& out);

// Reads the options; an error text, empty when they are sound.
std::string readRunTiming(const CommandLineArgs& args, RunTimingOptions& out);

}  // namespace vorn::cli
