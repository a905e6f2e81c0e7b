#include "cli/Headless.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>


namespace vorn::cli {

std::vector<std::string> commonOptionNames() {
  return {"settings", "log-dir", "data-dir", "controller", "transcript", "burn", "burn-dpi",
          "pulse-port"};
}

std::string readCommonOptions(const Args& args, HeadlessOptions& options) {
  if (!args.error().empty()) return args.error();
  options.paths = Paths::defaults();
  if (auto v = args.value("settings")) options.paths.settingsFile = *v;
  if (auto v = args.value("log-dir")) options.paths.logDir = *v + "/";
  if (auto v = args.value("data-dir")) options.paths.dataDir = *v;
  options.controller = args.valueOr("controller", "sim");
  options.transcript = args.valueOr("transcript", "");
  options.burn = args.valueOr("burn", "");
  if (auto v = args.value("burn-dpi")) {
    char* end = nullptr;
    options.burnDpi = std::strtod(v->c_str(), &end);
    if (end == v->c_str() || *end || options.burnDpi < 1 || options.burnDpi > 2000) {
      return "--burn-dpi takes a resolution from 1 to 2000 dots per inch";
    }
  }
  if (!options.burn.empty() && options.controller != "sim") {
    return "--burn needs the simulated controller";
  }
  options.pulsePort = args.valueOr("pulse-port", "");
  return {};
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
