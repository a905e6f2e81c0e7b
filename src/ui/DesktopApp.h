// DesktopApp - the desktop program: reads its command line, picks the controller, builds the
// session (document, command log, panel) and the main window in start-up order, and runs until
// the window closes, when the document is closed and the settings are written.
#pragma once

#include <QString>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/MachineOptions.h"
#include "core/Paths.h"
#include "workbench/Controllers.h"

namespace vorn {
class Workbench;
class Clock;
class DmcLibrary;
class Session;
namespace sim {
class SimController;
}
}

namespace vorn::ui {

class MainWindow;
class QtNotifier;
class QtPageTimers;

// The desktop program's options: the machine options every front end takes, and its own.
struct DesktopOptions : MachineOptions {
  std::string screenshots;  // folder: save pictures of every page and dialog, then quit
  std::vector<std::string> files;  // opened each on its page once the window shows
  bool help = false;
};

// Reads the desktop program's options; on a mistake returns nothing and sets `error`.
std::optional<DesktopOptions> parseDesktopOptions(const std::vector<std::string>& args,
                                                  std::string& error);
const char* desktopUsage();

class DesktopApp {
 public:
  // `interactive` false: message boxes go to standard error (no one to answer them).
  DesktopApp(DesktopOptions options, bool interactive);
  ~DesktopApp();

  // A controller library to use instead of the one the options name (tests, embedding).
  void useController(std::unique_ptr<DmcLibrary> library, std::string description);

  // Whether a device exists (the standard pulse generator port, when no port was chosen).
  std::function<bool(const std::string&)> deviceExists;

  // Builds the session and the main window, runs the start-up, shows the window.
  // False when the program cannot start (the reason is on standard error).
  bool initInstance();
  // Closes the document (writes the settings) once; the window may stay. Writes the burn
  // picture first when --burn asked for one; false when it could not be written.
  bool exitInstance();
  // Saves a picture of the main window with each page in front and of each dialog into
  // `folder`; returns the files written (empty on failure).
  std::vector<QString> saveScreenshots(const QString& folder);

  Workbench& workbench() { return *bench_; }
  Session& session();
  MainWindow& frame() { return *frame_; }
  QtNotifier& notifier() { return *notifier_; }
  const std::string& controllerDescription() const { return description_; }

 private:
  DesktopOptions options_;
  Paths paths_;
  std::unique_ptr<QtNotifier> notifier_;
  std::unique_ptr<QtPageTimers> timers_;
  // The transcript's part of the controller set-up: it outlives the controller that writes it
  // and is renamed into place at the exit.
  ControllerSetup transcript_;
  std::unique_ptr<Workbench> bench_;
  std::unique_ptr<MainWindow> frame_;
  std::string description_;
  std::unique_ptr<DmcLibrary> givenLibrary_;
  sim::SimController* simulator_ = nullptr;  // the simulated controller, when it is one
  bool exited_ = false;
};

}  // namespace vorn::ui

// The desktop program's entry, called by main() when no sub-command is given.
int runDesktop(int argc, char** argv);
