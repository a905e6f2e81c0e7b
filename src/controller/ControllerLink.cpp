/*
 * Wraps every library call in a recursive lock and turns its status into a LinkAnswer. Calls that
 * ask the controller pass through noteResult, which can mark the controller lost. markLost stops
 * the controller, drops the handle and clears connected; after that the connected checks fail
 * calls without reaching the library until open() succeeds again.
 */
#include "controller/ControllerLink.h"

#include "core/Format.h"

namespace vorn {

// Runs inside the caller's lock; markLost locks again, which the recursive mutex allows.
int32_t ControllerLink::noteResult(int32_t result) {
  if (!connected) return result;
  if (result == dmc::kNotConnected) {
    markLost("the connection to the controller closed");
  } else if (result == dmc::kOutOfStep) {
    char text[256] = {};
    library_->errorText(handle, result, text, sizeof text);
    std::string reason = text;
    // Lowercases a leading 'T' so the library's sentence reads within the lost reason.
    if (!reason.empty() && reason[0] == 'T') reason[0] = 't';
    markLost(reason);
  } else if (result == dmc::kTimeout) {
    // Silence starts at the first time-out and lasts through consecutive ones. Time-outs at 0, 900
    // and 2100 ms mark the link lost on the third, with "2.1 s".
    const auto now = std::chrono::steady_clock::now();
    if (!silentSince_) silentSince_ = now;
    const auto silentMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(now - *silentSince_).count();
    if (silentMs >= kLostAfterMs) {
      markLost(format("the controller has not answered for %.1f s", silentMs / 1000.0));
    }
  } else {
    // Any other status, success or failure, shows the controller answered and ends the silence.
    silentSince_.reset();
  }
  return result;
}

void ControllerLink::markLost(std::string reason) {
  lostReason_ = std::move(reason);
  // Giving up on the controller stops it first, by whatever way is still open.
  if (handle != -1) {
    std::lock_guard guard(lock_);
    stopResult_ = library_->stopAndClose(handle, kStopWaitMs);
  }
  handle = -1;
  connected = 0;
  // lastResult is set so that lastFailure() and the not-connected paths report a closed
  // connection.
  lastResult = dmc::kNotConnected;
}

std::string ControllerLink::stopReport() const {
  if (!stopResult_) return {};
  switch (*stopResult_) {
    case dmc::kOk: return "sent ST and CB 2 to the controller, which confirmed them";
    case dmc::kNotConnected: return "could not send ST and CB 2 to the controller";
    default: return "sent ST and CB 2 to the controller, which did not confirm them";
  }
}

ControllerLink::~ControllerLink() {
  if (handle != -1) close();
}

LinkAnswer ControllerLink::open() {
  if (connected) return {};
  // Only controller numbers 1-16 are tried; others fail with the link's own code without calling
  // the library.
  if (controllerNumber == 0 || controllerNumber > 16) {
    lastResult = dmc::kBadControllerNumber;
    return answer(lastResult);
  }
  std::lock_guard guard(lock_);
  DmcHandle opened = -1;
  lastResult = library_->open(controllerNumber, notifyWindow, &opened);
  if (lastResult != 0) {
    handle = -1;
    return answer(lastResult);
  }
  handle = opened;
  connected = 1;
  // A fresh connection forgets the previous loss, its silence and its stop.
  silentSince_.reset();
  lostReason_.clear();
  stopResult_.reset();
  return {};
}

LinkAnswer ControllerLink::close() {
  int32_t result = 0;
  if (handle != -1) {
    std::lock_guard guard(lock_);
    result = library_->close(handle);
    lastResult = result;
  }
  // The link is marked closed whatever the library returns.
  handle = -1;
  connected = 0;
  return answer(result);
}

DmcHandle ControllerLink::lookupHandle() {
  // Without an open handle, asks the library for one by controller number. Returns -1 when the
  // number is out of range or the lookup fails.
  if (handle != -1) return handle;
  if (controllerNumber == 0 || controllerNumber > 16) return -1;
  std::lock_guard guard(lock_);
  DmcHandle found = -1;
  lastResult = library_->lookupHandle(controllerNumber, &found);
  return lastResult == 0 ? found : -1;
}

void ControllerLink::setNotifyWindow(WindowHandle window) {
  notifyWindow = window;
  // The window is kept for the next open() and is changed in the library only while connected.
  if (!connected) return;
  std::lock_guard guard(lock_);
  lastResult = library_->changeNotifyWindow(handle, window);
}

LinkAnswer ControllerLink::command(const char* text, char* response, uint32_t size) {
  if (!connected) {
    lastResult = dmc::kNotConnected;
    return answer(lastResult);
  }
  std::lock_guard guard(lock_);
  lastResult = noteResult(library_->command(handle, text, response, size));
  return answer(lastResult);
}

std::string ControllerLink::lastFailure() {
  return statusText(lastResult);
}

LinkAnswer ControllerLink::postConnect() {
  if (!connected) return answer(lastResult);
  std::lock_guard guard(lock_);
  // postConnect's status is not passed through noteResult.
  lastResult = library_->postConnect(handle);
  return answer(lastResult);
}

LinkAnswer ControllerLink::versionText(char* buffer, uint32_t size) {
  if (!connected) return answer(lastResult);
  std::lock_guard guard(lock_);
  lastResult = noteResult(library_->versionText(handle, buffer, size));
  return answer(lastResult);
}

LinkAnswer ControllerLink::refreshRecord(uint32_t flag) {
  if (!connected) return answer(lastResult);
  std::lock_guard guard(lock_);
  lastResult = noteResult(library_->refreshDataRecord(handle, flag));
  return answer(lastResult);
}

LinkAnswer ControllerLink::readRecordItem(uint16_t item, uint16_t axis, uint16_t* type,
                                          int32_t* value) {
  if (!connected) return answer(lastResult);
  std::lock_guard guard(lock_);
  lastResult = library_->readDataRecordItem(handle, item, axis, type, value);
  return answer(lastResult);
}

LinkAnswer ControllerLink::setResponseTimeout(int32_t milliseconds) {
  const DmcHandle h = lookupHandle();
  std::lock_guard guard(lock_);
  return answer(library_->setTimeout(h, milliseconds));
}

LinkAnswer ControllerLink::downloadProgram(const std::string& path) {
  const DmcHandle h = lookupHandle();
  std::lock_guard guard(lock_);
  return answer(library_->downloadFile(h, path.c_str(), nullptr));
}

LinkAnswer ControllerLink::arrayDownload(const char* name, uint16_t first, uint16_t last,
                                         const char* data, uint32_t bytes, uint32_t* written) {
  const DmcHandle h = lookupHandle();
  std::lock_guard guard(lock_);
  // kArrayPartial counts as done with no reason; a plain kError becomes Busy with the library's
  // reason kept, and any other code fails.
  const int32_t result = library_->arrayDownload(h, name, first, last, data, bytes, written);
  // The library takes the values whole or in part; only a busy controller asks for a retry.
  if (result == dmc::kOk || result == dmc::kArrayPartial) return {LinkStatus::Done, {}, result};
  LinkAnswer busy = answer(result);
  if (result == dmc::kError) busy.status = LinkStatus::Busy;
  return busy;
}

LinkAnswer ControllerLink::answer(int32_t code) {
  if (code == dmc::kOk) return {};
  return {LinkStatus::Failed, statusText(code), code};
}

std::string ControllerLink::statusText(int32_t code) {
  char text[128] = {};
  std::lock_guard guard(lock_);
  // Uses the current handle, which is -1 once the link is closed.
  library_->errorText(handle, code, text, sizeof text);
  return text;
}

}  // namespace vorn
