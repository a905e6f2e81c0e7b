// MachineDocument - the program's single document: it owns the controller link, the motor
// configuration (the live machine settings) and the pulse generator's serial worker, loads the
// settings file at start-up and writes it back at close.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/MotorPage.h"
#include "controller/ControllerLink.h"
#include "core/Paths.h"

namespace vorn {

class Clock;
class Notifier;
class ControlPanel;

// The pulse generator's serial worker as the document sees it: started at start-up, told to
// end through shutdownRequested, which it clears when it has ended.
class SerialWorker {
 public:
  virtual ~SerialWorker() = default;
  virtual bool running() const = 0;
};
using SerialWorkerFactory =
    std::function<std::unique_ptr<SerialWorker>(int port, std::atomic<bool>& shutdownRequested)>;

// The last speeds sent to the controller (the XY slide's value, the Z and A jog slides' percent);
// a speed is sent only when it differs.
struct SpeedsSent {
  float xy = 99.0f, z = 99.0f, w = 99.0f;
};

class MachineDocument {
 public:
  MachineDocument(DmcLibrary& library, Clock& clock, Notifier& notifier, Paths paths);
  ~MachineDocument();
  MachineDocument(const MachineDocument&) = delete;
  MachineDocument& operator=(const MachineDocument&) = delete;

  // The document's start-up: serial worker, notice, controller link, settings file.
  void startUp(ControlPanel& panel, const SerialWorkerFactory& makeWorker = {});
  // The close step: ask the worker to end, write the settings file, stop the page timers.
  void close();
  // The destruction step: wait at most 600 ms for the serial worker, then close the link.
  void finish();

  // File commands: read a settings file into the motor configuration; write the current
  // values to a file. Both report failures through the notifier and return false; a file that
  // is refused changes nothing, in memory or on disk.
  bool readSettings(const std::string& path);
  bool writeSettings(const std::string& path);
  // Why the settings file named at start-up was refused; empty when it was read or missing.
  const std::string& settingsProblem() const { return settingsProblem_; }
  // The start-up settings file exists but may not be replaced: the settings live in memory.
  bool settingsReadOnly() const { return settingsReadOnly_; }

  std::string title() const;  // "vorn Beta 4.23 Brackwater Systems"
  const MachineSettings& settings() const { return motor.settings(); }

  ControllerLink link;
  MotorPage motor;
  bool settingsReady = false;
  std::atomic<bool> shutdownRequested{false};
  std::string settingsFile;
  SpeedsSent speedsSent;
  ControlPanel* panel = nullptr;
  std::unique_ptr<SerialWorker> serialWorker;
  std::function<void()> stopSystemTimer;  // the system page's periodic timer

  Clock& clock() { return clock_; }
  Notifier& notifier() { return notifier_; }
  const Paths& paths() const { return paths_; }

 private:
  Clock& clock_;
  Notifier& notifier_;
  Paths paths_;
  // Whether the close step may write the start-up settings file: only one that was read as a
  // settings file (or did not exist) is replaced, or any writable one once the settings in use
  // differ from those the start-up left (the operator changed them).
  bool mayWriteSettingsAtClose();
  bool readSettings(const std::string& path, std::string* error);

  std::string settingsProblem_;
  bool settingsReadOnly_ = false;
  std::vector<uint8_t> settingsAtStart_;  // the values in use after start-up, encoded
  bool closed_ = false;
  bool finished_ = false;
};

}  // namespace vorn
