// vorn engrave: burns a picture headless, as the raster page's RUN button would, on a virtual
// clock.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "app/JobBound.h"
#include "cli/EngraveOptionsCli.h"
#include "cli/Headless.h"
#include "cli/JobCommandLine.h"
#include "core/Format.h"
#include "core/InputFile.h"
#include "workbench/HeadlessEngrave.h"
#include "workbench/JobEstimate.h"

namespace {

using vorn::cli::fail;
using vorn::cli::machineTime;

int engravePicture(const std::vector<std::string>& argv) {
  const vorn::cli::JobCommandLine line(argv, vorn::cli::engraveOptions().addSwitch("estimate"),
                                       "engrave needs one PICTURE file");
  if (!line.error().empty()) return fail(line.error());
  const vorn::CommandLineArgs& args = line.args();
  const vorn::cli::HeadlessOptions& options = line.options();

  vorn::EngraveOptions engrave;
  if (std::string error = vorn::cli::readEngraveOptions(args, engrave); !error.empty()) {
    return fail(error);
  }

  if (const vorn::Outcome readable = vorn::checkInputFile(engrave.picturePath); !readable.ok()) {
    return fail(readable.reason());
  }
  if (args.has("estimate")) {
    // Nothing is engraved: the engraving runs on a simulated controller of its own, whatever
    // --controller names.
    vorn::EstimateSetup setup;
    std::error_code missing;
    const vorn::SettingsReadResult read =
        vorn::readSettingsFile(options.paths.settingsFile, vorn::MachineSettings{});
    if (!read.outcome.ok() && std::filesystem::exists(options.paths.settingsFile, missing)) {
      return fail("no time estimate: " + read.outcome.reason(), 1);
    }
    if (read.outcome.ok()) setup.settings = read.contents.values;
    setup.dataDir = options.paths.dataDir;
    vorn::cli::ProgressLine progress;
    const vorn::Estimate estimate =
        vorn::estimateEngraving(engrave, setup, [&progress](double done) {
          progress.show(vorn::format("estimating: %3.0f%%", done * 100));
          return true;
        });
    progress.finish();
    if (!estimate.ok) return fail("no time estimate: " + estimate.problem, 1);
    std::printf("estimated machine time: %s\n", machineTime(estimate.machineMs).c_str());
    return 0;
  }
  vorn::cli::HeadlessRun run(options);
  if (!run.start()) return fail(run.error());
  if (!run.controllerReady()) {
    return fail("the controller is not there: " + run.workbench().panel().model().messageLine);
  }

  // A controller elsewhere moves at its own pace: how long the engraving may wait on it follows
  // from its estimate, as a whole (its rows differ too much in length to bound each one).
  const std::optional<vorn::Estimate> estimate = vorn::cli::boundingEstimate(run, [&] {
    return vorn::estimateEngraving(engrave, vorn::estimateSetupOf(run.workbench()));
  });
  vorn::JobBound bound;
  engrave.keepGoing = [&](const vorn::EngraveProgress&) {
    if (!estimate) return true;
    const int64_t now = run.clock().nowMs();
    bound.update(now, 0, "the engraving's start", estimate->machineMs, false);
    if (!bound.overdue(now)) return true;
    run.workbench().panel().stopJobsOnFault(bound.reason(now));
    return false;
  };

  vorn::cli::ProgressLine progress;
  vorn::EngraveResult result =
      vorn::engraveHeadless(run, engrave, [&progress](const vorn::EngraveProgress& p) {
        progress.show(vorn::format("row %d of %d  machine time %s", p.row, p.rows,
                                   machineTime(p.machineMs).c_str()));
      });
  progress.finish();
  if (!result.pictureLoaded) {
    const std::string& why = run.workbench().picture().problem();
    return fail("cannot read the picture '" + engrave.picturePath + "'" + (why.empty() ? "" : ": " + why));
  }
  if (!result.notStarted.empty()) {
    // The transcript still shows what the controller received before the refusal.
    run.finishFiles();
    return fail("the engraving did not start: " + result.notStarted);
  }
  if (!run.finishFiles()) return fail(run.error(), 1);

  const vorn::Picture& picture = run.workbench().picture();
  std::printf("picture: %d x %d pixels\n", picture.width(), picture.height());
  const vorn::Picture& engraved = run.workbench().engraved();
  const vorn::RasterPageModel& page = run.workbench().rasterModel();
  std::printf("engraved: %d x %d pixels at %d ppi, %.3f x %.3f in, sweep %d in\n", engraved.width(),
              engraved.height(), page.ppi(), static_cast<double>(engraved.width()) / page.ppi(),
              static_cast<double>(engraved.height()) / page.ppi(), page.sweepInches());
  std::printf("lines: %d of %d\n", result.linesSent, result.rows);
  std::printf("machine time: %s\n", machineTime(result.machineMs).c_str());
  if (run.simulator()) std::printf("laser-on time: %s\n", machineTime(result.laserOnMs).c_str());
  std::printf("rejected commands: %d\n", result.rejectedCommands);
  if (run.stopped()) return fail(run.stopReason(), run.exitStatus());
  if (!run.workbench().panel().faultStop().empty()) return fail(run.workbench().panel().faultStop(), vorn::HeadlessRun::kExitFaultStop);
  if (!result.finished)
    return fail("the engraving did not end within ten days of machine time",
                vorn::HeadlessRun::kExitFaultStop);
  if (result.rejectedCommands > 0) {
    std::fprintf(stderr, "vorn: the controller rejected %d command(s); last: %s\n",
                 result.rejectedCommands, run.workbench().panel().model().messageLine.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

VORN_CLI_COMMAND(
    "engrave",
    "engrave PICTURE [--size IN] [--sweep IN] [--ppi N] [--threshold G] [--zig-holdoff IN] "
    "[--zag-holdoff IN] [--dither threshold|floyd-steinberg|jarvis|bayer] "
    "[--column-test] [--transcript FILE] [--burn FILE.png] "
    "[--settings FILE] [--estimate]",
    "burn a picture headless, line by line as the raster page's RUN does", engravePicture);
