// Headless - what every headless job command shares: the common options and a progress line on
// a terminal. The run itself is a HeadlessRun.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "core/Notifier.h"
#include "core/Paths.h"
#include "pulsegen/PageTimers.h"
#include "workbench/HeadlessRun.h"
#include "workbench/JobEstimate.h"

namespace vorn::cli {

using HeadlessOptions = vorn::HeadlessOptions;
using HeadlessRun = vorn::HeadlessRun;

// Option names every job command accepts (as for CommandLineArgs::unknown).
std::vector<std::string> commonOptionNames();
// From here on SIGINT, SIGTERM, SIGHUP and SIGQUIT ask the running job to stop (HeadlessRun::noteSignal): it
// sends the stop and clears the laser gate, says so, and the command exits with 128 + signal.
void catchInterruptions();
// Reads the common options and catches interruptions; returns an error text, empty when the
// options are sound.
std::string readCommonOptions(const CommandLineArgs& args, HeadlessOptions& options);

// What a number option accepts: a number within [lo, hi], a whole one when `whole`. `needs`
// words the refusal as "--NAME needs NEEDS, not 'VALUE'"; without it the refusal is "--NAME
// takes a number from LO to HI".
struct NumberRule {
  double lo;
  double hi;
  bool whole = false;
  const char* needs = nullptr;
};

// Reads option --NAME as a number within [lo, hi] into `out` (left unchanged when absent).
// False, with `error` set, when the value is not such a number.
bool readNumber(const CommandLineArgs& args, const char* name, double lo, double hi, double& out,
                std::string& error);
bool readNumber(const CommandLineArgs& args, const char* name, double lo, double hi,
                std::optional<double>& out, std::string& error);
bool readNumber(const CommandLineArgs& args, const char* name, const NumberRule& rule,
                std::optional<double>& out, std::string& error);
// Every value of an option that may repeat, in the order given.
bool readNumbers(const CommandLineArgs& args, const char* name, const NumberRule& rule,
                 std::vector<double>& out, std::string& error);
// Reads option --NAME as "on" or "off".
bool readSwitch(const CommandLineArgs& args, const char* name, bool& out, std::string& error);
// The estimate that bounds a job's waits on a controller elsewhere; none on the simulated
// controller (it keeps the clock itself), nor when `makeEstimate` cannot tell (said on standard
// error: then only the stall check guards the job).
std::optional<Estimate> boundingEstimate(HeadlessRun& run,
                                         const std::function<Estimate()>& makeEstimate);
// Machine time as "HH:MM:SS.t".
std::string machineTime(int64_t ms);

// A progress line that rewrites itself on a terminal (standard error); silent otherwise.
class ProgressLine {
 public:
  ProgressLine();
  ~ProgressLine();
  void show(const std::string& text);
  void finish();

 private:
  bool terminal_;
  bool shown_ = false;
};

}  // namespace vorn::cli
