// EngraveOptionsCli - the raster page's values as options ("--size", "--ppi", ...): read by
// "engrave" and by "frame" for a picture.
#pragma once

#include <string>
#include <vector>

#include "cli/Cli.h"
#include "workbench/HeadlessEngrave.h"

namespace vorn::cli {

std::vector<std::string> engraveSwitches();
std::vector<std::string> engraveOptionNames();

// Reads the options and the PICTURE (the one positional argument) into `out`; an error text,
// empty when they are sound.
std::string readEngraveOptions(const CommandLineArgs& args, EngraveOptions& out);

}  // namespace vorn::cli
