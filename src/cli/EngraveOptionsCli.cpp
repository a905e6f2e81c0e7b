#include "cli/EngraveOptionsCli.h"

#include "cli/Headless.h"

namespace vorn::cli {

std::vector<std::string> engraveSwitches() { return {"column-test"}; }

std::vector<std::string> engraveOptionNames() {
  return {"width", "ppi", "threshold", "zig-holdoff", "zag-holdoff", "column-test", "dither"};
}

std::string readEngraveOptions(const CommandLineArgs& args, EngraveOptions& engrave) {
  using Model = RasterPageModel;
  std::string error;
  if (!args.positional().empty()) engrave.picturePath = args.positional().front();
  engrave.columnTest = args.has("column-test");
  if (auto dither = args.value("dither")) {
    const std::optional<DitherMode> mode = DitherModeNamed(*dither);
    if (!mode) {
      return "--dither must be threshold, floyd-steinberg, jarvis or bayer, not '" + *dither + "'";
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
    return error;
  }
  return {};
}

}  // namespace vorn::cli
