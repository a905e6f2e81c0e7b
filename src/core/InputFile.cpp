/*
 * Checks a path before it is read: stat rules out missing paths and folders, then a real open
 * proves read permission. Reasons come from errno's text.
 */
#include "core/InputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vorn {

Outcome checkInputFile(const std::string& path) {
  const auto unreadable = [&path] {
    return Outcome::failed("cannot read '" + path + "': " + std::strerror(errno));
  };
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return unreadable();
  if (S_ISDIR(info.st_mode)) return Outcome::failed("'" + path + "' is a folder, not a file");
  // O_NONBLOCK keeps this trial open from waiting on a FIFO with no writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return unreadable();
  ::close(fd);
  return Outcome::done();
}

bool isFolder(std::FILE* file) {
  struct stat info {};
  return file && ::fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace vorn
