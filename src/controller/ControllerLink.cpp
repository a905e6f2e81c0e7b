#include "controller/ControllerLink.h"

#include "core/Format.h"

namespace vorn {

int32_t ControllerLink::noteResult(int32_t result) {
  if (!connected) return result;
  if (result == dmc::kNotConnected) {
    markLost("the connection to the controller closed");
  } else if (result == dmc::kOutOfStep) {
    char text[256] = {};
    library_->errorText(handle, result, text, sizeof text);
    std::string reason = text;
    if (!reason.empty() && reason[0] == 'T') reason[0] = 't';
    markLost(reason);
  } else if (result == dmc::kTimeout) {
    const auto now = std::chrono::steady_clock::now();
    if (!silentSince_) silentSince_ = now;
    const auto silentMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(now - *silentSince_).count();
    if (silentMs >= kLostAfterMs) {
      markLost(format("the controller has not answered for %.1f s", silentMs / 1000.0));
    }
  } else {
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

int32_t ControllerLink::open() {
  if (connected) return 0;
  if (controllerNumber == 0 || controllerNumber > 16) {
    lastResult = dmc::kBadControllerNumber;
    return lastResult;
  }
  std::lock_guard guard(lock_);
  DmcHandle opened = -1;
  lastResult = library_->open(controllerNumber, notifyWindow, &opened);
  if (lastResult != 0) {
    handle = -1;
    return lastResult;
  }
  handle = opened;
  connected = 1;
  silentSince_.reset();
  lostReason_.clear();
  stopResult_.reset();
  return 0;
}

int32_t ControllerLink::close() {
  int32_t result = 0;
  if (handle != -1) {
    std::lock_guard guard(lock_);
    result = library_->close(handle);
    lastResult = result;
  }
  handle = -1;
  connected = 0;
  return result;
}

DmcHandle ControllerLink::lookupHandle() {
  if (handle != -1) return handle;
  if (controllerNumber == 0 || controllerNumber > 16) return -1;
  std::lock_guard guard(lock_);
  DmcHandle found = -1;
  lastResult = library_->lookupHandle(controllerNumber, &found);
  return lastResult == 0 ? found : -1;
}

void ControllerLink::setNotifyWindow(WindowHandle window) {
  notifyWindow = window;
  if (!connected) return;
  std::lock_guard guard(lock_);
  lastResult = library_->changeNotifyWindow(handle, window);
}

int32_t ControllerLink::command(const char* text, char* response, uint32_t size) {
  if (!connected) {
    lastResult = dmc::kNotConnected;
    return lastResult;
  }
  std::lock_guard guard(lock_);
  lastResult = noteResult(library_->command(handle, text, response, size));
  return lastResult;
}

int32_t ControllerLink::errorText(int32_t code, char* buffer, uint32_t size) {
  std::lock_guard guard(lock_);
  lastResult = library_->errorText(handle, code, buffer, size);
  return lastResult;
}

int32_t ControllerLink::postConnect() {
  if (!connected) return lastResult;
  std::lock_guard guard(lock_);
  lastResult = library_->postConnect(handle);
  return lastResult;
}

int32_t ControllerLink::versionText(char* buffer, uint32_t size) {
  if (!connected) return lastResult;
  std::lock_guard guard(lock_);
  lastResult = noteResult(library_->versionText(handle, buffer, size));
  return lastResult;
}

int32_t ControllerLink::refreshRecord(uint32_t flag) {
  if (!connected) return lastResult;
  std::lock_guard guard(lock_);
  lastResult = noteResult(library_->refreshDataRecord(handle, flag));
  return lastResult;
}

int32_t ControllerLink::readRecordItem(uint16_t item, uint16_t axis, uint16_t* type,
                                       int32_t* value) {
  if (!connected) return lastResult;
  std::lock_guard guard(lock_);
  lastResult = library_->readDataRecordItem(handle, item, axis, type, value);
  return lastResult;
}

}  // namespace vorn
