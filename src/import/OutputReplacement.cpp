#include "import/OutputReplacement.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace vorn {

OutputReplacement::OutputReplacement(std::string finalPath) : finalPath_(std::move(finalPath)) {
  struct stat info {};
  if (::stat(finalPath_.c_str(), &info) == 0) {
    existed_ = true;
    direct_ = !S_ISREG(info.st_mode);
  }
  writePath_ = direct_ ? finalPath_ : finalPath_ + ".partial";
  if (!direct_) ::unlink(writePath_.c_str());  // a leftover of an earlier failure
}

OutputReplacement::~OutputReplacement() {
  if (!done_) abandon();
}

bool OutputReplacement::commit() {
  done_ = true;
  if (direct_) return true;
  if (std::rename(writePath_.c_str(), finalPath_.c_str()) == 0) return true;
  ::unlink(writePath_.c_str());
  return false;
}

void OutputReplacement::abandon() {
  done_ = true;
  if (!direct_) ::unlink(writePath_.c_str());
}

}  // namespace vorn
