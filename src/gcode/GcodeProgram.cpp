#include "gcode/GcodeProgram.h"

#include <algorithm>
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
    program_.text_.shrink_to_fit();
    program_.offsets_.shrink_to_fit();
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

void GcodeProgram::loadText(std::string_view text) {
  Builder builder(*this);
  text_.reserve(text.size() + text.size() / 4 + 16);
  builder.feed(text.data(), text.size());
  builder.finish();
}

bool GcodeProgram::loadFile(const std::string& path) {
  clear();
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> guard(file, &std::fclose);
  if (isFolder(file)) return false;  // its "size" is no size
  if (std::fseek(file, 0, SEEK_END) != 0) return false;
  long size = std::ftell(file);
  if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0) return false;

  Builder builder(*this);
  // Room for the text plus the line numbers of typical short lines, to grow only rarely.
  text_.reserve(static_cast<size_t>(size) + static_cast<size_t>(size) / 4 + 16);
  std::vector<char> chunk(1 << 20);
  for (;;) {
    size_t got = std::fread(chunk.data(), 1, chunk.size(), file);
    if (got > 0) builder.feed(chunk.data(), got);
    if (got < chunk.size()) {
      if (std::ferror(file)) {
        clear();
        return false;
      }
      break;
    }
  }
  builder.finish();
  return true;
}

}  // namespace vorn::gcode
