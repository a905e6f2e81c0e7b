// Fuzz target: the settings file reader on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "config/MachineSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  vorn::SettingsReadResult result = vorn::decodeSettings(bytes, vorn::MachineSettings{});
  if (result.outcome.ok()) {
    // What was read must write back to a file of the fixed size.
    std::vector<uint8_t> again = vorn::encodeSettings(result.contents.values);
    if (again.size() != 141) __builtin_trap();
  }
  return 0;
}
