// MaterialOption - the "--material NAME" option of the job commands and the library place that
// "vorn materials" edits: the library file in the per-user data folder (--user-data-dir,
// VORN_USER_DATA_DIR, else $XDG_DATA_HOME/vorn).
#pragma once

#include <optional>
#include <string>

#include "cli/Cli.h"
#include "materials/MaterialLibrary.h"

namespace vorn::cli {

// The library file for these arguments: materials.json in --user-data-dir or the per-user
// data folder.
std::string MaterialLibraryFile(const CommandLineArgs& args);

// The recipe named by --material, nothing when the option is absent. An unknown name, or a
// library that cannot be read, sets `error` (naming the known recipes).
std::optional<MaterialRecipe> RecipeFromOption(const CommandLineArgs& args, std::string& error);

}  // namespace vorn::cli
