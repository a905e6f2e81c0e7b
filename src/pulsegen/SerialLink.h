// SerialLink - the one operation the pulse generator page needs from its serial line: send a
// command text and learn how many bytes went out. SerialPort is the real line.
#pragma once

#include <string_view>

namespace vorn {

class SerialLink {
 public:
  virtual ~SerialLink() = default;
  // Sends the bytes of `text` (no terminator added) and waits for the line to take them.
  // Returns the number of bytes written; 0 when the line is down.
  virtual int serialWrite(std::string_view text) = 0;
};

}  // namespace vorn
