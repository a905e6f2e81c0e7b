// DmcLibrary - the controller communication library as the program uses it: one operation per
// library entry point, C-style text buffers with their sizes, 32-bit status results (0 means
// success). Callers depend on this interface only; the simulated controller and the network
// link implement it.
#pragma once

#include <cstdint>

namespace vorn {

using DmcHandle = int32_t;             // -1: no handle
using WindowHandle = std::uintptr_t;   // the window that receives the library's notifications

// Status codes the program relies on. Other negative values are passed on unchanged.
namespace dmc {
constexpr int32_t kOk = 0;
constexpr int32_t kError = -1;               // generic failure; for array download: busy, retry
constexpr int32_t kArrayPartial = -2;        // array download accepted
constexpr int32_t kBadControllerNumber = -3; // added by ControllerLink
constexpr int32_t kTimeout = -4;             // no answer within the response time-out
constexpr int32_t kNotConnected = -6;        // added by ControllerLink
constexpr int32_t kFileError = -8;           // a program file that cannot be read
constexpr int32_t kBadHandle = -9;           // an unknown or closed handle
constexpr int32_t kArrayRefused = -10;       // array download refused: no such array or bad values
constexpr int32_t kOutOfStep = -11;          // answers that cannot be tied to their commands
                                             // (late, too many, the wrong shape, unreadable)

// Data-record item codes read with readDataRecordItem.
constexpr uint16_t kItemGeneralStatus = 23;  // axis 1 only; bit 7: a program thread is busy
constexpr uint16_t kItemAxisStatus = 38;     // bit 0 motor off, 7 negative, 15 moving
constexpr uint16_t kItemAxisSwitches = 39;   // active low: bit 1 home, 2 reverse, 3 forward limit
constexpr uint16_t kItemPosition = 42;       // encoder counts
constexpr uint16_t kItemVelocity = 45;       // counts/s x 64.3
constexpr uint16_t kItemTypeInt32 = 4;       // item type: a signed 32-bit value
}  // namespace dmc

class DmcLibrary {
 public:
  virtual ~DmcLibrary() = default;

  // 1: open controller `number` (1-16), reporting to `window`.
  virtual int32_t open(uint16_t number, WindowHandle window, DmcHandle* handle) = 0;
  // 3: the handle of an already open controller `number`.
  virtual int32_t lookupHandle(uint16_t number, DmcHandle* handle) = 0;
  // 4: close; the handle is forgotten whatever the result.
  virtual int32_t close(DmcHandle handle) = 0;
  // 5: send one command string and read its response (terminated, cut to `size`).
  virtual int32_t command(DmcHandle handle, const char* command, char* response,
                          uint32_t size) = 0;
  // 9: the text for a status code.
  virtual int32_t errorText(DmcHandle handle, int32_t code, char* buffer, uint32_t size) = 0;
  // 11: made once after connecting.
  virtual int32_t postConnect(DmcHandle handle) = 0;
  // 13: the controller's identification text.
  virtual int32_t versionText(DmcHandle handle, char* buffer, uint32_t size) = 0;
  // 14: download a program file; `label` 0/nullptr downloads the whole file.
  virtual int32_t downloadFile(DmcHandle handle, const char* path, const char* label) = 0;
  // 21 / 22: read and set the response time-out in milliseconds.
  virtual int32_t getTimeout(DmcHandle handle, int32_t* milliseconds) = 0;
  virtual int32_t setTimeout(DmcHandle handle, int32_t milliseconds) = 0;
  // 30: refresh the data record.
  virtual int32_t refreshDataRecord(DmcHandle handle, uint32_t flag) = 0;
  // 39: change the notification window.
  virtual int32_t changeNotifyWindow(DmcHandle handle, WindowHandle window) = 0;
  // 51: download comma-separated values into array `name`, elements first..last.
  // 0 or -2: accepted; -1: busy, try again.
  virtual int32_t arrayDownload(DmcHandle handle, const char* name, uint16_t first,
                                uint16_t last, const char* data, uint32_t bytes,
                                uint32_t* written) = 0;
  // 57: one item of the refreshed data record for axis 1-4.
  virtual int32_t readDataRecordItem(DmcHandle handle, uint16_t item, uint16_t axis,
                                     uint16_t* type, int32_t* value) = 0;

  // Not a library entry point: what the program does when it gives up on the controller. Sends
  // "ST" and "CB 2" by whatever way is still open, within about `waitMs`, then closes the handle.
  // dmc::kOk when the controller answered both with ":", dmc::kTimeout when they went out but
  // were not confirmed, dmc::kNotConnected when they could not be sent.
  virtual int32_t stopAndClose(DmcHandle handle, int waitMs);
};

}  // namespace vorn
