#include "import/OutputReplacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "core/OutputFile.h"

namespace vorn {

OutputReplacement::OutputReplacement(std::string finalPath) : finalPath_(std::move(finalPath)) {
  // A link, FIFO or device there is refused; only a standard stream is written as one.
  problem_ = checkOutputPath(finalPath_).reason();
  direct_ = isStreamName(finalPath_);
  struct stat info {};
  existed_ = !direct_ && ::lstat(finalPath_.c_str(), &info) == 0;
  if (!problem_.empty()) {
    writePath_ = finalPath_ + ".refused";  // never written: open() below is not reached
    done_ = true;
    return;
  }
  writePath_ = direct_ ? finalPath_ : finalPath_ + ".partial";
  if (!direct_) ::unlink(writePath_.c_str());  // a leftover of an earlier failure
}

OutputReplacement::~OutputReplacement() {
  if (!done_) abandon();
}

bool OutputReplacement::commit() {
  done_ = true;
  if (!problem_.empty()) return false;
  if (direct_) return true;
  // On the disk before it takes the old program's place.
  const int fd = ::open(writePath_.c_str(), O_RDONLY | O_CLOEXEC);
  const bool synced = fd >= 0 && ::fsync(fd) == 0;
  if (fd >= 0) ::close(fd);
  if (synced && std::rename(writePath_.c_str(), finalPath_.c_str()) == 0) return true;
  ::unlink(writePath_.c_str());
  return false;
}

void OutputReplacement::abandon() {
  done_ = true;
  if (!direct_ && problem_.empty()) ::unlink(writePath_.c_str());
}

}  // namespace vorn
