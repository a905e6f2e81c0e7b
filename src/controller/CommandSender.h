// CommandSender - what a page needs to send a command the way the panel sends it: shown on
// the command line, diagnosed when rejected, written to the command log.
#pragma once

#include <string>

namespace vorn {

class CommandSender {
 public:
  virtual ~CommandSender() = default;
  // A rejected command is shown and logged by the sender; the page goes on either way.
  virtual void sendCommand(const std::string& command) = 0;
};

}  // namespace vorn
