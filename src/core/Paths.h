// Paths - where vorn keeps its files: the settings file, the command-log folder, the installed
// data (the controller program, the guide; read only) and the per-user data folder (the
// materials library: everything the program writes besides settings and logs). Each place has
// a per-user default and can be overridden by a command-line option or an environment
// variable, so tests never touch the operator's files.
#pragma once

#include <string>

namespace vorn {

struct Paths {
  std::string settingsFile;  // VORN_SETTINGS, --settings
  std::string logDir;        // VORN_LOG_DIR, --log-dir; ends with '/'
  std::string dataDir;       // VORN_DATA_DIR, --data-dir; holds vesta5.dmc, read only
  std::string userDataDir;   // VORN_USER_DATA_DIR, --user-data-dir; $XDG_DATA_HOME/vorn

  // Defaults from the environment, then the standard per-user places.
  static Paths defaults();
  std::string controllerProgram() const { return dataDir + "/vesta5.dmc"; }
  // The materials library, and where earlier versions kept it (the installed data folder).
  std::string materialLibrary() const { return userDataDir + "/materials.json"; }
  std::string oldMaterialLibrary() const { return dataDir + "/materials.json"; }
};

// The per-user data folder: VORN_USER_DATA_DIR, else $XDG_DATA_HOME/vorn (~/.local/share/vorn).
std::string defaultUserDataDir();

// The settings file's name: "vorn V%2.0f.settings" with the program version.
std::string settingsFileName();

}  // namespace vorn
