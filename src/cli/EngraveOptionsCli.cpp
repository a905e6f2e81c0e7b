/*
 * Turns the raster-page options of a job command line into EngraveOptions: the picture path, the
 * column-test switch, the dither mode and six range-checked numbers. readEngraveOptions stops at
 * the first bad value and returns its refusal, leaving any fields read before it already set in
 * `engrave`; an empty string means all were sound.
 */
#include "cli/EngraveOptionsCli.h"

#include "cli/Headless.h"

namespace vorn::cli {

std::vector<std::string> engraveSwitches() { return {"column-test"}; }

std::vector<std::string> engraveOptionNames() {
  return {"size",        "sweep",       "ppi",         "threshold",
          "zig-holdoff", "zag-holdoff", "column-test", "dither"};
}

std::string readEngraveOptions(const CommandLineArgs& args, EngraveOptions& engrave) {
  using Model = RasterPageModel;
  std::string error;
  // Only the first positional argument is taken; with none, picturePath keeps its value.
  if (!args.positional().empty()) engrave.picturePath = args.positional().front();
  engrave.columnTest = args.has("column-test");
  if (auto dither = args.value("dither")) {
    const std::optional<DitherMode> mode = DitherModeNamed(*dither);
    if (!mode) {
      return "--dither must be threshold, floyd-steinberg, jarvis or bayer, not '" + *dither + "'";
    }
    engrave.dither = *mode;
  }
  std::optional<double> sweep;
  // The readers are chained with ||, so the first failure skips the rest with its text already in
  // `error`; an absent option leaves its field unchanged.
  if (!readNumber(args, "size", Model::kSizeRange.minimum, Model::kSizeRange.maximum, engrave.size,
                  error) ||
      !readNumber(args, "sweep", Model::kSweepRange.minimum, Model::kSweepRange.maximum, sweep,
                  error) ||
      !readNumber(args, "ppi", Model::kResolutionRange.minimum, Model::kResolutionRange.maximum,
                  engrave.resolution, error) ||
      !readNumber(args, "threshold", Model::kThresholdRange.minimum, Model::kThresholdRange.maximum,
                  engrave.threshold, error) ||
      !readNumber(args, "zig-holdoff", Model::kHoldoffRange.minimum, Model::kHoldoffRange.maximum,
                  engrave.zigHoldoff, error) ||
      !readNumber(args, "zag-holdoff", Model::kHoldoffRange.minimum, Model::kHoldoffRange.maximum,
                  engrave.zagHoldoff, error)) {
    return error;
  }
  if (sweep) {
    // Sweep is read as a double to share the range check, then must be whole: 3.0 sets sweep to 3,
    // while 3.5 is refused.
    if (*sweep != static_cast<int>(*sweep)) return "--sweep takes whole inches from 2 to 5";
    engrave.sweep = static_cast<int>(*sweep);
  }
  return {};
}

}  // namespace vorn::cli
