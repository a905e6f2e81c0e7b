// CommandSender - what a page needs to send a command the way the panel sends it: shown on
// the command line, diagnosed when rejected, written to the command log.
#pragma once

#include <string>

namespace vorn {

class CommandSender {
 public:
  virtual ~CommandSender() = default;
  // Returns 1 when the controller rejected the command, else 0.
  virtual int sendCommand(const std::string& command) = 0;
};

}  // namespace vorn
