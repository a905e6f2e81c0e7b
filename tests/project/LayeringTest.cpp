// The module layers drawn in docs/architecture.md hold in the code: a module includes headers
// only from modules on a lower layer. The layers are read from the document itself (its
// ```layers block), so the picture and this check cannot drift apart.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Layer number of every module, from the lines "  N  module module ..." of the block.
std::map<std::string, int> readLayers(const fs::path& document) {
  std::ifstream in(document);
  std::map<std::string, int> layers;
  std::string line;
  bool inBlock = false;
  while (std::getline(in, line)) {
    if (line.rfind("```", 0) == 0) {
      if (inBlock) break;
      inBlock = line == "```layers";
      continue;
    }
    if (!inBlock) continue;
    std::istringstream words(line);
    int layer = 0;
    if (!(words >> layer)) continue;  // a heading or a blank line of the picture
    std::string module;
    while (words >> module && module != "|") layers[module] = layer;
  }
  return layers;
}

struct Include {
  std::string file;
  int lineNumber;
  std::string module;  // the module the included header belongs to
};

std::vector<Include> moduleIncludes(const fs::path& moduleDir) {
  static const std::regex kInclude(R"re(^\s*#\s*include\s*"([a-z0-9_]+)/)re");
  std::vector<Include> found;
  for (const auto& entry : fs::recursive_directory_iterator(moduleDir)) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".h" && ext != ".cpp") continue;
    std::ifstream in(entry.path());
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
      ++number;
      std::smatch m;
      if (std::regex_search(line, m, kInclude))
        found.push_back({entry.path().filename().string(), number, m[1]});
    }
  }
  return found;
}

const fs::path kSource = fs::path(VORN_SOURCE_DIR) / "src";
const fs::path kDocument = fs::path(VORN_SOURCE_DIR) / "docs" / "architecture.md";

}  // namespace

TEST(Layering, EveryModuleOfTheSourceTreeHasALayer) {
  const auto layers = readLayers(kDocument);
  ASSERT_FALSE(layers.empty()) << "no ```layers block in " << kDocument;
  for (const auto& entry : fs::directory_iterator(kSource)) {
    if (!entry.is_directory()) continue;
    const std::string module = entry.path().filename().string();
    EXPECT_TRUE(layers.count(module)) << "src/" << module << " is missing from the layers of "
                                      << kDocument.filename();
  }
  for (const auto& [module, layer] : layers)
    EXPECT_TRUE(fs::is_directory(kSource / module))
        << "the layers name '" << module << "', which is not a folder of src/";
}

TEST(Layering, ModulesIncludeOnlyModulesOnLowerLayers) {
  const auto layers = readLayers(kDocument);
  ASSERT_FALSE(layers.empty());
  for (const auto& [module, layer] : layers) {
    for (const Include& include : moduleIncludes(kSource / module)) {
      if (include.module == module) continue;
      const auto target = layers.find(include.module);
      if (target == layers.end()) continue;  // not a module of ours ("ui_…" generated files)
      EXPECT_LT(target->second, layer)
          << "src/" << module << "/" << include.file << ":" << include.lineNumber << " includes "
          << include.module << "/ (layer " << target->second << ") from layer " << layer;
    }
  }
}
