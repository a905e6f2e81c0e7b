/*
 * Builds the controller link and motor configuration, then at start-up opens the link and loads
 * the settings file, recording why a file was refused or that it is read-only. An encoded snapshot
 * of the settings taken after start-up lets close() decide whether to replace the file. close()
 * raises shutdownRequested and writes the settings; finish(), run later, waits for the serial
 * worker to clear that flag and then closes the link. Each of the two runs at most once.
 */
#include "app/MachineDocument.h"

#include <filesystem>

#include "app/ControlPanel.h"
#include "core/Clock.h"
#include "core/Format.h"
#include "core/Notifier.h"

namespace vorn {

namespace {
const char* kNoticeTitle = "Notice! Doing Galil programming...Standby...";
const std::vector<std::string> kNoticeLines = {
    "Connecting to and micro-programming Galil card #1 in registry.",
    "(If this fails be sure you have a 18xx PCI type of card registered as #1)",
    "This may take a few seconds..."};
}  // namespace

MachineDocument::MachineDocument(DmcLibrary& library, Clock& clock, Notifier& notifier, Paths paths)
    : link(library), motor(link, settingsReady), clock_(clock), notifier_(notifier),
      paths_(std::move(paths)) {}

// finish() is guarded by finished_, so after Session::close this does nothing.
MachineDocument::~MachineDocument() { finish(); }

std::string MachineDocument::title() const {
  return format("vorn Beta %2.2f Brackwater Systems", static_cast<double>(kProgramVersion));
}

void MachineDocument::startUp(ControlPanel& v, const SerialWorkerFactory& makeWorker) {
  panel = &v;
  settingsReady = false;
  if (makeWorker) serialWorker = makeWorker(2, shutdownRequested);
  notifier_.showNotice(kNoticeTitle, kNoticeLines);
  link.controllerNumber = 1;
  link.setNotifyWindow(v.windowHandle());
  link.open();
  settingsFile = paths_.settingsFile;
  std::error_code ec;
  // The error_code overload does not throw; a symlink counts as present even when its target is
  // missing.
  bool present = std::filesystem::exists(std::filesystem::symlink_status(settingsFile, ec));
  // A missing file is not read: the defaults stay and settingsProblem_ stays empty.
  if (present && !readSettings(settingsFile, &settingsProblem_) && settingsProblem_.empty()) {
    settingsProblem_ = "the settings file could not be read";
  }
  settingsAtStart_ = encodeSettings(motor.settings());
  std::string readOnly;
  if (present && !settingsFileWritable(settingsFile, &readOnly)) {
    settingsReadOnly_ = true;
    notifier_.statusText(readOnly + "; changed settings stay in memory");
  }
  notifier_.hideNotice();
  settingsReady = true;
}

bool MachineDocument::readSettings(const std::string& path) { return readSettings(path, nullptr); }

bool MachineDocument::readSettings(const std::string& path, std::string* error) {
  // Only a successful read reaches motor.load, so a refused file leaves the configuration as it
  // was.
  SettingsReadResult result = readSettingsFile(path, motor.settings());
  if (!result.outcome.ok()) {
    if (error) *error = result.outcome.reason();
    notifier_.messageBox(result.outcome.reason());
    return false;
  }
  motor.load(result.contents);
  return true;
}

bool MachineDocument::writeSettings(const std::string& path) {
  const Outcome written = writeSettingsFile(path, motor.settings());
  if (!written.ok()) notifier_.messageBox(written.reason());
  return written.ok();
}

void MachineDocument::close() {
  if (closed_) return;
  closed_ = true;
  // Raised before the write, so the worker can be ending while the file is written.
  shutdownRequested = true;
  if (!settingsFile.empty() && mayWriteSettingsAtClose()) writeSettings(settingsFile);
  if (stopSystemTimer) stopSystemTimer();
}

bool MachineDocument::mayWriteSettingsAtClose() {
  bool changed = encodeSettings(motor.settings()) != settingsAtStart_;
  if (settingsReadOnly_) {
    if (changed) {
      notifier_.messageBox(format("The settings file '%s' is read-only: the changed settings "
                                  "were not saved.",
                                  settingsFile.c_str()));
    }
    return false;
  }
  // A refused file is somebody's data, not ours, until the operator sets values of their own;
  // an unchanged one may hold what another vorn wrote meanwhile.
  if (changed) return true;
  // Unchanged settings are written only when start-up found no problem and no file exists now; a
  // file missing at start-up is created with the values in use.
  std::error_code ec;
  const bool present = std::filesystem::exists(std::filesystem::symlink_status(settingsFile, ec));
  return settingsProblem_.empty() && !present;
}

void MachineDocument::finish() {
  if (finished_) return;
  finished_ = true;
  // Without a worker nobody would clear the flag; there is nothing to wait for then.
  if (serialWorker) {
    // Polls up to six times at 100 ms for the worker to clear the flag; if close() never raised
    // it, the loop ends at once.
    for (int i = 0; i < 6 && shutdownRequested.load(); ++i) clock_.sleepMs(100);
  }
  serialWorker.reset();
  link.close();
}

}  // namespace vorn
