// ControllerLink - the single channel to the motion controller: opens and closes the library
// handle, holds a recursive lock around each library call, and adds its own two status codes
// (-3 bad controller number, -6 not connected). It notices a lost controller: one whose
// connection closed, whose answers cannot be tied to the commands, or that has let every call
// time out for kLostAfterMs. It then sends the stop ("ST", "CB 2") by whatever way is still open
// within kStopWaitMs and closes the link; every later call fails at once, so nothing waits on a
// controller that is gone.
//
// Other modules get the link's answer as a LinkAnswer; the library's status codes stay here.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "controller/DmcLibrary.h"

namespace vorn {

// Busy: an array download the controller could not take yet, which a second try may place.
enum class LinkStatus { Done, Busy, Failed };

// What the link answers another module: whether the controller did it and, when not, why in
// the library's words. Not [[nodiscard]]: the link notes each failure itself (a lost controller
// is seen by the next status tick), so a caller with no use for the answer may drop it.
struct LinkAnswer {
  LinkStatus status = LinkStatus::Done;
  std::string reason;       // the library's text for the status; empty when done
  int32_t code = dmc::kOk;  // the library's status, only for the log lines that always showed it
  bool ok() const { return status == LinkStatus::Done; }
};

class ControllerLink {
 public:
  explicit ControllerLink(DmcLibrary& library) : library_(&library) {}
  ~ControllerLink();
  ControllerLink(const ControllerLink&) = delete;
  ControllerLink& operator=(const ControllerLink&) = delete;

  LinkAnswer open();
  LinkAnswer close();
  DmcHandle lookupHandle();
  void setNotifyWindow(WindowHandle window);
  LinkAnswer command(const char* text, char* response, uint32_t size);
  LinkAnswer postConnect();
  LinkAnswer versionText(char* buffer, uint32_t size);
  LinkAnswer refreshRecord(uint32_t flag);
  LinkAnswer readRecordItem(uint16_t item, uint16_t axis, uint16_t* type, int32_t* value);
  // The library's text for the status of the last call: what failed, for the error box.
  std::string lastFailure();

  // The direct library calls, made with the handle from lookupHandle() and not noted (see
  // noteResult): the response time-out, a program file downloaded whole, and values `data`
  // (`bytes` characters, comma-separated) into elements first..last of array `name`, with
  // the bytes the library wrote in `written`. An array download the controller is too busy
  // for is Busy.
  LinkAnswer setResponseTimeout(int32_t milliseconds);
  LinkAnswer downloadProgram(const std::string& path);
  LinkAnswer arrayDownload(const char* name, uint16_t first, uint16_t last, const char* data,
                           uint32_t bytes, uint32_t* written);

  // Set once the controller is lost (see above), with what happened; empty while it answers.
  static constexpr int kLostAfterMs = 2000;
  static constexpr int kStopWaitMs = 1000;
  bool lost() const { return !lostReason_.empty(); }
  const std::string& lostReason() const { return lostReason_; }
  // What became of the stop sent when the controller was lost: "sent ST and CB 2 to the
  // controller, which confirmed them" (or did not, or "could not send ..."); empty before.
  std::string stopReport() const;
  bool stopConfirmed() const { return stopResult_ == dmc::kOk; }

  uint16_t controllerNumber = 0;
  WindowHandle notifyWindow = 0;
  DmcHandle handle = -1;
  int connected = 0;
  int32_t lastResult = 0;

 private:
  // Notes the status of a call that asked the controller (command, version, data record): a
  // time-out extends the silence, any answer ends it. Reading an item of the data record
  // already fetched asks nothing and is not noted.
  int32_t noteResult(int32_t result);
  void markLost(std::string reason);
  // `code` as an answer, its reason in the library's words.
  LinkAnswer answer(int32_t code);
  std::string statusText(int32_t code);

  DmcLibrary* library_;
  std::recursive_mutex lock_;
  std::optional<std::chrono::steady_clock::time_point> silentSince_;
  std::string lostReason_;
  std::optional<int32_t> stopResult_;
};

}  // namespace vorn
