// vorn run: streams a G-code program headless, as the Run button would, on a virtual clock.
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "app/LaserGate.h"
#include "cli/Headless.h"
#include "cli/MaterialOption.h"
#include "core/Format.h"
#include "core/InputFile.h"
#include "sim/SimController.h"
#include "workbench/RecipeApply.h"

namespace {

using vorn::cli::fail;
using vorn::cli::machineTime;
using vorn::cli::readNumber;
using vorn::cli::readSwitch;

int runProgram(const std::vector<std::string>& argv) {
  std::vector<std::string> flags = {"arm", "lathe", "no-z-inhibit", "metric"};
  vorn::CommandLineArgs args(argv, flags);
  vorn::cli::HeadlessOptions options;
  std::string error = vorn::cli::readCommonOptions(args, options);
  if (!error.empty()) return fail(error);
  std::vector<std::string> known = vorn::cli::commonOptionNames();
  for (const char* name : {"arm", "lathe", "no-z-inhibit", "metric", "holdoff", "lead",
                           "xy-velocity", "gcode-velocity", "gcode-power", "pause-at",
                           "material"}) {
    known.push_back(name);
  }
  auto unknown = args.unknown(known);
  if (!unknown.empty()) return fail("unknown option " + unknown.front());
  if (args.positional().size() != 1) return fail("run needs one PROGRAM file");
  double holdoff = 0, lead = 0, velocity = -1;
  bool gcodeVelocity = false, gcodePower = false;
  if (!readNumber(args, "holdoff", 0, 60000, holdoff, error) ||
      !readNumber(args, "lead", 0, 1000, lead, error) ||
      !readNumber(args, "xy-velocity", 0.001, 1000, velocity, error) ||
      !readSwitch(args, "gcode-velocity", gcodeVelocity, error) ||
      !readSwitch(args, "gcode-power", gcodePower, error)) {
    return fail(error);
  }
  const std::optional<vorn::MaterialRecipe> recipe = vorn::cli::RecipeFromOption(args, error);
  if (!error.empty()) return fail(error);
  if (recipe && velocity > 0) return fail("--material and --xy-velocity both set the speed");

  const std::string& program = args.positional().front();
  if (std::string problem = vorn::inputFileProblem(program); !problem.empty()) return fail(problem);
  vorn::cli::HeadlessRun run(options);
  if (!run.start()) return fail(run.error());
  if (!run.controllerReady()) return fail("the controller is not there: " +
                                          run.workbench().view.model.messageLine);
  vorn::Workbench& bench = run.workbench();
  vorn::ControlPanel& view = bench.view;
  if (args.has("metric")) view.setUnits(1);
  view.constraints.latheMode = args.has("lathe");
  view.constraints.inhibitZ = !args.has("no-z-inhibit");
  view.constraints.laserHoldoffMs = holdoff;
  view.model.gcodeSetsXYVelocity = gcodeVelocity;
  view.model.gcodeSetsPower = gcodePower;
  bench.runner->setLaserTurnOnMs(lead);
  view.setXYVelocity(velocity > 0 ? velocity : bench.doc.settings().cuttingVelocityXY);

  // --pause-at SECONDS (may repeat): pause at that machine time, run again one second later.
  std::vector<int64_t> pauses;
  for (const std::string& value : args.values("pause-at")) {
    char* end = nullptr;
    const double seconds = std::strtod(value.c_str(), &end);
    if (value.empty() || *end != '\0' || !(seconds >= 0 && seconds <= 1e7)) {
      return fail("--pause-at needs a machine time in seconds, not '" + value + "'");
    }
    pauses.push_back(static_cast<int64_t>(seconds * 1000));
  }
  std::sort(pauses.begin(), pauses.end());

  const std::string& path = args.positional().front();
  if (!bench.gcodePage.openProgram(path)) return fail("cannot read '" + path + "'");
  if (!bench.runner->check().ok()) {
    return fail("'" + path + "' cannot run: " + bench.runner->check().summary());
  }
  if (args.has("arm")) view.laser().setArmed(true);
  if (recipe) vorn::ApplyRecipeToMachine(bench, *recipe);

  int64_t start = run.clock().nowMs();
  int64_t laserOnMs = 0;
  vorn::sim::SimController* sim = run.simulator();
  vorn::cli::ProgressLine progress;
  view.runSwitched(true);
  if (bench.runner->page().state != vorn::gcode::RunState::Starting) {
    return fail("the run did not start: " + view.model.messageLine);
  }
  const long kLimitTicks = 10L * 24 * 3600 * 10;  // ten days of machine time
  long ticks = 0;
  bool finished = false;
  size_t nextPause = 0;
  int64_t resumeAt = -1;
  for (; ticks < kLimitTicks && !run.stopped(); ++ticks) {
    run.tick();
    if (sim && sim->output(2)) laserOnMs += 100;
    const int64_t now = run.clock().nowMs() - start;
    const vorn::gcode::RunState state = bench.runner->page().state;
    if (nextPause < pauses.size() && now >= pauses[nextPause]) {
      ++nextPause;
      view.pauseClicked();
      if (bench.runner->page().state == vorn::gcode::RunState::Pausing) resumeAt = now + 1000;
    }
    if (resumeAt >= 0 && now >= resumeAt && state == vorn::gcode::RunState::Paused) {
      resumeAt = -1;
      view.runSwitched(true);
    }
    if (ticks % 50 == 0) {
      progress.show(vorn::format("%s  line %d of %d  machine time %s", view.model.progressCaption.c_str(),
                                 bench.runner->working().currentLine, bench.gcodePage.program.lineCount(),
                                 machineTime(now).c_str()));
    }
    // The run is over only on a tick that found the machine still after its last motion.
    if (state == vorn::gcode::RunState::Idle && !view.anyAxisMoving) {
      finished = true;
      break;
    }
    if (state == vorn::gcode::RunState::Paused && resumeAt < 0) {
      // Stopped at an M00 with nobody to press Run: the headless run goes on, as an operator
      // would after a program stop.
      view.runSwitched(true);
    }
  }
  progress.finish();
  if (!run.finishFiles()) return fail(run.error(), 1);

  std::printf("lines: %d\n", bench.runner->working().linesProcessed);
  std::printf("vector sequences: %d\n", bench.runnerHost->sequencesStarted);
  std::printf("machine time: %s\n", machineTime(run.clock().nowMs() - start).c_str());
  if (sim) std::printf("laser-on time: %s\n", machineTime(laserOnMs).c_str());
  std::printf("rejected commands: %d\n", view.rejectedCount);
  if (run.stopped()) return fail(run.stopReason(), run.exitStatus());
  if (!finished) return fail("the run did not end within ten days of machine time");
  if (!view.faultStop.empty()) return fail(view.faultStop);
  if (view.rejectedCount > 0) {
    std::fprintf(stderr, "vorn: the controller rejected %d command(s); last: %s\n",
                 view.rejectedCount, view.model.messageLine.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

VORN_CLI_COMMAND("run",
                 "run PROGRAM [--arm] [--lathe] [--no-z-inhibit] [--holdoff MS] [--lead MS] "
                 "[--xy-velocity IPS | --material NAME] [--gcode-velocity on|off] "
                 "[--gcode-power on|off] [--metric] [--pause-at SECONDS]...",
                 "stream a G-code program headless", runProgram);
