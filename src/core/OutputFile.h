// OutputFile - a file vorn writes, whole or not at all. The bytes go to a new file beside the
// final name; commit() flushes and syncs it, checks every step, then renames it over the old
// one, so a full disk, a write error or a crash leaves the old file as it was (and nothing
// behind when there was none). A symbolic link, FIFO, device or socket at the path is refused:
// the file would be written through it, or replaced. Only the names of the program's own
// standard streams (/dev/stdout, /dev/stderr, /dev/fd/N) are written as streams, to that
// descriptor, never replaced.
#pragma once

#include <cstddef>
#include <string>

#include "core/Outcome.h"

namespace vorn {

// Whether something may be written at `path`; when not, why ("'PATH' is a symbolic link; ...").
Outcome checkOutputPath(const std::string& path);
// Whether a file written whole may replace what is at `path`; not for anything there but a
// regular file, a stream name included ("'PATH' is a FIFO; ...").
Outcome checkRegularFile(const std::string& path);
// Whether `path` names one of the program's standard streams (written as a stream).
bool isStreamName(const std::string& path);

class OutputFile {
 public:
  // Opens the file beside `path` (or the stream it names); error() says why when it cannot.
  explicit OutputFile(std::string path);
  // A file not committed is removed: nothing is left behind.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool isOpen() const { return fd_ >= 0; }
  const std::string& error() const { return error_; }
  const std::string& path() const { return path_; }

  // False (with error()) once any write failed; later writes do nothing.
  bool write(const void* data, size_t size);
  bool write(const std::string& text) { return write(text.data(), text.size()); }
  // Flushes, syncs, closes and renames the file into place (a stream is flushed only).
  // False, with error(), when any of it failed; the old file is then as it was.
  bool commit();
  // Drops what was written.
  void discard();

 private:
  void fail(const std::string& what, int error);

  std::string path_;
  std::string beside_;  // the file being written; empty for a stream
  int fd_ = -1;
  bool stream_ = false;
  std::string error_;
};

// Writes `bytes` as the whole file `path` through an OutputFile; false with `error` naming the
// file and the reason.
bool writeFileWhole(const std::string& path, const std::string& bytes, std::string* error);

}  // namespace vorn
