// CommandLog - the daily command log: one plain text line per command sent and per laser
// switching, in a file per UTC day that the operator switches on from the Tools menu.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace vorn {

class Clock;
class Notifier;

class CommandLog {
 public:
  CommandLog(Clock& clock, Notifier& notifier, std::string folder);
  ~CommandLog();
  CommandLog(const CommandLog&) = delete;
  CommandLog& operator=(const CommandLog&) = delete;

  // Opens the day's file anew (emptied) or closes it. A file that cannot be opened is
  // reported and leaves logging off.
  void setLogging(bool on);
  // Appends one line while logging is on; the detail is written only when it is longer than
  // one character.
  void write(std::string_view text, std::string_view detail = {});
  // The Tools menu item: inverts the menu toggle and switches logging to it.
  void toggleFromMenu();

  bool logging() const { return file_ != nullptr; }
  bool menuToggle() const { return menuToggle_; }
  const std::string& fileName() const { return fileName_; }
  // The file switching logging on now would write: one per day of the year, in the folder.
  std::string todaysFileName() const;

 private:
  Clock& clock_;
  Notifier& notifier_;
  std::string folder_;    // ends with '/'
  std::string fileName_;  // full path of the file in use
  std::FILE* file_ = nullptr;
  bool menuToggle_ = false;
};

}  // namespace vorn
