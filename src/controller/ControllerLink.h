// ControllerLink - the single channel to the motion controller: opens and closes the library
// handle, holds a recursive lock around each library call, and adds its own two status codes
// (-3 bad controller number, -6 not connected).
#pragma once

#include <cstdint>
#include <mutex>

#include "controller/DmcLibrary.h"

namespace vorn {

class ControllerLink {
 public:
  explicit ControllerLink(DmcLibrary& library) : library_(&library) {}
  ~ControllerLink();
  ControllerLink(const ControllerLink&) = delete;
  ControllerLink& operator=(const ControllerLink&) = delete;

  int32_t open();
  int32_t close();
  DmcHandle lookupHandle();
  void setNotifyWindow(WindowHandle window);
  int32_t command(const char* text, char* response, uint32_t size);
  int32_t errorText(int32_t code, char* buffer, uint32_t size);
  int32_t postConnect();
  int32_t versionText(char* buffer, uint32_t size);
  int32_t refreshRecord(uint32_t flag);
  int32_t readRecordItem(uint16_t item, uint16_t axis, uint16_t* type, int32_t* value);

  // The library itself, for the callers that make the direct calls (program download,
  // response time-out, array download) with the handle from lookupHandle().
  DmcLibrary& library() { return *library_; }

  uint16_t controllerNumber = 0;
  WindowHandle notifyWindow = 0;
  DmcHandle handle = -1;
  int connected = 0;
  int32_t lastResult = 0;

 private:
  DmcLibrary* library_;
  std::recursive_mutex lock_;
};

}  // namespace vorn
