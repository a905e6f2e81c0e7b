/*
 * Finds the recipe named by --material in the library file of the per-user data folder, refusing a
 * library that is damaged or failed to load, an unknown name, or a recipe outside its ranges.
 */
#include "cli/MaterialOption.h"

#include "core/Paths.h"

namespace vorn::cli {

std::string MaterialLibraryFile(const CommandLineArgs& args) {
  const std::optional<std::string> dataDir = args.value("user-data-dir");
  return MaterialLibraryPath(dataDir ? *dataDir : defaultUserDataDir());
}

std::optional<MaterialRecipe> RecipeFromOption(const CommandLineArgs& args, std::string& error) {
  const std::optional<std::string> name = args.value("material");
  if (!name) return std::nullopt;
  MaterialLibrary library;
  const std::string path = MaterialLibraryFile(args);
  const LibraryLoadResult loaded = LoadMaterialLibrary(path, library);
  // Any other load status goes on to the lookup with whatever the library holds.
  if (loaded.status == LibraryLoad::Damaged || loaded.status == LibraryLoad::Failed) {
    error = loaded.message;
    return std::nullopt;
  }
  const MaterialRecipe* recipe = library.find(*name);
  if (!recipe) {
    error = "no material '" + *name + "' in " + path + "; known: " + library.namesText();
    return std::nullopt;
  }
  if (std::string problem = recipeRangeProblem(*recipe); !problem.empty()) {
    error = "not run: " + problem;
    return std::nullopt;
  }
  return *recipe;
}

}  // namespace vorn::cli
