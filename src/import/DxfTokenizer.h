// DxfTokenizer - reads an ASCII DXF drawing as a sequence of blank-separated tokens and of group
// values (whole lines), with positions to step back to. The whole drawing is held in memory; a
// token or value keeps at most 99 characters and longer runs are cut (and counted) instead of
// overflowing a buffer.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vorn {

class DxfTokenizer {
 public:
  static constexpr size_t kTokenMax = 99;  // characters kept of one token

  explicit DxfTokenizer(std::string data) : data_(std::move(data)) {}
  // Reads a whole file; nothing when it cannot be opened or read.
  static std::optional<DxfTokenizer> open(const std::string& path);

  // The next token, or false at the end of the data. The view stays valid while the
  // tokenizer lives.
  bool next(std::string_view& token);
  // The value of the group whose code was just read with next(): the whole line after the
  // code's line, without its trailing blanks and line end, so that names such as "My Layer"
  // stay one value. False when no line follows.
  bool nextValue(std::string_view& value);
  size_t tell() const { return pos_; }
  size_t size() const { return data_.size(); }
  void seek(size_t pos) { pos_ = pos < data_.size() ? pos : data_.size(); }
  void rewind() { pos_ = 0; }
  // Lets go of the drawing's text once nothing will read it again; it then reads as empty.
  void release() {
    std::string().swap(data_);
    pos_ = 0;
  }

  // Distinct tokens that were longer than kTokenMax and got cut.
  size_t tokensCut() const { return tokensCut_; }

 private:
  std::string data_;
  size_t pos_ = 0;
  size_t tokensCut_ = 0;
  size_t lastCutStart_ = 0;  // start of the last token counted as cut, plus one

  // Keeps at most kTokenMax characters of the run from `start`, counting each cut run once.
  std::string_view keep(size_t start, size_t length);
};

// Number conversions of token text, as the C library's atof/atoi read them but independent
// of the process's locale.
double tokenToReal(std::string_view token);
int tokenToInt(std::string_view token);
// A group code: the token's leading integer, or nothing when the token holds no number.
std::optional<int> tokenToGroupCode(std::string_view token);

// Reads one entity's code/value pairs up to the next group 0, which it steps back to, handing each
// to `f(code, value)`; codes that are not numbers are passed over. False when the data ends first.
template <typename F>
bool forEachGroup(DxfTokenizer& in, F&& f) {
  for (;;) {
    const size_t codeStart = in.tell();
    std::string_view code, value;
    if (!in.next(code)) return false;
    const std::optional<int> group = tokenToGroupCode(code);
    if (group && *group == 0) {
      in.seek(codeStart);
      return true;
    }
    if (!in.nextValue(value)) return false;
    if (group) f(*group, value);
  }
}

}  // namespace vorn
