// LibrarySupport - what every DmcLibrary implementation shares: the texts of the status codes,
// answers copied into the caller's C buffers, and "HOST[:PORT]" addresses.
#pragma once

#include <cstdint>
#include <string>

namespace vorn {

// The library's text for one of its status codes (dmc::k...); "Unknown error" for others.
const char* libraryStatusText(int32_t code);

// Copies `text` into a C buffer of `size` bytes, cut and always terminated.
void copyOut(const std::string& text, char* buffer, uint32_t size);

// Splits "HOST:PORT" (the port required) or "HOST[:PORT]" with a default.
bool splitHostPort(const std::string& text, uint16_t defaultPort, std::string* host, uint16_t* port);

}  // namespace vorn
