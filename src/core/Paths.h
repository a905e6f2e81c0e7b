// Paths - where vorn keeps its files: the settings file, the command-log folder and the
// installed data (the controller program). Each place has a per-user default and can be
// overridden by a command-line option or an environment variable, so tests never touch the
// operator's files.
#pragma once

#include <string>

namespace vorn {

struct Paths {
  std::string settingsFile;  // VORN_SETTINGS, --settings
  std::string logDir;        // VORN_LOG_DIR, --log-dir; ends with '/'
  std::string dataDir;       // VORN_DATA_DIR, --data-dir; holds vesta5.dmc

  // Defaults from the environment, then the standard per-user places.
  static Paths defaults();
  std::string controllerProgram() const { return dataDir + "/vesta5.dmc"; }
};

// The settings file's name: "vorn V%2.0f.settings" with the program version.
std::string settingsFileName();

}  // namespace vorn
