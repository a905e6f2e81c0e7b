// Controllers - turns the --controller choice into a controller library: the built-in
// simulated controller ("sim", the default), a controller on the network ("tcp://HOST[:PORT]")
// or none ("none"), with the transcript of what the simulated controller receives.
#pragma once

#include <fstream>
#include <memory>
#include <string>

#include "config/MachineSettings.h"
#include "controller/DmcLibrary.h"
#include "core/Clock.h"

namespace vorn {

namespace sim {
class SimController;
}

// What the choice made. Keep it alive while the library is in use: the transcript file is
// written by the simulated controller.
struct ControllerSetup {
  std::unique_ptr<std::ostream> transcript;
  std::unique_ptr<std::streambuf> transcriptStream;  // behind `transcript` for /dev/stdout
  std::string transcriptPath;    // its final name
  std::string transcriptBeside;  // where it is written until finishTranscript (the stream itself
                                 // for /dev/stdout and the like)
  std::unique_ptr<DmcLibrary> library;  // moved into the session
  sim::SimController* simulator = nullptr;  // the simulated controller, when it is one
  std::string description;  // "simulated controller", "controller at HOST:PORT", "no controller"
  std::string error;        // when the choice could not be made
};

// The simulated machine takes its encoder resolution and travel from `settings`.
ControllerSetup makeController(const std::string& choice, const Clock& clock,
                               const MachineSettings& settings, const std::string& transcriptPath);

// Closes the transcript and renames it into place, synced; false when any of it failed (the
// old file at its name is then as it was, and nothing is left beside it).
bool finishTranscript(ControllerSetup& setup);
// Removes a transcript never finished.
void dropTranscript(ControllerSetup& setup);

// The machine settings the settings file holds, or the initial values when it cannot be read.
MachineSettings settingsForSimulator(const std::string& settingsFile);

}  // namespace vorn
