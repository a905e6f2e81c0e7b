// PulseGeneratorStandIn - the far end of a pseudo-terminal pair playing the laser pulse
// generator: the program under test opens the terminal side by name as its serial port, and
// the stand-in reads (and records) what arrives, sends replies, or stops reading.
#pragma once

#include <termios.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace vorn::test {

class PulseGeneratorStandIn {
 public:
  PulseGeneratorStandIn();
  ~PulseGeneratorStandIn();
  PulseGeneratorStandIn(const PulseGeneratorStandIn&) = delete;
  PulseGeneratorStandIn& operator=(const PulseGeneratorStandIn&) = delete;

  // The terminal device the program opens as its serial port.
  const std::string& device() const { return device_; }

  // Reads what the program sent: waits up to `within` for at least `atLeast` bytes, then goes
  // on until the line has been quiet for `quiet`, so that stray extra bytes are caught too.
  std::string take(size_t atLeast = 0, std::chrono::milliseconds within = std::chrono::seconds(2),
                   std::chrono::milliseconds quiet = std::chrono::milliseconds(40));
  // Everything taken so far.
  const std::string& log() const { return log_; }

  // Sends `bytes` to the program as a reply; returns how many the line took within `within`.
  size_t reply(std::string_view bytes, std::chrono::milliseconds within = std::chrono::seconds(2));
  // Bytes sent by the stand-in that the program has not read yet.
  int unreadByProgram() const;
  // The line settings the program has put on its side of the line.
  termios lineSettings() const;

 private:
  int master_ = -1;
  int slave_ = -1;  // kept open so the line never hangs up between program opens
  std::string device_;
  std::string log_;
};

}  // namespace vorn::test
