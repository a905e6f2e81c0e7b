/*
 * Turns parsed command-line options into MachineOptions and the paths they override.
 * readMachineOptions copies each text option through a table of member pointers, then checks the
 * option values in turn. It returns the first problem as a sentence, or an empty string.
 */
#include "core/MachineOptions.h"

#include <sys/stat.h>

#include <cstdlib>

namespace vorn {

namespace {

bool isFolder(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

Paths MachineOptions::paths() const {
  Paths paths = Paths::defaults();
  if (!settings.empty()) paths.settingsFile = settings;
  // The log folder always ends in a slash, so a file name can be appended directly: "logs" becomes
  // "logs/".
  if (!logDir.empty()) paths.logDir = logDir.back() == '/' ? logDir : logDir + "/";
  if (!dataDir.empty()) paths.dataDir = dataDir;
  if (!userDataDir.empty()) paths.userDataDir = userDataDir;
  return paths;
}

const std::vector<std::string>& machineOptionNames() {
  static const std::vector<std::string> names = {"settings",   "log-dir",    "data-dir",
                                                 "user-data-dir", "controller", "transcript",
                                                 "burn",     "burn-dpi",   "pulse-port"};
  return names;
}

std::string readMachineOptions(const CommandLineArgs& args, MachineOptions& options) {
  if (!args.error().empty()) return args.error();
  const std::pair<const char*, std::string MachineOptions::*> texts[] = {
      {"settings", &MachineOptions::settings},     {"log-dir", &MachineOptions::logDir},
      {"data-dir", &MachineOptions::dataDir},      {"user-data-dir", &MachineOptions::userDataDir},
      {"controller", &MachineOptions::controller},
      {"transcript", &MachineOptions::transcript}, {"burn", &MachineOptions::burn},
      {"pulse-port", &MachineOptions::pulsePort}};
  for (const auto& [name, field] : texts) {
    auto value = args.value(name);
    if (!value) continue;
    // A value given but empty, as with "--log-dir=", is refused rather than clearing the field.
    if (value->empty()) return std::string("--") + name + " needs a value";
    options.*field = *value;
  }
  const std::string& c = options.controller;
  if (!c.empty() && c != "sim" && c != "none" && c.rfind("tcp://", 0) != 0) {
    return "--controller takes sim, none or tcp://HOST[:PORT], not '" + c + "'";
  }
  if (isFolder(options.settings)) {
    return "the settings file '" + options.settings + "' is a folder, not a file";
  }
  if (auto dpi = args.value("burn-dpi")) {
    char* end = nullptr;
    options.burnDpi = std::strtod(dpi->c_str(), &end);
    // The whole text must be a number: "300dpi" leaves end on 'd' and fails. The negated range
    // test also rejects NaN.
    if (end == dpi->c_str() || *end || !(options.burnDpi >= 1 && options.burnDpi <= 2000)) {
      return "--burn-dpi takes a resolution from 1 to 2000 dots per inch";
    }
  }
  // With no --controller given, the burn option is allowed.
  if (!options.burn.empty() && !c.empty() && c != "sim") {
    return "--burn needs the simulated controller";
  }
  return {};
}

}  // namespace vorn
