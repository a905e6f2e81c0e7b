#include "gcode/GcodeProgram.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/InputFile.h"

namespace vorn::gcode {

// Cuts the byte stream into pieces the way a line reader with a 256-byte buffer does: a piece
// ends after a line feed or at 255 characters. Carriage returns before a line feed are dropped
// first, as the text-mode reading of the machine's programs always did, so files written with
// either line end list the same.
class GcodeProgram::Builder {
 public:
  explicit Builder(GcodeProgram& program) : program_(program) {
    program_.clear();
    piece_.reserve(kPieceLength);
  }

  void feed(const char* data, size_t size) {
    for (size_t k = 0; k < size; ++k) {
      if (!pendingCr_ && piece_.empty()) {
        // The common case: a whole line of at most a piece's length without carriage returns
        // goes straight from the data to the list.
        const size_t window = std::min(size - k, kPieceLength);
        const char* start = data + k;
        const char* feed = static_cast<const char*>(std::memchr(start, '\n', window));
        if (feed && !std::memchr(start, '\r', static_cast<size_t>(feed - start))) {
          const size_t length = static_cast<size_t>(feed - start);
          const char* zero = static_cast<const char*>(std::memchr(start, '\0', length));
          emitLine(start, zero ? static_cast<size_t>(zero - start) : length);
          k += length;
          continue;
        }
      }
      if (!pendingCr_) {
        // Plain characters go over as one run, up to the piece's room.
        const size_t room = kPieceLength - piece_.size();
        size_t end = k;
        const size_t limit = std::min(size, k + room - 1);
        while (end < limit && data[end] != '\n' && data[end] != '\r') ++end;
        piece_.append(data + k, end - k);
        k = end;
        if (k == size) break;
      }
      const char c = data[k];
      if (pendingCr_) {
        pendingCr_ = false;
        if (c != '\n') put('\r');
      }
      if (c == '\r') {
        pendingCr_ = true;
        continue;
      }
      put(c);
    }
  }

  void finish() {
    if (pendingCr_) put('\r');
    pendingCr_ = false;
    if (!piece_.empty()) emit();
    program_.lineCount_ = pieces_ + 1;
    char end[32];
    int n = std::snprintf(end, sizeof end, "%4d: M0", pieces_ + 2);
    append(std::string_view(end, static_cast<size_t>(n)));
  }

 private:
  void put(char c) {
    piece_.push_back(c);
    if (c == '\n' || piece_.size() == kPieceLength) emit();
  }

  void emit() {
    ++pieces_;
    // The list shows the piece up to its line feed; a zero byte ends the text as well.
    size_t cut = piece_.size();
    for (size_t k = 0; k < piece_.size(); ++k) {
      if (piece_[k] == '\n' || piece_[k] == '\0') {
        cut = k;
        break;
      }
    }
    program_.offsets_.push_back(program_.text_.size());
    appendNumber(pieces_);
    program_.text_.append(piece_.data(), cut);
    program_.text_.push_back('\0');
    piece_.clear();
  }

  // A piece that ended at a line feed, its text (up to the feed or a zero byte) given.
  void emitLine(const char* text, size_t length) {
    ++pieces_;
    program_.offsets_.push_back(program_.text_.size());
    appendNumber(pieces_);
    program_.text_.append(text, length);
    program_.text_.push_back('\0');
  }

  // "%4d: " without the cost of a formatted print per line.
  void appendNumber(int number) {
    char digits[12];
    int n = 0;
    for (unsigned v = static_cast<unsigned>(number); n == 0 || v != 0; v /= 10)
      digits[n++] = char('0' + v % 10);
    for (int pad = n; pad < 4; ++pad) program_.text_.push_back(' ');
    while (n > 0) program_.text_.push_back(digits[--n]);
    program_.text_.append(": ");
  }

  void append(std::string_view text) {
    program_.offsets_.push_back(program_.text_.size());
    program_.text_.append(text);
    program_.text_.push_back('\0');
  }

  GcodeProgram& program_;
  std::string piece_;
  bool pendingCr_ = false;
  int pieces_ = 0;
};

void GcodeProgram::clear() {
  ++revision_;
  text_.clear();
  offsets_.clear();
  lineCount_ = 0;
}

std::string_view GcodeProgram::lineView(size_t index) const {
  const char* p = line(index);
  return p ? std::string_view(p) : std::string_view();
}

namespace {

// The most list text and lines `data` can make, so that the list is allocated once and never
// copied: every piece ends at a line feed or after 255 characters (carriage returns only ever
// drop out), and carries a number, ": " and a terminating zero.
struct ListBound {
  size_t lines = 0;
  size_t bytes = 0;
};

ListBound boundFor(const char* data, size_t size) {
  size_t feeds = 0;
  // An empty text may have no buffer at all; memchr must not see a null pointer.
  for (const char* p = data, *end = data + size;
       p != end && (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)))) != nullptr;
       ++p) {
    ++feeds;
  }
  ListBound bound;
  const size_t pieces = feeds + size / GcodeProgram::kPieceLength + 1;
  bound.lines = pieces + 1;  // and the end line
  size_t digits = 4;
  for (size_t n = pieces + 2; n >= 10000; n /= 10) ++digits;
  bound.bytes = size + bound.lines * (digits + 3) + 32;
  return bound;
}

}  // namespace

void GcodeProgram::loadText(std::string_view text) {
  Builder builder(*this);
  const ListBound bound = boundFor(text.data(), text.size());
  text_.reserve(bound.bytes);
  offsets_.reserve(bound.lines);
  builder.feed(text.data(), text.size());
  builder.finish();
}

bool GcodeProgram::loadFile(const std::string& path) {
  clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {  // a folder's "size" is no size
    ::close(fd);
    return false;
  }
  if (S_ISREG(info.st_mode) && info.st_size > 0) {
    // The file is read through a read-only mapping: no copy of it is made before the list.
    const size_t size = static_cast<size_t>(info.st_size);
    void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    ::close(fd);
    if (mapped == MAP_FAILED) return false;
    madvise(mapped, size, MADV_SEQUENTIAL);
    loadText(std::string_view(static_cast<const char*>(mapped), size));
    munmap(mapped, size);
    return true;
  }
  // Not a plain file (a pipe, a device) or an empty one: read it in pieces.
  std::string data;
  std::vector<char> chunk(1 << 16);
  for (;;) {
    const ssize_t got = ::read(fd, chunk.data(), chunk.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      clear();
      return false;
    }
    if (got == 0) break;
    data.append(chunk.data(), static_cast<size_t>(got));
  }
  ::close(fd);
  loadText(data);
  return true;
}

}  // namespace vorn::gcode
