// MaterialOption - the "--material NAME" option of the job commands and the library place that
// "vorn materials" edits: the library file in the data folder (--data-dir, VORN_DATA_DIR).
#pragma once

#include <optional>
#include <string>

#include "cli/Cli.h"
#include "materials/MaterialLibrary.h"

namespace vorn::cli {

// The library file for these arguments: materials.json in --data-dir or the default data folder.
std::string MaterialLibraryFile(const CommandLineArgs& args);

// The recipe named by --material, nothing when the option is absent. An unknown name, or a
// library that cannot be read, sets `error` (naming the known recipes).
std::optional<MaterialRecipe> RecipeFromOption(const CommandLineArgs& args, std::string& error);

}  // namespace vorn::cli
