// ScratchDir - a folder of the test's own under the system's temporary folder: made new and
// empty (a unique name, so tests run side by side never share one) and removed with everything
// in it when the test ends.
#pragma once

#include <filesystem>
#include <string>

#include "core/Paths.h"

namespace vorn::test {

class ScratchDir {
 public:
  // `prefix` names the folder ("vorn-engrave-" + a unique ending) for whoever looks in /tmp.
  explicit ScratchDir(const std::string& prefix = "vorn");
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }
  // The full path of `name` in the folder.
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  // Writes `text` to `name` in the folder and returns its full path.
  std::string write(const std::string& name, const std::string& text) const;

  // The places of a machine run kept in this folder: the settings file `settingsName` and the
  // command-log folder "logging/" here, the controller program from the source tree's share/.
  Paths machinePaths(const std::string& settingsName = "vorn.settings") const;

 private:
  std::filesystem::path dir_;
};

// The whole of a file as text; empty when it cannot be read.
std::string readText(const std::filesystem::path& file);

}  // namespace vorn::test
