#include "cli/Headless.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "sim/SimController.h"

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

HeadlessRun::HeadlessRun(const HeadlessOptions& options) : options_(options) {}

HeadlessRun::~HeadlessRun() {
  if (bench_) bench_->close();
  bench_.reset();
}

bool HeadlessRun::start() {
  auto clock = std::make_unique<VirtualClock>(std::chrono::system_clock::now());
  clock_ = clock.get();
  timers_ = std::make_unique<ClockTimers>(*clock_);
  setup_ = makeController(options_.controller, *clock_,
                          settingsForSimulator(options_.paths.settingsFile), options_.transcript);
  if (!setup_.error.empty()) {
    error_ = setup_.error;
    return false;
  }
  WorkbenchOptions benchOptions;
  benchOptions.openPulsePort = !options_.pulsePort.empty();
  benchOptions.pulsePort = options_.pulsePort;
  bench_ = std::make_unique<Workbench>(std::move(clock), std::move(setup_.library), notifier_,
                                       options_.paths, *timers_, benchOptions);
  controllerReady_ = bench_->startUp();
  return true;
}

void HeadlessRun::tick() {
  clock_->advance(std::chrono::milliseconds(100));
  timers_->runDue();
  bench_->view.tick();
}

bool HeadlessRun::writeBurn() {
  if (options_.burn.empty() || !setup_.simulator) return true;
  if (!setup_.simulator->renderBurn(options_.burn, options_.burnDpi)) {
    error_ = "cannot write the burn picture '" + options_.burn + "'";
    return false;
  }
  return true;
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
