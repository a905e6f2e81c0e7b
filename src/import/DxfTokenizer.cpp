#include "import/DxfTokenizer.h"

#include <locale.h>
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vorn {

namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Numbers in drawings always use '.', whatever the operator's locale says.
locale_t cLocale() {
  static locale_t locale = newlocale(LC_ALL_MASK, "C", nullptr);
  return locale;
}

// Copies a token into a terminated buffer for the C conversions.
struct TokenBuffer {
  explicit TokenBuffer(std::string_view token) {
    size_t n = token.size() < sizeof(text) - 1 ? token.size() : sizeof(text) - 1;
    std::memcpy(text, token.data(), n);
    text[n] = '\0';
  }
  char text[DxfTokenizer::kTokenMax + 1];
};

}  // namespace

std::optional<DxfTokenizer> DxfTokenizer::open(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return std::nullopt;
  // One allocation of the file's size and one read into it; a file that grows meanwhile (or
  // reports no size) is read on in pieces.
  std::string data;
  struct stat info {};
  if (fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    data.resize(static_cast<size_t>(info.st_size));
    data.resize(std::fread(data.data(), 1, data.size(), file));
  }
  char chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) data.append(chunk, n);
  bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return std::nullopt;
  return DxfTokenizer(std::move(data));
}

bool DxfTokenizer::next(std::string_view& token) {
  const size_t size = data_.size();
  while (pos_ < size && isBlank(data_[pos_])) ++pos_;
  if (pos_ >= size) return false;
  const size_t start = pos_;
  while (pos_ < size && !isBlank(data_[pos_])) ++pos_;
  token = keep(start, pos_ - start);
  return true;
}

bool DxfTokenizer::nextValue(std::string_view& value) {
  const size_t size = data_.size();
  const auto isLineEnd = [this](size_t at) { return data_[at] == '\n' || data_[at] == '\r'; };
  while (pos_ < size && !isLineEnd(pos_)) ++pos_;  // the rest of the code's line
  if (pos_ < size && data_[pos_] == '\r') ++pos_;
  if (pos_ < size && data_[pos_] == '\n') ++pos_;
  if (pos_ >= size) return false;
  const size_t start = pos_;
  while (pos_ < size && !isLineEnd(pos_)) ++pos_;
  size_t end = pos_;
  while (end > start && (data_[end - 1] == ' ' || data_[end - 1] == '\t')) --end;
  value = keep(start, end - start);
  return true;
}

std::string_view DxfTokenizer::keep(size_t start, size_t length) {
  if (length > kTokenMax) {
    length = kTokenMax;
    // Steps back re-read tokens; count each cut token once.
    if (start + 1 > lastCutStart_) {
      ++tokensCut_;
      lastCutStart_ = start + 1;
    }
  }
  return std::string_view(data_.data() + start, length);
}

double tokenToReal(std::string_view token) {
  // A token that is a plain decimal number as a whole is read by std::from_chars, which rounds
  // as strtod does; anything else (a sign '+', infinities and NaNs, hexadecimal, text after the
  // number, a value out of range) goes through strtod itself.
  const auto digitAt = [&token](size_t i) {
    return i < token.size() && ((token[i] >= '0' && token[i] <= '9') || token[i] == '.');
  };
  if (token.size() <= DxfTokenizer::kTokenMax && (digitAt(0) || (token[0] == '-' && digitAt(1)))) {
    double value = 0;
    const char* const end = token.data() + token.size();
    const auto [stop, error] = std::from_chars(token.data(), end, value);
    if (error == std::errc() && stop == end) return value;
  }
  TokenBuffer buffer(token);
  return strtod_l(buffer.text, nullptr, cLocale());
}

int tokenToInt(std::string_view token) {
  TokenBuffer buffer(token);
  long value = strtol_l(buffer.text, nullptr, 10, cLocale());
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

std::optional<int> tokenToGroupCode(std::string_view token) {
  // Group codes are a few digits: read at once, the rest as strtol reads them.
  if (!token.empty() && token.size() <= 9) {
    int value = 0;
    size_t i = 0;
    for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) {
      value = value * 10 + (token[i] - '0');
    }
    if (i == token.size()) return value;
  }
  TokenBuffer buffer(token);
  char* end = nullptr;
  long value = strtol_l(buffer.text, &end, 10, cLocale());
  if (end == buffer.text) return std::nullopt;
  if (value > INT_MAX || value < INT_MIN) return std::nullopt;
  return static_cast<int>(value);
}

}  // namespace vorn
