#include "gcode/ListLines.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace vorn::gcode {

ListLineCutter::ListLineCutter(ListLineSink& sink) : sink_(sink) {}

namespace {

constexpr char kBom[] = "\xEF\xBB\xBF";

// The first line end or zero byte in [p, end), or end.
const char* nextSpecial(const char* p, const char* end) {
  while (p != end && *p != '\n' && *p != '\r' && *p != '\0') ++p;
  return p;
}

}  // namespace

void ListLineCutter::feed(const char* data, size_t size) {
  size_t k = 0;
  if (!started_) {
    // A byte-order mark may arrive over several calls; what only looked like one is text.
    while (k < size && bomMatched_ < 3 && data[k] == kBom[bomMatched_]) ++bomMatched_, ++k;
    if (k == size && bomMatched_ < 3) return;
    if (bomMatched_ < 3) piece_.append(kBom, bomMatched_);
    started_ = true;
  }
  while (k < size) {
    if (pendingCr_) {
      pendingCr_ = false;
      if (data[k] == '\n') {
        ++k;
        continue;
      }
    }
    const char* start = data + k;
    const char* end = data + size;
    if (piece_.empty()) {
      // The common case: a line ending in a line feed, with no carriage return or zero byte,
      // goes straight from the data to the sink.
      const char* feed = static_cast<const char*>(std::memchr(start, '\n', size - k));
      if (feed) {
        const size_t length = static_cast<size_t>(feed - start);
        if (!std::memchr(start, '\r', length) && !std::memchr(start, '\0', length)) {
          sink_.listLine(++pieces_, std::string_view(start, length));
          k += length + 1;
          continue;
        }
      }
    }
    const char* special = nextSpecial(start, end);
    piece_.append(start, static_cast<size_t>(special - start));
    k = static_cast<size_t>(special - data);
    if (k == size) break;
    const char c = data[k++];
    if (c == '\0') {
      piece_.append(kZeroByteSign);
      continue;
    }
    emitPiece();
    pendingCr_ = c == '\r';
  }
}

int ListLineCutter::finish() {
  if (!started_) piece_.append(kBom, bomMatched_);
  started_ = true;
  pendingCr_ = false;
  if (!piece_.empty()) emitPiece();
  sink_.listLine(pieces_ + 2, "M0");
  return pieces_ + 1;
}

void ListLineCutter::emitPiece() {
  sink_.listLine(++pieces_, piece_);
  piece_.clear();
}

size_t writeListNumber(char* out, int number) {
  char digits[12];
  int n = 0;
  for (unsigned v = static_cast<unsigned>(number); n == 0 || v != 0; v /= 10) {
    digits[n++] = static_cast<char>('0' + v % 10);
  }
  size_t length = 0;
  for (int pad = n; pad < 4; ++pad) out[length++] = ' ';
  while (n > 0) out[length++] = digits[--n];
  out[length++] = ':';
  out[length++] = ' ';
  return length;
}

bool useFileBytes(const std::string& path, const std::function<void(std::string_view)>& use) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {  // a folder's "size" is no size
    ::close(fd);
    return false;
  }
  if (S_ISREG(info.st_mode) && info.st_size > 0) {
    const size_t size = static_cast<size_t>(info.st_size);
    void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    ::close(fd);
    if (mapped == MAP_FAILED) return false;
    madvise(mapped, size, MADV_SEQUENTIAL);
    use(std::string_view(static_cast<const char*>(mapped), size));
    munmap(mapped, size);
    return true;
  }
  // Not a plain file (a pipe, a device) or an empty one: read it in pieces.
  std::string data;
  std::vector<char> chunk(size_t{1} << 16);
  for (;;) {
    const ssize_t got = ::read(fd, chunk.data(), chunk.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return false;
    }
    if (got == 0) break;
    data.append(chunk.data(), static_cast<size_t>(got));
  }
  ::close(fd);
  use(data);
  return true;
}

}  // namespace vorn::gcode
