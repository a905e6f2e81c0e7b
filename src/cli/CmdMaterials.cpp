// vorn materials: lists, shows, adds and removes the recipes of the materials library.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "cli/Cli.h"
#include "cli/MaterialOption.h"
#include "core/Paths.h"
#include "materials/OldLibrary.h"

namespace {

using vorn::cli::fail;

// Reads one optional numeric option into out. An absent option succeeds and leaves out untouched.
// A present one must parse in full as a finite number no smaller than lo, or error gets the
// message, out is kept and false is returned. For example, "12abc" stops strtod at 'a' and fails,
// and "--loops 0" fails against lo 1.
bool readReal(const vorn::CommandLineArgs& args, const char* name, double lo, double& out,
              std::string& error) {
  const std::optional<std::string> text = args.value(name);
  if (!text) return true;
  char* end = nullptr;
  // errno is cleared first so that an ERANGE seen below can only come from this strtod call.
  errno = 0;
  const double value = std::strtod(text->c_str(), &end);
  // The empty test is needed because strtod on "" returns 0 with end already at the terminator, so
  // "" would otherwise pass as the value 0.
  if (text->empty() || *end != '\0' || errno == ERANGE || !std::isfinite(value) || value < lo) {
    // The wording picks "at least 1" for any positive lo, which matches the one caller that passes
    // a lower bound above zero, loops with lo 1.
    error = std::string("--") + name + " needs a number of " + (lo > 0 ? "at least 1" : "0 or more") +
            ", not '" + *text + "'";
    return false;
  }
  out = value;
  return true;
}

// Prints a recipe one field per line. Every numeric field is always printed, and material, gas,
// gcode file and comments only when non-empty. Lengths carry the recipe's own units text, while
// speed is always printed as in/s.
void show(const vorn::MaterialRecipe& r) {
  std::printf("name: %s\n", r.name.c_str());
  if (!r.material.empty()) std::printf("material: %s\n", r.material.c_str());
  std::printf("thickness: %g %s\n", r.thickness, r.units.c_str());
  std::printf("speed: %g in/s\n", r.speed);
  std::printf("watts: %g\n", r.watts);
  std::printf("loops: %d\n", r.loops);
  std::printf("frequency: %g Hz\n", r.frequency);
  std::printf("pulse width: %g us\n", r.pulseWidth);
  std::printf("nozzle diameter: %g %s\n", r.nozzleDiameter, r.units.c_str());
  std::printf("nozzle distance: %g %s\n", r.nozzleDistance, r.units.c_str());
  std::printf("focal length: %g %s\n", r.focalLength, r.units.c_str());
  if (!r.gas.empty()) std::printf("gas: %s at %g PSI\n", r.gas.c_str(), r.pressure);
  if (!r.gcodeFile.empty()) std::printf("gcode file: %s\n", r.gcodeFile.c_str());
  if (!r.comments.empty()) std::printf("comments: %s\n", r.comments.c_str());
}

// Parses the options, then handles "move" before the library is loaded or locked. Every other
// action loads the library, locking it first for add and remove, and then carries out the action.
// Returns 0 on success, or fail's status.
int materials(const std::vector<std::string>& argv) {
  vorn::CommandLineArgs args(argv, {});
  if (!args.error().empty()) return fail(args.error());
  const auto unknown =
      args.unknown({"data-dir", "user-data-dir", "speed", "watts", "loops", "frequency",
                    "pulse-width", "thickness", "comment", "settings", "log-dir"});
  if (!unknown.empty()) return fail("unknown option " + unknown.front());
  const std::vector<std::string>& words = args.positional();
  if (words.empty()) return fail("materials needs list, show NAME, add NAME, remove NAME or move");
  const std::string& action = words[0];
  const std::string path = vorn::cli::MaterialLibraryFile(args);

  // A library an earlier version kept in the installed data folder is offered, never used.
  const std::optional<std::string> dataDir = args.value("data-dir");
  // The old location is worked out from --data-dir when given, else from the default data folder,
  // whereas the library in use comes from MaterialLibraryFile above.
  const std::string oldPath =
      vorn::MaterialLibraryPath(dataDir ? *dataDir : vorn::Paths::defaults().dataDir);
  // Only a bare "move" is handled here. "move" followed by more words falls through to the
  // unknown-action error further down.
  if (action == "move" && words.size() == 1) {
    if (!vorn::OldLibraryWaiting(oldPath, path)) {
      return fail("no materials library waits in '" + oldPath + "' to be moved to '" + path + "'",
                  1);
    }
    const vorn::OldLibraryMove move = vorn::MoveOldLibrary(oldPath, path);
    if (!move.moved) return fail(move.message, 1);
    std::printf("%s\n", move.message.c_str());
    return 0;
  }
  // This is only a warning on stderr: the action goes on with the library at path.
  if (vorn::OldLibraryWaiting(oldPath, path)) {
    std::fprintf(stderr,
                 "vorn: an earlier version kept a materials library in '%s'; it is not used "
                 "there: 'vorn materials move' moves it to '%s'\n",
                 oldPath.c_str(), path.c_str());
  }

  // A change is read, made and saved while no other vorn changes the library.
  std::optional<vorn::MaterialLibraryLock> lock;
  // The lock lives in the optional until the function returns, so it covers the load, the change
  // and the save together. list and show read without it.
  if (action == "add" || action == "remove") {
    lock.emplace(path);
    if (!lock->held()) return fail(lock->error(), 1);
  }
  vorn::MaterialLibrary library;
  const vorn::LibraryLoadResult loaded = vorn::LoadMaterialLibrary(path, library);
  // Failed stops every action. Damaged is reported, then list and show exit 1, while add and
  // remove go on with whatever LoadMaterialLibrary left in library and save that.
  if (loaded.status == vorn::LibraryLoad::Failed) return fail(loaded.message);
  if (loaded.status == vorn::LibraryLoad::Damaged) {
    std::fprintf(stderr, "vorn: %s\n", loaded.message.c_str());
    if (action == "list" || action == "show") return 1;
  }
  // Gives the command's exit status: 0 when the save succeeds, else fail's status 1.
  const auto save = [&]() {
    const vorn::Outcome saved = vorn::SaveMaterialLibrary(path, library);
    return saved.ok() ? 0 : fail(saved.reason(), 1);
  };

  if (action == "list" && words.size() == 1) {
    for (const vorn::MaterialRecipe& r : library.recipes()) {
      std::printf("%s\t%g in/s\t%g W\t%d loop(s)\n", r.name.c_str(), r.speed, r.watts, r.loops);
    }
    return 0;
  }
  if (action != "show" && action != "add" && action != "remove") {
    return fail("unknown materials action '" + action + "'; use list, show, add, remove or move");
  }
  // show, add and remove each take exactly one NAME, so "show" alone or "show a b" is refused.
  if (words.size() != 2) return fail("materials " + action + " needs one NAME");
  const std::string& name = words[1];
  if (action == "show") {
    const vorn::MaterialRecipe* recipe = library.find(name);
    if (!recipe) return fail("no material '" + name + "'; known: " + library.namesText());
    show(*recipe);
    return 0;
  }
  if (action == "remove") {
    if (!library.remove(name)) return fail("no material '" + name + "'; known: " + library.namesText());
    return save();
  }
  // A duplicate name is refused before any recipe option is read.
  if (library.find(name)) return fail("the material '" + name + "' is already in the library");
  if (!args.has("speed") || !args.has("watts")) return fail("materials add needs --speed and --watts");
  vorn::MaterialRecipe recipe;
  recipe.name = name;
  // loops is read as a double, starting from the recipe's default, so a fraction can be caught
  // before the conversion to int.
  double loops = recipe.loops;
  std::string error;
  // The || chain stops at the first bad option, and error holds only that option's message. Values
  // already parsed are lost with the discarded recipe.
  if (!readReal(args, "speed", 0, recipe.speed, error) ||
      !readReal(args, "watts", 0, recipe.watts, error) ||
      !readReal(args, "loops", 1, loops, error) ||
      !readReal(args, "frequency", 0, recipe.frequency, error) ||
      !readReal(args, "pulse-width", 0, recipe.pulseWidth, error) ||
      !readReal(args, "thickness", 0, recipe.thickness, error)) {
    return fail(error);
  }
  // The 1e6 cap keeps the static_cast within int. For example, 2.5 fails the floor test, while 3
  // is stored as 3.
  if (loops != std::floor(loops) || loops > 1e6) return fail("--loops needs a whole number");
  recipe.loops = static_cast<int>(loops);
  recipe.comments = args.valueOr("comment", "");
  // recipeRangeProblem checks the assembled recipe further; a non-empty answer refuses the add.
  if (std::string problem = vorn::recipeRangeProblem(recipe); !problem.empty()) return fail(problem);
  library.add(recipe);
  return save();
}

}  // namespace

// Registers the command under "materials" with its usage text and description.
VORN_CLI_COMMAND("materials",
                 "materials list | show NAME | remove NAME | add NAME --speed IPS --watts W "
                 "[--loops N] [--frequency HZ] [--pulse-width US] [--thickness T] [--comment TEXT]"
                 " | move",
                 "the materials library in the per-user data folder (move: bring an earlier "
                 "version's in)",
                 materials);
