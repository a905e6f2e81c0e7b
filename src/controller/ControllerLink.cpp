#include "controller/ControllerLink.h"

#include "core/Format.h"

namespace vorn {

int32_t ControllerLink::noteResult(int32_t result) {
  if (!connected) return result;
  if (result == dmc::kNotConnected) {
    markLost("the connection to the controller closed");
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
  close();
  lastResult = dmc::kNotConnected;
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
