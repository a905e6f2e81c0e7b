// A headless job refuses to run on a settings file that is not one (or whose numbers the machine
// cannot use), names it, and leaves it on disk as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

#include "config/MachineSettings.h"
#include "sim/SimController.h"
#include "workbench/HeadlessRun.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

std::string fileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(HeadlessSettings, RefusedFileStopsTheJobBeforeAnythingMovesAndStaysOnDisk) {
  fs::path dir = fs::temp_directory_path() / ("vorn-headless-settings-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::vector<uint8_t> nanCounts = encodeSettings(MachineSettings{});
  float nan = std::numeric_limits<float>::quiet_NaN();
  std::memcpy(&nanCounts[2 * 4], &nan, 4);
  const std::pair<const char*, std::string> files[] = {
      {"empty", ""},
      {"92 bytes", std::string(92, '\x01')},
      {"NaN counts", std::string(nanCounts.begin(), nanCounts.end())},
  };
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    fs::path settings = dir / "vorn.settings";
    std::ofstream(settings, std::ios::binary) << bytes;
    HeadlessOptions options;
    options.paths.settingsFile = settings.string();
    options.paths.logDir = (dir / "log").string() + "/";
    options.paths.dataDir = std::string(VORN_SOURCE_DIR) + "/share";
    {
      HeadlessRun run(options);
      EXPECT_FALSE(run.start());
      EXPECT_NE(run.error().find(settings.string()), std::string::npos) << run.error();
      // Only the start-up reached the controller: no move, no laser.
      for (const std::string& line : run.simulator()->transcript()) {
        EXPECT_EQ(line.find("BG"), std::string::npos) << line;
        EXPECT_EQ(line.find("#LEN"), std::string::npos) << line;
      }
    }
    EXPECT_EQ(fileText(settings), bytes);
  }
  // A folder given as the settings file is refused the same way, without an exception.
  HeadlessOptions options;
  options.paths.settingsFile = dir.string();
  options.paths.logDir = (dir / "log").string() + "/";
  options.paths.dataDir = std::string(VORN_SOURCE_DIR) + "/share";
  HeadlessRun run(options);
  EXPECT_FALSE(run.start());
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vorn
