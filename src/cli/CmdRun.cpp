// vorn run: streams a G-code program headless, as the Run button would, on a virtual clock.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "app/JobBound.h"
#include "app/LaserGate.h"
#include "cli/Headless.h"
#include "cli/JobCommandLine.h"
#include "cli/RunOptionsCli.h"
#include "core/Format.h"
#include "core/InputFile.h"
#include "gcode/ProgramCheck.h"
#include "workbench/JobEstimate.h"
#include "workbench/ProgramRun.h"
#include "workbench/RecipeApply.h"

namespace {

using vorn::cli::fail;
using vorn::cli::machineTime;

int runProgram(const std::vector<std::string>& argv) {
  const vorn::cli::JobCommandLine line(
      argv, vorn::cli::runTimingOptions().addOption("pause-at").addOption("from-line"),
      "run needs one PROGRAM file");
  if (!line.error().empty()) return fail(line.error());
  const vorn::CommandLineArgs& args = line.args();
  vorn::cli::RunTimingOptions timing;
  std::string error = vorn::cli::readRunTiming(args, timing);
  if (!error.empty()) return fail(error);

  // --pause-at SECONDS (may repeat): pause at that machine time, run again one second later.
  // --from-line N: the file's line N, counted from 1.
  std::vector<double> pauses;
  std::optional<double> fromLine;
  if (!vorn::cli::readNumbers(args, "pause-at", {0, 1e7, false, "a machine time in seconds"},
                              pauses, error) ||
      !vorn::cli::readNumber(args, "from-line", {1, 1e8, true, "a line number from 1"}, fromLine,
                             error)) {
    return fail(error);
  }
  vorn::ProgramRunControl control;
  for (double seconds : pauses) control.pausesMs.push_back(static_cast<int64_t>(seconds * 1000));
  // Checked against the program once it is read.
  if (fromLine) control.fromLine = static_cast<int>(*fromLine);

  const std::string& path = line.file();
  if (const vorn::Outcome readable = vorn::checkInputFile(path); !readable.ok()) {
    return fail(readable.reason());
  }
  vorn::cli::HeadlessRun run(line.options());
  if (!run.start()) return fail(run.error());
  if (!run.controllerReady()) return fail("the controller is not there: " +
                                          run.workbench().panel().model().messageLine);
  vorn::Workbench& bench = run.workbench();
  vorn::ControlPanel& panel = bench.panel();
  if (const vorn::Outcome opened = vorn::openProgramWith(bench, path, timing.timing); !opened.ok()) {
    return fail(opened.reason());
  }
  if (timing.recipe) {
    const std::string slow = timing.recipe->speed > 0
                                 ? vorn::gcode::slowCutProblem(
                                       timing.recipe->speed, bench.doc().settings().cuttingVelocityXY)
                                 : std::string();
    if (!slow.empty()) return fail("'" + timing.recipe->name + "': " + slow);
    vorn::ApplyRecipeToMachine(bench, *timing.recipe);
  }
  if (control.fromLine > 0) {
    // Lines count as the program list numbers them (as the check's messages do): the file's
    // lines, a line longer than a list line's 255 characters counting once for each piece.
    const int listLine = control.fromLine - 1;
    if (static_cast<size_t>(listLine) + 1 >= bench.gcodePage().program.size()) {
      return fail(vorn::format("'%s' has no line %d to start from", path.c_str(), control.fromLine));
    }
    control.fromLine = listLine;
  }

  // A controller elsewhere moves at its own pace: how long the run may wait on it follows from
  // the program's estimate (the simulated controller keeps the clock itself).
  const std::optional<vorn::Estimate> estimate = vorn::cli::boundingEstimate(
      run, [&] { return vorn::estimateProgram(path, vorn::estimateSetupOf(bench)); });
  vorn::JobBound bound;
  bool firstPoint = true;

  vorn::cli::ProgressLine progress;
  control.eachTick = [&](const vorn::ProgramRunTick& t) {
    if (t.tick % 50 == 0) {
      progress.show(vorn::format("%s  line %d of %d  machine time %s",
                                 panel.model().progressCaption.c_str(),
                                 bench.runner()->working().currentLine, bench.gcodePage().program.lineCount(),
                                 machineTime(t.machineMs).c_str()));
    }
    if (!estimate) return true;
    // Started part-way, the first stretch includes the move to that line: the whole
    // program's time covers it.
    const int64_t left = firstPoint ? estimate->machineMs
                                    : estimate->machineMs - estimate->timeline.msAt(t.lineReached);
    firstPoint = false;
    const int64_t now = run.clock().nowMs();
    bound.update(now, t.lineReached, vorn::format("line %d", t.lineReached + 1), left,
                 bench.runner()->page().state == vorn::gcode::RunState::Paused);
    if (!bound.overdue(now)) return true;
    panel.stopJobsOnFault(bound.reason(now));
    return false;
  };
  const vorn::ProgramRunResult result = vorn::runProgramToEnd(run, control);
  if (!result.started) {
    // The transcript still shows what the controller received before the refusal.
    run.finishFiles();
    return fail("the run did not start: " + result.notStarted);
  }
  progress.finish();
  if (!run.finishFiles()) return fail(run.error(), 1);

  std::printf("lines: %d\n", bench.runner()->working().linesProcessed);
  std::printf("vector sequences: %d\n", bench.runner()->stream().sequencesBegun());
  std::printf("machine time: %s\n", machineTime(result.machineMs).c_str());
  if (run.simulator()) std::printf("laser-on time: %s\n", machineTime(result.laserOnMs).c_str());
  std::printf("rejected commands: %d\n", panel.rejectedCount());
  if (run.stopped()) return fail(run.stopReason(), run.exitStatus());
  if (!panel.faultStop().empty()) return fail(panel.faultStop(), vorn::HeadlessRun::kExitFaultStop);
  if (!result.finished)
    return fail("the run did not end within ten days of machine time",
                vorn::HeadlessRun::kExitFaultStop);
  if (panel.rejectedCount() > 0) {
    std::fprintf(stderr, "vorn: the controller rejected %d command(s); last: %s\n",
                 panel.rejectedCount(), panel.model().messageLine.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

VORN_CLI_COMMAND("run",
                 "run PROGRAM [--arm] [--lathe] [--no-z-inhibit] [--holdoff MS] [--lead MS] "
                 "[--xy-velocity IPS | --material NAME] [--gcode-velocity on|off] "
                 "[--gcode-power on|off] [--metric] [--dialect machine|standard] [--max-s S] "
                 "[--pause-at SECONDS]... [--from-line N]",
                 "stream a G-code program headless", runProgram);
