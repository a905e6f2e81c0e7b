// CommandText - readers of a command's text shared by the rooms that take commands: the
// two-letter command code, splitting at top-level commas, axis letters and a read position for
// expressions.
#pragma once

#include <cctype>
#include <string_view>
#include <vector>

#include "sim/SimErrors.h"
#include "sim/SimText.h"

namespace vorn::sim {

inline bool isLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
inline bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
inline bool isAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// A two-letter command as one number, for switching on it: code("PA").
constexpr int code(char a, char b) {
  return (static_cast<unsigned char>(a) << 8) | static_cast<unsigned char>(b);
}
constexpr int code(const char (&s)[3]) { return code(s[0], s[1]); }

// Splits at `delim` outside quotes, brackets and parentheses.
inline std::vector<std::string_view> splitTop(std::string_view s, char delim) {
  std::vector<std::string_view> parts;
  int depth = 0;
  bool quoted = false;
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '(' || c == '[') ++depth;
    if ((c == ')' || c == ']') && depth > 0) --depth;
    if (c == delim && depth == 0) {
      parts.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  parts.push_back(s.substr(start));
  return parts;
}

// Axis letters of action commands ("XY", "X,Y", "S"); returns the axis mask, and the systems
// mask (bit 0 S, bit 1 T) through `systems` when allowed.
inline int axisLetters(std::string_view args, int* systems, bool allowSystems) {
  int mask = 0;
  if (systems) *systems = 0;
  for (char ch : args) {
    if (ch == ' ' || ch == ',') continue;
    int i = axisIndex(ch);
    if (i >= 0) { mask |= 1 << i; continue; }
    if (allowSystems && systems && (ch == 'S' || ch == 'T')) {
      *systems |= ch == 'S' ? 1 : 2;
      continue;
    }
    fail(tc::kOperand);
  }
  return mask;
}

// "#LABEL" or "#LABEL,rest": the label's name and what follows the comma.
inline std::string_view labelOf(std::string_view text, std::string_view* rest) {
  text = trimmed(text);
  if (text.empty() || text.front() != '#') fail(tc::kBadLabel);
  size_t comma = text.find(',');
  std::string_view name = trimmed(text.substr(1, comma == std::string_view::npos ? std::string_view::npos : comma - 1));
  if (rest) *rest = comma == std::string_view::npos ? std::string_view() : trimmed(text.substr(comma + 1));
  return name;
}

// A read position in a command's text.
class Cursor {
 public:
  explicit Cursor(std::string_view s) : s_(s) {}
  bool eof() const { return i_ >= s_.size(); }
  char peek(size_t k = 0) const { return i_ + k < s_.size() ? s_[i_ + k] : '\0'; }
  char get() { return eof() ? '\0' : s_[i_++]; }
  void skipBlanks() {
    while (!eof() && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
  }
  std::string_view word() {  // letters and digits
    size_t start = i_;
    while (!eof() && isAlnum(s_[i_])) ++i_;
    return s_.substr(start, i_ - start);
  }
  std::string_view number() {
    size_t start = i_;
    while (!eof() && (isDigit(s_[i_]) || s_[i_] == '.')) ++i_;
    return s_.substr(start, i_ - start);
  }
  void expect(char c, int error) {
    skipBlanks();
    if (get() != c) fail(error);
  }

 private:
  std::string_view s_;
  size_t i_ = 0;
};

}  // namespace vorn::sim
