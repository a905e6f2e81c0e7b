#include "sim/SimLibrary.h"

#include <cstring>

namespace vorn::sim {

SimLibrary::SimLibrary(const Clock& clock, SimConfig config)
    : owned_(std::make_unique<SimController>(clock, std::move(config))), controller_(owned_.get()) {}

SimLibrary::SimLibrary(SimController& controller) : controller_(&controller) {}

const char* SimLibrary::statusText(int32_t code) { return libraryStatusText(code); }

int32_t SimLibrary::open(uint16_t number, WindowHandle window, DmcHandle* handle) {
  if (handle) *handle = -1;
  if (number != kControllerNumber) return dmc::kBadControllerNumber;
  isOpen_ = true;
  window_ = window;
  if (handle) *handle = kHandle;
  return dmc::kOk;
}

int32_t SimLibrary::lookupHandle(uint16_t number, DmcHandle* handle) {
  if (handle) *handle = -1;
  if (number != kControllerNumber || !isOpen_) return dmc::kBadHandle;
  if (handle) *handle = kHandle;
  return dmc::kOk;
}

int32_t SimLibrary::close(DmcHandle handle) {
  if (!valid(handle)) return dmc::kBadHandle;
  isOpen_ = false;
  return dmc::kOk;
}

int32_t SimLibrary::command(DmcHandle handle, const char* text, char* response, uint32_t size) {
  copyOut("", response, size);
  if (!valid(handle)) return dmc::kBadHandle;
  if (!text) return dmc::kError;
  if (controller_->silent()) return dmc::kTimeout;
  std::string answer = controller_->command(text);
  copyOut(answer, response, size);
  return answer.find('?') == std::string::npos ? dmc::kOk : dmc::kError;
}

int32_t SimLibrary::errorText(DmcHandle, int32_t code, char* buffer, uint32_t size) {
  copyOut(statusText(code), buffer, size);
  return dmc::kOk;
}

int32_t SimLibrary::postConnect(DmcHandle handle) { return valid(handle) ? dmc::kOk : dmc::kBadHandle; }

int32_t SimLibrary::versionText(DmcHandle handle, char* buffer, uint32_t size) {
  if (!valid(handle)) return dmc::kBadHandle;
  if (controller_->silent()) return dmc::kTimeout;
  copyOut(controller_->config().versionText, buffer, size);
  return dmc::kOk;
}

int32_t SimLibrary::downloadFile(DmcHandle handle, const char* path, const char*) {
  if (!valid(handle)) return dmc::kBadHandle;
  if (!path) return dmc::kFileError;
  return controller_->downloadProgram(path);
}

int32_t SimLibrary::getTimeout(DmcHandle handle, int32_t* milliseconds) {
  if (!valid(handle)) return dmc::kBadHandle;
  if (milliseconds) *milliseconds = timeoutMs_;
  return dmc::kOk;
}

int32_t SimLibrary::setTimeout(DmcHandle handle, int32_t milliseconds) {
  if (!valid(handle)) return dmc::kBadHandle;
  timeoutMs_ = milliseconds;
  return dmc::kOk;
}

int32_t SimLibrary::refreshDataRecord(DmcHandle handle, uint32_t) {
  if (!valid(handle)) return dmc::kBadHandle;
  // A controller that stopped answering updates no data record either.
  if (controller_->silent()) return dmc::kTimeout;
  controller_->refreshRecord();
  return dmc::kOk;
}

int32_t SimLibrary::changeNotifyWindow(DmcHandle handle, WindowHandle window) {
  if (!valid(handle)) return dmc::kBadHandle;
  window_ = window;
  return dmc::kOk;
}

int32_t SimLibrary::arrayDownload(DmcHandle handle, const char* name, uint16_t first, uint16_t last,
                                  const char* data, uint32_t bytes, uint32_t* written) {
  if (written) *written = 0;
  if (!valid(handle)) return dmc::kBadHandle;
  if (!name || !data) return kArrayRefused;
  size_t length = strnlen(data, bytes);
  return controller_->arrayDownload(name, first, last, std::string_view(data, length), written);
}

int32_t SimLibrary::readDataRecordItem(DmcHandle handle, uint16_t item, uint16_t axis, uint16_t* type,
                                       int32_t* value) {
  if (!valid(handle)) return dmc::kBadHandle;
  int32_t v = 0;
  if (!controller_->recordItem(item, axis, &v)) return dmc::kError;
  if (type) *type = kItemType;
  if (value) *value = v;
  return dmc::kOk;
}

}  // namespace vorn::sim
