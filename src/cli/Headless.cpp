#include "cli/Headless.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "core/Format.h"
#include "pulsegen/SerialPort.h"
#include "workbench/JobEstimate.h"
#include "core/MachineOptions.h"

namespace vorn::cli {

std::vector<std::string> commonOptionNames() { return machineOptionNames(); }

namespace {
extern "C" void noteInterruption(int signal) { HeadlessRun::noteSignal(signal); }
}  // namespace

void catchInterruptions() {
  // No SA_RESTART: a wait on the controller returns at once. SA_RESETHAND: a second Ctrl-C
  // ends the program even if the stop itself cannot get through.
  struct sigaction action {};
  action.sa_handler = noteInterruption;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  // SIGHUP: the terminal or the SSH session closed; SIGQUIT: Ctrl-backslash.
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(signal, &action, nullptr);
  // Standard error may be a pipe nobody reads any more: the stop goes out all the same.
  std::signal(SIGPIPE, SIG_IGN);
}

std::string readCommonOptions(const CommandLineArgs& args, HeadlessOptions& options) {
  MachineOptions machine;
  if (std::string error = readMachineOptions(args, machine); !error.empty()) return error;
  catchInterruptions();
  options.paths = machine.paths();
  options.controller = machine.controller.empty() ? "sim" : machine.controller;
  options.transcript = machine.transcript;
  options.burn = machine.burn;
  options.burnDpi = machine.burnDpi;
  // The picture and the transcript file are all a headless job leaves behind.
  options.keepBurnRecord = false;
  options.transcriptLinesKept = 0;
  // Headless jobs open the pulse generator's port only when one is named.
  options.pulsePort = choosePulsePortOverride(machine.pulsePort, std::nullopt);
  if (options.pulsePort == "none") options.pulsePort.clear();
  return {};
}

bool readNumber(const CommandLineArgs& args, const char* name, double lo, double hi, double& out,
                std::string& error) {
  std::optional<double> value;
  if (!readNumber(args, name, lo, hi, value, error)) return false;
  if (value) out = *value;
  return true;
}

bool readNumber(const CommandLineArgs& args, const char* name, double lo, double hi,
                std::optional<double>& out, std::string& error) {
  return readNumber(args, name, NumberRule{lo, hi}, out, error);
}

namespace {

// The value of option --NAME as `rule` reads it; false, with `error` set, when it is not such
// a number.
bool readValue(const char* name, const std::string& value, const NumberRule& rule, double& out,
               std::string& error) {
  char* end = nullptr;
  const double d = std::strtod(value.c_str(), &end);
  if (end == value.c_str() || *end || !(d >= rule.lo && d <= rule.hi) ||
      (rule.whole && d != std::trunc(d))) {
    error = rule.needs ? format("--%s needs %s, not '%s'", name, rule.needs, value.c_str())
                       : format("--%s takes a number from %g to %g", name, rule.lo, rule.hi);
    return false;
  }
  out = d;
  return true;
}

}  // namespace

bool readNumber(const CommandLineArgs& args, const char* name, const NumberRule& rule,
                std::optional<double>& out, std::string& error) {
  const std::optional<std::string> v = args.value(name);
  if (!v) return true;
  double d = 0;
  if (!readValue(name, *v, rule, d, error)) return false;
  out = d;
  return true;
}

bool readNumbers(const CommandLineArgs& args, const char* name, const NumberRule& rule,
                 std::vector<double>& out, std::string& error) {
  for (const std::string& value : args.values(name)) {
    double d = 0;
    if (!readValue(name, value, rule, d, error)) return false;
    out.push_back(d);
  }
  return true;
}

bool readSwitch(const CommandLineArgs& args, const char* name, bool& out, std::string& error) {
  auto v = args.value(name);
  if (!v) return true;
  if (*v == "on" || *v == "off") {
    out = *v == "on";
    return true;
  }
  error = format("--%s takes on or off", name);
  return false;
}

std::string machineTime(int64_t ms) { return formatMachineTime(ms); }

std::optional<Estimate> boundingEstimate(HeadlessRun& run,
                                         const std::function<Estimate()>& makeEstimate) {
  if (run.simulator()) return std::nullopt;
  Estimate estimate = makeEstimate();
  if (estimate.ok) return estimate;
  std::fprintf(stderr,
               "vorn: no time estimate (%s): only a controller that reports motion no position "
               "shows is taken for a fault\n",
               estimate.problem.c_str());
  return std::nullopt;
}

ProgressLine::ProgressLine() : terminal_(::isatty(STDERR_FILENO) == 1) {}
ProgressLine::~ProgressLine() { finish(); }

void ProgressLine::show(const std::string& text) {
  if (!terminal_) return;
  std::fprintf(stderr, "\r\033[K%s", text.c_str());
  std::fflush(stderr);
  shown_ = true;
}

void ProgressLine::finish() {
  if (shown_) std::fprintf(stderr, "\n");
  shown_ = false;
}

}  // namespace vorn::cli
