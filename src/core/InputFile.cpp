#include "core/InputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vorn {

std::string inputFileProblem(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return "cannot read '" + path + "': " + std::strerror(errno);
  if (S_ISDIR(info.st_mode)) return "'" + path + "' is a folder, not a file";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return "cannot read '" + path + "': " + std::strerror(errno);
  ::close(fd);
  return {};
}

bool isFolder(std::FILE* file) {
  struct stat info {};
  return file && ::fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace vorn
