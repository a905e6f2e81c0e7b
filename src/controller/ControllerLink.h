// ControllerLink - the single channel to the motion controller: opens and closes the library
// handle, holds a recursive lock around each library call, and adds its own two status codes
// (-3 bad controller number, -6 not connected). It notices a lost controller: one whose
// connection closed, whose answers cannot be tied to the commands, or that has let every call
// time out for kLostAfterMs. It then sends the stop ("ST", "CB 2") by whatever way is still open
// within kStopWaitMs and closes the link; every later call fails at once, so nothing waits on a
// controller that is gone.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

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

  // Set once the controller is lost (see above), with what happened; empty while it answers.
  static constexpr int kLostAfterMs = 2000;
  static constexpr int kStopWaitMs = 1000;
  bool lost() const { return !lostReason_.empty(); }
  const std::string& lostReason() const { return lostReason_; }
  // What became of the stop sent when the controller was lost: "sent ST and CB 2 to the
  // controller, which confirmed them" (or did not, or "could not send ..."); empty before.
  std::string stopReport() const;
  bool stopConfirmed() const { return stopResult_ == dmc::kOk; }
  // Notes the status of a call that asked the controller (command, version, data record, and
  // the direct library calls): a time-out extends the silence, any answer ends it. Reading an
  // item of the data record already fetched asks nothing and is not noted.
  int32_t noteResult(int32_t result);

  // The library itself, for the callers that make the direct calls (program download,
  // response time-out, array download) with the handle from lookupHandle().
  DmcLibrary& library() { return *library_; }

  uint16_t controllerNumber = 0;
  WindowHandle notifyWindow = 0;
  DmcHandle handle = -1;
  int connected = 0;
  int32_t lastResult = 0;

 private:
  void markLost(std::string reason);

  DmcLibrary* library_;
  std::recursive_mutex lock_;
  std::optional<std::chrono::steady_clock::time_point> silentSince_;
  std::string lostReason_;
  std::optional<int32_t> stopResult_;
};

}  // namespace vorn
