/*
 * Writes a file whole or not at all: bytes go to a private temporary file beside the target, and
 * commit() syncs, closes and renames it over the target. Names of the standard streams bypass this
 * and go to a duplicate of that descriptor. checkOutputPath and checkRegularFile refuse anything
 * at the path but a regular file, using lstat so a link is judged itself.
 */
#include "core/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vorn {

namespace {

// The descriptor a stream name stands for; -1 when `path` is no such name.
int streamDescriptor(const std::string& path) {
  if (path == "/dev/stdout") return STDOUT_FILENO;
  if (path == "/dev/stderr") return STDERR_FILENO;
  for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    const size_t n = std::strlen(prefix);
    // Accepts one to six digits after the prefix, so "/dev/fd/12" gives 12, while "/dev/fd/" and
    // "/dev/fd/1x" give -1.
    if (path.compare(0, n, prefix) != 0 || path.size() == n || path.size() > n + 6) continue;
    if (path.find_first_not_of("0123456789", n) != std::string::npos) continue;
    return std::atoi(path.c_str() + n);
  }
  return -1;
}

const char* kindOf(mode_t mode) {
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISDIR(mode)) return "a folder";
  return "not a regular file";
}

// "a/b.txt" gives "a", "/b.txt" gives "/", and "b.txt" gives ".".
std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool isStreamName(const std::string& path) { return streamDescriptor(path) >= 0; }

Outcome checkOutputPath(const std::string& path) {
  if (isStreamName(path)) return Outcome::done();
  return checkRegularFile(path);
}

Outcome checkRegularFile(const std::string& path) {
  if (path.empty()) return Outcome::failed("no file name");
  struct stat st {};
  // Any lstat failure is taken as no file yet.
  if (::lstat(path.c_str(), &st) != 0) return Outcome::done();  // nothing there yet
  if (S_ISREG(st.st_mode)) return Outcome::done();
  return Outcome::failed("'" + path + "' is " + kindOf(st.st_mode) +
                         "; vorn writes only regular files");
}

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
  if (const int fd = streamDescriptor(path_); fd >= 0) {
    // The duplicate is at least 3, so closing it in commit() leaves the program's own stream open.
    fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    stream_ = true;
    if (fd_ < 0) fail("cannot write to", errno);
    return;
  }
  if (const Outcome writable = checkOutputPath(path_); !writable.ok()) {
    error_ = writable.reason();
    return;
  }
  // mkostemp replaces the trailing XXXXXX in place, so the name needs a writable, null-terminated
  // buffer, e.g. "out.dmc.partial-" plus six random characters.
  std::vector<char> name(path_.begin(), path_.end());
  const std::string suffix = ".partial-XXXXXX";
  name.insert(name.end(), suffix.begin(), suffix.end());
  name.push_back('\0');
  fd_ = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0) {
    fail("cannot write", errno);
    return;
  }
  beside_ = name.data();
  // mkostemp makes the file private; a written file gets the usual permissions (or the old
  // file's, which it replaces).
  struct stat old {};
  mode_t mode = 0;
  if (::stat(path_.c_str(), &old) == 0) {
    // Keeps the old file's permission bits, including setuid, setgid and sticky.
    mode = old.st_mode & 07777;
  } else {
    // The umask can only be read by setting it, so it is set to 0 and restored at once. A mask of
    // 022 gives 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  ::fchmod(fd_, mode);
}

OutputFile::~OutputFile() { discard(); }

void OutputFile::fail(const std::string& what, int error) {
  // Only the first failure is kept, so error() names the step that went wrong first.
  if (!error_.empty()) return;
  error_ = what + " '" + path_ + "': " + std::strerror(error);
}

bool OutputFile::write(const void* data, size_t size) {
  if (fd_ < 0 || !error_.empty()) return false;
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd_, bytes, size);
    // An interrupted write is retried. A write of zero bytes counts as a full disk.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      fail("writing", n < 0 ? errno : ENOSPC);
      return false;
    }
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool OutputFile::commit() {
  if (fd_ < 0) {
    if (error_.empty()) error_ = "'" + path_ + "' was not opened";
    return false;
  }
  // A failed write leaves the temporary file incomplete, so it is removed and the old file stays.
  if (!error_.empty()) {
    discard();
    return false;
  }
  // The duplicate is closed without renaming anything. Sync errors meaning only that this kind of
  // descriptor cannot be synced are ignored.
  if (stream_) {
    // A pipe or a terminal cannot be synced; a file behind the stream can.
    if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP) fail("writing", errno);
    ::close(fd_);
    fd_ = -1;
    return error_.empty();
  }
  // The data is synced before close and rename, so a crash after the rename cannot leave a renamed
  // but empty file.
  if (::fsync(fd_) != 0) fail("writing", errno);
  if (::close(fd_) != 0) fail("writing", errno);
  fd_ = -1;
  if (error_.empty() && ::rename(beside_.c_str(), path_.c_str()) != 0) fail("cannot replace", errno);
  // On any failure the temporary file is removed and the old file stays as it was.
  if (!error_.empty()) {
    ::unlink(beside_.c_str());
    beside_.clear();
    return false;
  }
  // Cleared so discard() from the destructor removes nothing.
  beside_.clear();
  // The rename itself reaches the disk with its folder.
  const int folder = ::open(folderOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Syncing the folder is best effort; if it cannot be opened, commit still succeeds.
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return true;
}

// Can be called again; later calls find nothing to close or remove.
void OutputFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!beside_.empty()) ::unlink(beside_.c_str());
  beside_.clear();
}

bool writeFileWhole(const std::string& path, const std::string& bytes, std::string* error) {
  OutputFile file(path);
  // Stops at the first failing step. When the file never opened, error() holds the constructor's
  // reason.
  if (file.isOpen() && file.write(bytes) && file.commit()) return true;
  if (error) *error = file.error();
  return false;
}

}  // namespace vorn
