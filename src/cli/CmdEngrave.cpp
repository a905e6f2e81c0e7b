// vorn engrave: burns a picture headless, as the raster page's RUN button would, on a virtual
// clock.
#include <cstdio>
#include <cstdlib>

#include "cli/Headless.h"
#include "core/Format.h"
#include "core/InputFile.h"
#include "workbench/HeadlessEngrave.h"

namespace {

using vorn::cli::fail;
using vorn::cli::machineTime;
using vorn::cli::readNumber;
using vorn::cli::readSwitch;

int engravePicture(const std::vector<std::string>& argv) {
  vorn::CommandLineArgs args(argv, {"column-test"});
  vorn::cli::HeadlessOptions options;
  std::string error = vorn::cli::readCommonOptions(args, options);
  if (!error.empty()) return fail(error);
  std::vector<std::string> known = vorn::cli::commonOptionNames();
  for (const char* name :
       {"width", "ppi", "threshold", "zig-holdoff", "zag-holdoff", "column-test", "dither"}) {
    known.push_back(name);
  }
  auto unknown = args.unknown(known);
  if (!unknown.empty()) return fail("unknown option " + unknown.front());
  if (args.positional().size() != 1) return fail("engrave needs one PICTURE file");

  using Model = vorn::RasterPageModel;
  vorn::EngraveOptions engrave;
  engrave.picturePath = args.positional().front();
  engrave.columnTest = args.has("column-test");
  if (auto dither = args.value("dither")) {
    const std::optional<vorn::DitherMode> mode = vorn::DitherModeNamed(*dither);
    if (!mode) {
      return fail("--dither must be threshold, floyd-steinberg, jarvis or bayer, not '" + *dither +
                  "'");
    }
    engrave.dither = *mode;
  }
  if (!readNumber(args, "width", Model::kWidthRange.minimum, Model::kWidthRange.maximum,
                  engrave.width, error) ||
      !readNumber(args, "ppi", Model::kResolutionRange.minimum, Model::kResolutionRange.maximum,
                  engrave.resolution, error) ||
      !readNumber(args, "threshold", Model::kThresholdRange.minimum,
                  Model::kThresholdRange.maximum, engrave.threshold, error) ||
      !readNumber(args, "zig-holdoff", Model::kHoldoffRange.minimum,
                  Model::kHoldoffRange.maximum, engrave.zigHoldoff, error) ||
      !readNumber(args, "zag-holdoff", Model::kHoldoffRange.minimum,
                  Model::kHoldoffRange.maximum, engrave.zagHoldoff, error)) {
    return fail(error);
  }

  if (std::string problem = vorn::inputFileProblem(engrave.picturePath); !problem.empty()) {
    return fail(problem);
  }
  vorn::cli::HeadlessRun run(options);
  if (!run.start()) return fail(run.error());
  if (!run.controllerReady()) {
    return fail("the controller is not there: " + run.workbench().view.model.messageLine);
  }

  vorn::cli::ProgressLine progress;
  vorn::EngraveResult result =
      vorn::engraveHeadless(run, engrave, [&progress](const vorn::EngraveProgress& p) {
        progress.show(vorn::format("row %d of %d  machine time %s", p.row, p.rows,
                                   machineTime(p.machineMs).c_str()));
      });
  progress.finish();
  if (!result.pictureLoaded) {
    const std::string& why = run.workbench().picture.problem();
    return fail("cannot read the picture '" + engrave.picturePath + "'" + (why.empty() ? "" : ": " + why));
  }
  if (!run.finishFiles()) return fail(run.error(), 1);

  const vorn::Picture& picture = run.workbench().picture;
  std::printf("picture: %d x %d pixels\n", picture.width(), picture.height());
  std::printf("lines: %d of %d\n", result.linesSent, result.rows);
  std::printf("machine time: %s\n", machineTime(result.machineMs).c_str());
  if (run.simulator()) std::printf("laser-on time: %s\n", machineTime(result.laserOnMs).c_str());
  std::printf("rejected commands: %d\n", result.rejectedCommands);
  if (run.stopped()) return fail(run.stopReason(), run.exitStatus());
  if (!result.finished) return fail("the engraving did not end within ten days of machine time");
  if (!run.workbench().view.faultStop.empty()) return fail(run.workbench().view.faultStop);
  if (result.rejectedCommands > 0) {
    std::fprintf(stderr, "vorn: the controller rejected %d command(s); last: %s\n",
                 result.rejectedCommands, run.workbench().view.model.messageLine.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

VORN_CLI_COMMAND("engrave",
                 "engrave PICTURE [--width IN] [--ppi N] [--threshold G] [--zig-holdoff IN] "
                 "[--zag-holdoff IN] [--dither threshold|floyd-steinberg|jarvis|bayer] "
                 "[--column-test] [--transcript FILE] [--burn FILE.png] "
                 "[--settings FILE]",
                 "burn a picture headless, line by line as the raster page's RUN does",
                 engravePicture);
