// Session - one run of vorn put together in start-up order: the clock, the controller library,
// the document, the command log and the control panel. The desktop program and every headless
// command build one; tests build one on a virtual clock.
#pragma once

#include <memory>
#include <string>

#include "app/MachineDocument.h"
#include "app/ControlPanel.h"
#include "controller/CommandLog.h"
#include "core/Clock.h"
#include "core/Paths.h"

namespace vorn {

class Notifier;

// A controller library for when no controller is configured: every open fails.
class NoController final : public DmcLibrary {
 public:
  int32_t open(uint16_t, WindowHandle, DmcHandle*) override { return dmc::kError; }
  int32_t lookupHandle(uint16_t, DmcHandle*) override { return dmc::kError; }
  int32_t close(DmcHandle) override { return 0; }
  int32_t command(DmcHandle, const char*, char* response, uint32_t size) override;
  int32_t errorText(DmcHandle, int32_t code, char* buffer, uint32_t size) override;
  int32_t postConnect(DmcHandle) override { return dmc::kError; }
  int32_t versionText(DmcHandle, char*, uint32_t) override { return dmc::kError; }
  int32_t downloadFile(DmcHandle, const char*, const char*) override { return dmc::kError; }
  int32_t getTimeout(DmcHandle, int32_t*) override { return dmc::kError; }
  int32_t setTimeout(DmcHandle, int32_t) override { return dmc::kError; }
  int32_t refreshDataRecord(DmcHandle, uint32_t) override { return dmc::kError; }
  int32_t changeNotifyWindow(DmcHandle, WindowHandle) override { return dmc::kError; }
  int32_t arrayDownload(DmcHandle, const char*, uint16_t, uint16_t, const char*, uint32_t,
                        uint32_t*) override {
    return dmc::kError;
  }
  int32_t readDataRecordItem(DmcHandle, uint16_t, uint16_t, uint16_t*, int32_t*) override {
    return dmc::kError;
  }
};

class Session {
 public:
  Session(std::unique_ptr<Clock> clock, std::unique_ptr<DmcLibrary> library, Notifier& notifier,
          const Paths& paths);
  ~Session();

  // The document's start-up, then the panel's. True when the controller program is running.
  bool startUp(const SerialWorkerFactory& makeWorker = {});
  // Closes the document (writes the settings) and the link.
  void close();

  Clock& clock() { return *clock_; }
  DmcLibrary& library() { return *library_; }

 private:
  std::unique_ptr<Clock> clock_;
  std::unique_ptr<DmcLibrary> library_;

 public:
  MachineDocument doc;
  CommandLog log;
  ControlPanel panel;

 private:
  bool closed_ = false;
};

}  // namespace vorn
