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

ListLineCutter::ListLineCutter(ListLineSink& sink) : sink_(sink) { piece_.reserve(kPieceLength); }

void ListLineCutter::feed(const char* data, size_t size) {
  for (size_t k = 0; k < size; ++k) {
    if (!pendingCr_ && piece_.empty()) {
      // The common case: a whole line of at most a piece's length without carriage returns
      // goes straight from the data to the sink.
      const size_t window = std::min(size - k, kPieceLength);
      const char* start = data + k;
      const char* feed = static_cast<const char*>(std::memchr(start, '\n', window));
      if (feed && !std::memchr(start, '\r', static_cast<size_t>(feed - start))) {
        const size_t length = static_cast<size_t>(feed - start);
        const char* zero = static_cast<const char*>(std::memchr(start, '\0', length));
        sink_.listLine(++pieces_, std::string_view(start, zero ? static_cast<size_t>(zero - start) : length));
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

int ListLineCutter::finish() {
  if (pendingCr_) put('\r');
  pendingCr_ = false;
  if (!piece_.empty()) emitPiece();
  sink_.listLine(pieces_ + 2, "M0");
  return pieces_ + 1;
}

void ListLineCutter::put(char c) {
  piece_.push_back(c);
  if (c == '\n' || piece_.size() == kPieceLength) emitPiece();
}

void ListLineCutter::emitPiece() {
  // The list shows the piece up to its line feed; a zero byte ends the text as well.
  size_t cut = piece_.size();
  for (size_t k = 0; k < piece_.size(); ++k) {
    if (piece_[k] == '\n' || piece_[k] == '\0') {
      cut = k;
      break;
    }
  }
  sink_.listLine(++pieces_, std::string_view(piece_.data(), cut));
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
