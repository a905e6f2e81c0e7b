// MachineOptions - the options every front end takes to choose its machine: the settings file,
// the log and data folders, the controller, the simulated controller's transcript and burn
// picture, and the pulse generator's port. Read once here for the desktop program and every
// sub-command.
#pragma once

#include <string>
#include <vector>

#include "core/CommandLineArgs.h"
#include "core/Paths.h"

namespace vorn {

struct MachineOptions {
  std::string settings;    // settings file; empty: the per-user default
  std::string logDir;      // command-log folder; empty: the per-user default
  std::string dataDir;     // installed data (controller program); empty: the default
  std::string userDataDir; // per-user data (the materials library); empty: the default
  std::string controller;  // "sim", "none" or "tcp://HOST[:PORT]"; empty: the simulated one
  std::string transcript;  // file the simulated controller writes every command to
  // The simulated controller's burn picture and its resolution.
  std::string burn;
  double burnDpi = 200;
  // The pulse generator's serial port: empty for the standard one, a device path, or "none" to
  // leave it closed.
  std::string pulsePort;

  // The per-user places with the folders and file given here put in.
  Paths paths() const;
};

// The option names read by readMachineOptions (for CommandLineArgs::unknown).
const std::vector<std::string>& machineOptionNames();

// Reads the machine options from `args`; returns what is wrong with them, empty when they are
// sound.
std::string readMachineOptions(const CommandLineArgs& args, MachineOptions& options);

}  // namespace vorn
