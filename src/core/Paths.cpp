/*
 * Works out the default places for the settings file, log folder, installed data and per-user
 * data. Each one is taken from its environment variable first, then from a standard per-user
 * location. findDataDir prefers the share/vorn folder beside the installed executable, if it holds
 * vesta5.dmc.
 */
#include "core/Paths.h"

#include <QStandardPaths>
#include <cstdlib>
#include <filesystem>

#include "core/Format.h"

namespace vorn {

namespace {

constexpr double kProgramVersion = 4.23;

// An unset and an empty variable both give an empty string, so an empty variable does not override
// a default.
std::string fromEnv(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? std::string(value) : std::string();
}

std::string findDataDir() {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    // Installed: <prefix>/bin/vorn next to <prefix>/share/vorn.
    fs::path installed = exe.parent_path().parent_path() / "share" / "vorn";
    if (fs::exists(installed / "vesta5.dmc", ec)) return installed.string();
  }
  // Build tree: the source checkout's share/ folder.
  return VORN_SOURCE_SHARE_DIR;
}

}  // namespace

std::string defaultUserDataDir() {
  std::string dir = fromEnv("VORN_USER_DATA_DIR");
  if (!dir.empty()) return dir;
  std::string data = fromEnv("XDG_DATA_HOME");
  if (data.empty()) {
    std::string home = fromEnv("HOME");
    // Without HOME the folder is relative to the current directory: "./vorn".
    data = home.empty() ? std::string(".") : home + "/.local/share";
  }
  return data + "/vorn";
}

// The version goes into the file name. With "%2.0f", 4.23 rounds to 4, padded to two characters.
std::string settingsFileName() { return format("vorn V%2.0f.settings", kProgramVersion); }

Paths Paths::defaults() {
  Paths paths;
  paths.settingsFile = fromEnv("VORN_SETTINGS");
  if (paths.settingsFile.empty()) {
    std::string config =
        QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation).toStdString();
    if (config.empty()) config = ".";
    paths.settingsFile = config + "/" + settingsFileName();
  }
  paths.logDir = fromEnv("VORN_LOG_DIR");
  if (paths.logDir.empty()) {
    // The XDG state folder (Qt 6.4 has no name for it).
    std::string state = fromEnv("XDG_STATE_HOME");
    if (state.empty()) {
      std::string home = fromEnv("HOME");
      state = home.empty() ? std::string(".") : home + "/.local/state";
    }
    paths.logDir = state + "/vorn/logging/";
  }
  // Also adds the slash to a VORN_LOG_DIR value, keeping the ends-with-'/' rule. logDir is never
  // empty here, so back() is valid.
  if (paths.logDir.back() != '/') paths.logDir += '/';
  paths.dataDir = fromEnv("VORN_DATA_DIR");
  if (paths.dataDir.empty()) paths.dataDir = findDataDir();
  paths.userDataDir = defaultUserDataDir();
  return paths;
}

}  // namespace vorn
