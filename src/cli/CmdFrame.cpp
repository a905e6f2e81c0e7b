// vorn frame: traces a job's extent headless, laser off: the box round a program's cuts, or
// round what an engraving of a picture would burn, as the pages' "Frame" buttons do.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

#include "app/JobBound.h"
#include "cli/EngraveOptionsCli.h"
#include "cli/Headless.h"
#include "cli/JobCommandLine.h"
#include "cli/RunOptionsCli.h"
#include "core/InputFile.h"
#include "workbench/HeadlessEngrave.h"
#include "workbench/JobFrame.h"

namespace {

using vorn::cli::fail;
using vorn::cli::machineTime;

bool isPicture(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".bmp" || ext == ".jpg" || ext == ".jpeg" || ext == ".gif" || ext == ".png";
}

int frameJob(const std::vector<std::string>& argv) {
  const vorn::cli::JobCommandLine line(
      argv, vorn::cli::engraveOptions().addSwitch("lathe").addOption("dialect").addOption("max-s"),
      "frame needs one PROGRAM or PICTURE file");
  if (!line.error().empty()) return fail(line.error());
  const vorn::CommandLineArgs& args = line.args();
  vorn::EngraveOptions engrave;
  std::string error = vorn::cli::readEngraveOptions(args, engrave);
  if (!error.empty()) return fail(error);
  vorn::gcode::DialectChoice dialect;
  error = vorn::cli::readDialect(args, dialect);
  if (!error.empty()) return fail(error);
  const std::string& path = line.file();
  if (const vorn::Outcome readable = vorn::checkInputFile(path); !readable.ok()) {
    return fail(readable.reason());
  }

  vorn::cli::HeadlessRun run(line.options());
  if (!run.start()) return fail(run.error());
  if (!run.controllerReady()) {
    return fail("the controller is not there: " + run.workbench().panel().model().messageLine);
  }
  vorn::Workbench& bench = run.workbench();
  bench.panel().constraints().latheMode = args.has("lathe");
  bench.gcodePage().dialect = dialect;
  bool started = false;
  if (isPicture(path)) {
    if (!vorn::loadPictureWith(bench, engrave)) {
      const std::string& why = bench.picture().problem();
      return fail("cannot read the picture '" + path + "'" + (why.empty() ? "" : ": " + why));
    }
    started = bench.framePicture();
  } else {
    if (!bench.gcodePage().openProgram(path)) return fail("cannot read '" + path + "'");
    started = bench.frameProgram();
  }
  if (!started) return fail(bench.panel().model().messageLine);
  const std::string boxText = bench.panel().model().messageLine;

  // A controller elsewhere moves at its own pace: the frame may take its path (to the box,
  // round it and back) at the jog page's speed, with the bound's slack and margin.
  const std::optional<int64_t> frameMs =
      run.simulator() ? std::nullopt : bench.frame()->pathMs();
  vorn::JobBound bound;

  const int64_t start = run.clock().nowMs();
  const long kLimitTicks = 24L * 3600 * 10;  // a day of machine time
  bool finished = false;
  for (long tick = 0; tick < kLimitTicks && !run.stopped(); ++tick) {
    run.tick();
    if (!bench.frame()->active() && !bench.panel().anyAxisMoving()) {
      finished = true;
      break;
    }
    if (!frameMs) continue;
    const int64_t now = run.clock().nowMs();
    bound.update(now, 0, "the frame's start", *frameMs, false);
    if (bound.overdue(now)) {
      bench.panel().stopJobsOnFault(bound.reason(now));
      break;
    }
  }
  if (!run.finishFiles()) return fail(run.error(), 1);
  std::printf("%s\n", boxText.c_str());
  std::printf("machine time: %s\n", machineTime(run.clock().nowMs() - start).c_str());
  std::printf("rejected commands: %d\n", bench.panel().rejectedCount());
  if (run.stopped()) return fail(run.stopReason(), run.exitStatus());
  if (!bench.panel().faultStop().empty()) return fail(bench.panel().faultStop(), vorn::HeadlessRun::kExitFaultStop);
  if (!finished)
    return fail("the frame did not end within a day of machine time",
                vorn::HeadlessRun::kExitFaultStop);
  return bench.panel().rejectedCount() > 0 ? 1 : 0;
}

}  // namespace

VORN_CLI_COMMAND(
    "frame",
    "frame PROGRAM|PICTURE [--lathe] [--dialect machine|standard] [--size IN] [--sweep IN] "
    "[--ppi N] [--threshold G] [--zig-holdoff IN] [--zag-holdoff IN] [--dither MODE] "
    "[--column-test]",
    "trace the job's extent at the rapid speed with the laser off, then go back", frameJob);
