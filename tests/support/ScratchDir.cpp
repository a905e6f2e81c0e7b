/*
 * Makes a new folder under the system temporary folder, removes it with everything in it on
 * destruction, and builds file and machine paths inside it.
 */
#include "support/ScratchDir.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace vorn::test {

ScratchDir::ScratchDir(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  // mkdtemp replaces the trailing "XXXXXX" in place, so `pattern` then holds the made folder's
  // name.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a folder " + pattern);
  dir_ = pattern;
}

ScratchDir::~ScratchDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::string ScratchDir::write(const std::string& name, const std::string& text) const {
  const std::string file = path(name);
  // The temporary stream closes at the statement's end, so the file is complete when its path is
  // returned.
  std::ofstream(file, std::ios::binary) << text;
  return file;
}

Paths ScratchDir::machinePaths(const std::string& settingsName) const {
  Paths paths;
  paths.settingsFile = path(settingsName);
  paths.logDir = path("logging") + "/";
  paths.dataDir = std::string(VORN_SOURCE_DIR) + "/share";
  return paths;
}

std::string readText(const std::filesystem::path& file) {
  // A file that cannot be opened leaves the stream failed, giving an empty string.
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace vorn::test
