// JobCommandLine - the command line of a job command (run, engrave, frame), read once the same
// way for each: the options every job takes (controller, settings, transcript, burn, ...), the
// refusal of any option the command does not take, and the one file it works on. What the
// command's own options mean is read afterwards by their readers (RunOptionsCli,
// EngraveOptionsCli).
#pragma once

#include <string>
#include <vector>

#include "cli/Headless.h"

namespace vorn::cli {

// The options a command takes besides the common ones.
struct JobOptionNames {
  std::vector<std::string> switches;  // options without a value
  std::vector<std::string> names;     // every option, switches included
  JobOptionNames& add(const JobOptionNames& more);
  JobOptionNames& addSwitch(const std::string& name);
  JobOptionNames& addOption(const std::string& name);
};

// The run's timing options ("--arm", "--xy-velocity", "--material", ...) and the raster page's
// ("--size", "--ppi", ...).
JobOptionNames runTimingOptions();
JobOptionNames engraveOptions();

class JobCommandLine {
 public:
  // Reads `argv` for a command taking `names`; `needsFile` is the refusal when the line does
  // not name exactly one file ("run needs one PROGRAM file"). From here on an interruption
  // asks the job to stop.
  JobCommandLine(const std::vector<std::string>& argv, const JobOptionNames& names,
                 const std::string& needsFile);

  // Why the line cannot be carried out; empty when it is sound.
  const std::string& error() const { return error_; }
  const CommandLineArgs& args() const { return args_; }
  const HeadlessOptions& options() const { return options_; }
  // The one file named.
  const std::string& file() const { return file_; }

 private:
  CommandLineArgs args_;
  HeadlessOptions options_;
  std::string file_;
  std::string error_;
};

}  // namespace vorn::cli
