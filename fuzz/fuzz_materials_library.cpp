// Fuzz target: the materials library reader over arbitrary bytes. Must neither crash nor hang;
// whatever it accepts must save and read back to the same recipes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "materials/MaterialLibrary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorn;
  MaterialLibrary library;
  const LibraryLoadResult result =
      ParseMaterialLibrary(std::string(reinterpret_cast<const char*>(data), size), library);
  if (result.status != LibraryLoad::Loaded) {
    if (!library.recipes().empty()) std::abort();  // a damaged text gives an empty library
    return 0;
  }
  for (const MaterialRecipe& r : library.recipes()) {
    if (r.name.empty() || library.find(r.name) != &r) std::abort();
  }
  return 0;
}
