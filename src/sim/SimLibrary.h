// SimLibrary - the controller communication library backed by the simulated controller: the
// program's default controller. Controller number 1 is the simulated card; every call first lets
// the simulation catch up with the clock.
#pragma once

#include <memory>

#include "controller/DmcLibrary.h"
#include "controller/LibrarySupport.h"
#include "sim/SimController.h"

namespace vorn::sim {

class SimLibrary final : public DmcLibrary {
 public:
  // Owns a new simulated controller.
  explicit SimLibrary(const Clock& clock, SimConfig config = {});
  // Serves an existing one (shared with a console or a network server).
  explicit SimLibrary(SimController& controller);

  SimController& controller() { return *controller_; }

  int32_t open(uint16_t number, WindowHandle window, DmcHandle* handle) override;
  int32_t lookupHandle(uint16_t number, DmcHandle* handle) override;
  int32_t close(DmcHandle handle) override;
  int32_t command(DmcHandle handle, const char* command, char* response, uint32_t size) override;
  int32_t errorText(DmcHandle handle, int32_t code, char* buffer, uint32_t size) override;
  int32_t postConnect(DmcHandle handle) override;
  int32_t versionText(DmcHandle handle, char* buffer, uint32_t size) override;
  int32_t downloadFile(DmcHandle handle, const char* path, const char* label) override;
  int32_t getTimeout(DmcHandle handle, int32_t* milliseconds) override;
  int32_t setTimeout(DmcHandle handle, int32_t milliseconds) override;
  int32_t refreshDataRecord(DmcHandle handle, uint32_t flag) override;
  int32_t changeNotifyWindow(DmcHandle handle, WindowHandle window) override;
  int32_t arrayDownload(DmcHandle handle, const char* name, uint16_t first, uint16_t last,
                        const char* data, uint32_t bytes, uint32_t* written) override;
  int32_t readDataRecordItem(DmcHandle handle, uint16_t item, uint16_t axis, uint16_t* type,
                             int32_t* value) override;

  static constexpr uint16_t kControllerNumber = 1;
  static constexpr DmcHandle kHandle = 1;
  static constexpr uint16_t kItemType = dmc::kItemTypeInt32;

  // The library's texts for its status codes (also used by the network link).
  static const char* statusText(int32_t code);

 private:
  bool valid(DmcHandle handle) const { return isOpen_ && handle == kHandle; }

  std::unique_ptr<SimController> owned_;
  SimController* controller_;
  bool isOpen_ = false;
  WindowHandle window_ = 0;
  int32_t timeoutMs_ = 5000;
};

using vorn::copyOut;

}  // namespace vorn::sim
