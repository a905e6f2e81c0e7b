// MaterialLibrary - the operator's book of cutting recipes, one per material and thickness, kept
// as a JSON file in the per-user data folder. Saves are atomic (written beside, synced and
// renamed: a crash or a full disk leaves the old file or the new one, never half of one); a file
// that cannot be understood is reported and renamed aside, never overwritten. A change is read,
// made and saved under MaterialLibraryLock, so two writers at once lose nothing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/Outcome.h"

namespace vorn {

struct MaterialRecipe {
  std::string name;      // what the list shows; unique in a library
  std::string material;  // the kind of stock: "acrylic", "plywood", ...
  double thickness = 0;        // recipe units
  std::string units = "in";    // "in" or "mm": thickness, nozzle and focal lengths
  double speed = 0;            // in/s, cutting speed
  double watts = 0;            // laser power, W
  int loops = 1;               // passes over each cut
  double frequency = 0;        // Hz, pulse generator; 0: not set
  double pulseWidth = 0;       // µs, pulse generator
  double nozzleDiameter = 0;   // recipe units
  double nozzleDistance = 0;   // recipe units
  double focalLength = 0;      // recipe units
  std::string gas;             // "Air", "Oxygen", ...
  double pressure = 0;         // PSI
  std::string gcodeFile;       // a program that goes with the recipe
  std::string comments;

  bool operator==(const MaterialRecipe&) const = default;
};

// What the machine can do with a recipe: the XY speeds the panel's slide and the run options
// take, and the laser power knob's range.
constexpr double kRecipeMinSpeed = 0.001;  // in/s
constexpr double kRecipeMaxSpeed = 1000;   // in/s
constexpr double kRecipeMaxWatts = 100;    // W
// Why the recipe cannot be used as it stands ("the speed 1e+308 in/s of 'NAME' is outside
// 0.001 to 1000 in/s"); empty when its numbers are within the machine's ranges.
std::string recipeRangeProblem(const MaterialRecipe& recipe);

class MaterialLibrary {
 public:
  const std::vector<MaterialRecipe>& recipes() const { return recipes_; }
  const MaterialRecipe* find(const std::string& name) const;
  // False when a recipe of that name is already there (or the name is empty).
  bool add(const MaterialRecipe& recipe);
  // Replaces the recipe called `name` (the new one may carry another name, not one in use).
  bool update(const std::string& name, const MaterialRecipe& recipe);
  bool remove(const std::string& name);
  // "acrylic 3mm, plywood 6mm" or "(none)": for messages about unknown names.
  std::string namesText() const;

 private:
  std::vector<MaterialRecipe> recipes_;
};

// The library's place: "materials.json" in the data folder.
std::string MaterialLibraryPath(const std::string& dataDir);

enum class LibraryLoad {
  Loaded,   // read; also an empty library
  Missing,  // no file yet: an empty library
  Damaged,  // not a library: renamed aside, an empty library
  Failed,   // could not be read or renamed: left where it is, an empty library
};

struct LibraryLoadResult {
  LibraryLoad status = LibraryLoad::Loaded;
  std::string message;    // what happened, for the operator; empty when Loaded or Missing
  std::string keptAside;  // where a damaged file went
};

// Reads the library at `path` into `library` (emptied first).
LibraryLoadResult LoadMaterialLibrary(const std::string& path, MaterialLibrary& library);
// The same from text already in memory; a damaged text is only reported.
LibraryLoadResult ParseMaterialLibrary(const std::string& text, MaterialLibrary& library);
// Writes the library atomically, creating the folder when needed.
Outcome SaveMaterialLibrary(const std::string& path, const MaterialLibrary& library);

// The library's lock for a read-modify-write: an exclusive flock on "PATH.lock" beside it (the
// library itself is replaced by each save, so it cannot carry the lock). Another writer waits
// up to `waitMs` for it.
class MaterialLibraryLock {
 public:
  explicit MaterialLibraryLock(const std::string& libraryPath, int waitMs = 10000);
  ~MaterialLibraryLock();
  MaterialLibraryLock(const MaterialLibraryLock&) = delete;
  MaterialLibraryLock& operator=(const MaterialLibraryLock&) = delete;
  bool held() const { return fd_ >= 0; }
  const std::string& error() const { return error_; }

 private:
  int fd_ = -1;
  std::string error_;
};

}  // namespace vorn
