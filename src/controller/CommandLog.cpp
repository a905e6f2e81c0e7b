#include "controller/CommandLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>

#include "core/Clock.h"
#include "core/Format.h"
#include "core/Notifier.h"

namespace vorn {

CommandLog::CommandLog(Clock& clock, Notifier& notifier, std::string folder)
    : clock_(clock), notifier_(notifier), folder_(std::move(folder)) {
  if (!folder_.empty() && folder_.back() != '/') folder_ += '/';
}

CommandLog::~CommandLog() { setLogging(false); }

std::string CommandLog::todaysFileName() const {
  const std::time_t now = std::chrono::system_clock::to_time_t(clock_.wallTime());
  std::tm utc{};
  gmtime_r(&now, &utc);
  return format("%sDMC-%03d.log", folder_.c_str(), utc.tm_yday);
}

void CommandLog::setLogging(bool on) {
  if (!on) {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    return;
  }
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
  fileName_ = todaysFileName();
  // The folder is made when missing; if that fails the open below fails and is reported.
  std::error_code ignored;
  std::filesystem::create_directories(folder_, ignored);
  // The day's log grows: switching logging on again, or a second vorn, adds to it. Only a
  // regular file is written (never through a link, nor into a FIFO or device).
  const int fd = ::open(fileName_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
  struct stat st {};
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd);
  } else if (fd >= 0) {
    file_ = ::fdopen(fd, "ab");
    if (!file_) ::close(fd);
  }
  if (!file_) {
    notifier_.messageBox(
        format("Could not open '%s' for communication logging!", fileName_.c_str()));
  }
}

void CommandLog::write(std::string_view text, std::string_view detail) {
  if (!file_) return;
  auto wall = clock_.wallTime();
  std::time_t seconds = std::chrono::system_clock::to_time_t(wall);
  std::tm local{};
  localtime_r(&seconds, &local);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(wall.time_since_epoch()).count() %
            1000;
  if (ms < 0) ms += 1000;
  std::string line = format("%02d:%02d.%03d  '%.*s'", local.tm_min, local.tm_sec,
                            static_cast<int>(ms), static_cast<int>(text.size()), text.data());
  if (detail.size() > 1) {
    line += "    ---> ";
    line += detail;
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), file_);
  std::fflush(file_);
}

void CommandLog::toggleFromMenu() {
  menuToggle_ = !menuToggle_;
  setLogging(menuToggle_);
}

}  // namespace vorn
