/*
 * Collects the option names a job command accepts and reads its command line once: common options,
 * then a refusal of unknown options, then exactly one positional file. The constructor stops at
 * the first problem, leaving it in error_ and file_ empty.
 */
#include "cli/JobCommandLine.h"

#include "cli/EngraveOptionsCli.h"
#include "cli/RunOptionsCli.h"

namespace vorn::cli {

JobOptionNames& JobOptionNames::add(const JobOptionNames& more) {
  switches.insert(switches.end(), more.switches.begin(), more.switches.end());
  names.insert(names.end(), more.names.begin(), more.names.end());
  return *this;
}

// A switch goes in both lists, since names holds every option and switches tells CommandLineArgs
// which take no value.
JobOptionNames& JobOptionNames::addSwitch(const std::string& name) {
  switches.push_back(name);
  names.push_back(name);
  return *this;
}

JobOptionNames& JobOptionNames::addOption(const std::string& name) {
  names.push_back(name);
  return *this;
}

JobOptionNames runTimingOptions() {
  return {runTimingSwitches(), runTimingOptionNames()};
}

JobOptionNames engraveOptions() {
  return {engraveSwitches(), engraveOptionNames()};
}

JobCommandLine::JobCommandLine(const std::vector<std::string>& argv, const JobOptionNames& names,
                               const std::string& needsFile)
    : args_(argv, names.switches) {
  // Common options come first, so interruptions are caught even when a later check refuses the
  // line.
  if (error_ = readCommonOptions(args_, options_); !error_.empty()) return;
  std::vector<std::string> known = commonOptionNames();
  known.insert(known.end(), names.names.begin(), names.names.end());
  if (const auto unknown = args_.unknown(known); !unknown.empty()) {
    error_ = "unknown option " + unknown.front();
    return;
  }
  if (args_.positional().size() != 1) {
    error_ = needsFile;
    return;
  }
  file_ = args_.positional().front();
}

}  // namespace vorn::cli
