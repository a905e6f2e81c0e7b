/*
 * Gives every DmcLibrary implementation the same helpers: status-code texts, a stopAndClose that
 * sends ST and CB 2 through the handle's own command path, copying strings into caller C buffers,
 * and parsing "HOST[:PORT]". The functions share no state.
 */
#include "controller/LibrarySupport.h"

#include <algorithm>
#include <cstring>

#include "controller/DmcLibrary.h"

namespace vorn {

const char* libraryStatusText(int32_t code) {
  switch (code) {
    case dmc::kOk: return "OK";
    case dmc::kError: return "Command rejected or controller busy";
    case dmc::kArrayPartial: return "Array download accepted";
    case dmc::kBadControllerNumber: return "Invalid controller number";
    case dmc::kTimeout: return "Time-out waiting for the controller's answer";
    case dmc::kNotConnected: return "Not connected to the controller";
    case dmc::kFileError: return "Cannot read the program file";
    case dmc::kBadHandle: return "Invalid controller handle";
    case dmc::kArrayRefused: return "Array download refused: no such array or bad values";
    case dmc::kOutOfStep: return "The controller's answers cannot be tied to the commands";
    default: return "Unknown error";
  }
}

int32_t DmcLibrary::stopAndClose(DmcHandle handle, int) {
  // A library without a connection of its own to fall back on: the stop through the handle.
  char answer[64];
  // Both commands go out even if the first fails, and the handle is closed whatever they return.
  const int32_t stopped = command(handle, "ST", answer, sizeof answer);
  const int32_t cleared = command(handle, "CB 2", answer, sizeof answer);
  close(handle);
  if (stopped == dmc::kOk && cleared == dmc::kOk) return dmc::kOk;
  // kNotConnected only when both failed that way; any other mix, such as ST answered and CB 2
  // timed out, reports kTimeout.
  return stopped == dmc::kNotConnected && cleared == dmc::kNotConnected ? dmc::kNotConnected
                                                                        : dmc::kTimeout;
}

void copyOut(const std::string& text, char* buffer, uint32_t size) {
  if (!buffer || size == 0) return;
  // Keeps one byte for the terminator: "abcdef" into size 4 copies "abc" and puts '\0' at index 3.
  size_t n = std::min<size_t>(text.size(), size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

bool splitHostPort(const std::string& text, uint16_t defaultPort, std::string* host, uint16_t* port) {
  // The last colon splits, so "ctl:80" gives host "ctl" and port 80; without a colon the whole
  // text is the host and the default port is used.
  size_t colon = text.rfind(':');
  std::string h = colon == std::string::npos ? text : text.substr(0, colon);
  long p = defaultPort;
  if (colon != std::string::npos) {
    std::string digits = text.substr(colon + 1);
    // Five digits at most keeps stol in range; "99999" passes here and fails the 65535 check
    // below, and "ctl:" fails on its empty port.
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
    p = std::stol(digits);
  }
  if (h.empty() || p < 0 || p > 65535) return false;
  *host = h;
  *port = static_cast<uint16_t>(p);
  return true;
}

}  // namespace vorn
