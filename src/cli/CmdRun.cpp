// vorn run: streams a G-code program headless, as the Run button would, on a virtual clock.
#include <cstdio>
#include <cstdlib>

#include "app/LaserGate.h"
#include "cli/Headless.h"
#include "core/Format.h"
#include "sim/SimController.h"

namespace {

using vorn::cli::fail;
using vorn::cli::machineTime;
using vorn::cli::readNumber;
using vorn::cli::readSwitch;

int runProgram(const std::vector<std::string>& argv) {
  std::vector<std::string> flags = {"arm", "lathe", "no-z-inhibit", "metric"};
  vorn::cli::Args args(argv, flags);
  vorn::cli::HeadlessOptions options;
  std::string error = vorn::cli::readCommonOptions(args, options);
  if (!error.empty()) return fail(error);
  std::vector<std::string> known = vorn::cli::commonOptionNames();
  for (const char* name : {"arm", "lathe", "no-z-inhibit", "metric", "holdoff", "lead",
                           "xy-velocity", "gcode-velocity", "gcode-power"}) {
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

  vorn::cli::HeadlessRun run(options);
  if (!run.start()) return fail(run.error());
  if (!run.controllerReady()) return fail("the controller is not there: " +
                                          run.workbench().view.model.messageLine);
  vorn::Workbench& bench = run.workbench();
  vorn::CVornView& view = bench.view;
  if (args.has("metric")) view.setUnits(1);
  view.constraints.latheMode = args.has("lathe");
  view.constraints.inhibitZ = !args.has("no-z-inhibit");
  view.constraints.laserHoldoffMs = holdoff;
  view.model.gcodeSetsXYVelocity = gcodeVelocity;
  view.model.gcodeSetsPower = gcodePower;
  bench.runner->setLaserTurnOnMs(lead);
  view.setXYVelocity(velocity > 0 ? velocity : bench.doc.settings().cuttingVelocityXY);

  const std::string& path = args.positional().front();
  if (!bench.openProgram(path)) return fail("cannot read '" + path + "'");
  if (args.has("arm")) view.laser().setArmed(true);

  int64_t start = run.clock().nowMs();
  int64_t laserOnMs = 0;
  vorn::sim::SimController* sim = run.simulator();
  vorn::cli::ProgressLine progress;
  view.runSwitched(true);
  const long kLimitTicks = 10L * 24 * 3600 * 10;  // ten days of machine time
  long ticks = 0;
  bool finished = false;
  for (; ticks < kLimitTicks; ++ticks) {
    run.tick();
    if (sim && sim->output(2)) laserOnMs += 100;
    if (ticks % 50 == 0) {
      progress.show(vorn::format("%s  line %d of %d  machine time %s", view.model.progressCaption.c_str(),
                                 bench.runner->working().currentLine, bench.program.lineCount(),
                                 machineTime(run.clock().nowMs() - start).c_str()));
    }
    if (bench.runner->page().state == vorn::gcode::RunState::Idle && !view.anyAxisMoving) {
      finished = true;
      break;
    }
  }
  progress.finish();
  if (!run.writeBurn()) return fail(run.error());

  std::printf("lines: %d\n", bench.runner->working().linesProcessed);
  std::printf("vector sequences: %d\n", bench.runnerHost->sequencesStarted);
  std::printf("machine time: %s\n", machineTime(run.clock().nowMs() - start).c_str());
  if (sim) std::printf("laser-on time: %s\n", machineTime(laserOnMs).c_str());
  std::printf("rejected commands: %d\n", view.rejectedCount);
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
                 "[--xy-velocity IPS] [--gcode-velocity on|off] [--gcode-power on|off] [--metric]",
                 "stream a G-code program headless", runProgram);
