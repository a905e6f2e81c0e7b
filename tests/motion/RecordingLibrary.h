// A controller library that accepts every command (":"), records each command string in order
// and reports the axis positions a test sets, for checking command texts without a controller.
#pragma once

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "controller/DmcLibrary.h"

namespace vorn::testing {

// Each command's text is kept, and every command is answered with ":" and success, so callers
// always see an accepted command.
class RecordingLibrary final : public DmcLibrary {
 public:
  // This field lists every command text in the order sent. Tests read it through the fixture.
  std::vector<std::string> sent;
  std::array<int32_t, 4> position{};  // counts, item 42

  // Opening and looking up a handle both give handle 1 and always succeed.
  int32_t open(uint16_t, WindowHandle, DmcHandle* handle) override {
    *handle = 1;
    return dmc::kOk;
  }
  int32_t lookupHandle(uint16_t, DmcHandle* handle) override {
    *handle = 1;
    return dmc::kOk;
  }
  int32_t close(DmcHandle) override { return dmc::kOk; }
  // The text is copied before the reply is written, so a response buffer of zero size or null
  // still records the command.
  int32_t command(DmcHandle, const char* text, char* response, uint32_t size) override {
    sent.emplace_back(text);
    copy(":", response, size);
    return dmc::kOk;
  }
  int32_t errorText(DmcHandle, int32_t, char* buffer, uint32_t size) override {
    copy("", buffer, size);
    return dmc::kOk;
  }
  int32_t postConnect(DmcHandle) override { return dmc::kOk; }
  int32_t versionText(DmcHandle, char* buffer, uint32_t size) override {
    copy("recording library", buffer, size);
    return dmc::kOk;
  }
  int32_t downloadFile(DmcHandle, const char*, const char*) override { return dmc::kOk; }
  int32_t getTimeout(DmcHandle, int32_t* ms) override {
    *ms = 500;
    return dmc::kOk;
  }
  int32_t setTimeout(DmcHandle, int32_t) override { return dmc::kOk; }
  int32_t refreshDataRecord(DmcHandle, uint32_t) override { return dmc::kOk; }
  int32_t changeNotifyWindow(DmcHandle, WindowHandle) override { return dmc::kOk; }
  int32_t arrayDownload(DmcHandle, const char*, uint16_t, uint16_t, const char*, uint32_t bytes,
                        uint32_t* written) override {
    if (written) *written = bytes;
    return dmc::kOk;
  }
  // Every item reads 0 except the switch and position items. Axes are numbered from 1, so axis 1
  // reads position[0], and axes outside 1 to 4 read 0.
  int32_t readDataRecordItem(DmcHandle, uint16_t item, uint16_t axis, uint16_t* type,
                             int32_t* value) override {
    if (type) *type = 4;
    *value = 0;
    if (item == dmc::kItemAxisSwitches) *value = 0xE;  // no switch active
    if (item == dmc::kItemPosition && axis >= 1 && axis <= 4) *value = position[axis - 1];
    return dmc::kOk;
  }

 private:
  // Writes nothing for a null buffer or zero size. Otherwise the text is cut to size-1 characters
  // and always ends in a terminator.
  static void copy(const char* text, char* buffer, uint32_t size) {
    if (!buffer || !size) return;
    std::strncpy(buffer, text, size - 1);
    buffer[size - 1] = '\0';
  }
};

}  // namespace vorn::testing
