// SimText - small readers the simulated controller's command parser, program runner and
// program compiler share: axis letters, trimming and whole-word matches.
#pragma once

#include <cctype>
#include <string_view>

namespace vorn::sim {

// Axis index of a letter: X Y Z W, and the interchangeable A B C D; -1 otherwise.
inline int axisIndex(char c) {
  switch (c) {
    case 'X': case 'A': return 0;
    case 'Y': case 'B': return 1;
    case 'Z': case 'C': return 2;
    case 'W': case 'D': return 3;
    default: return -1;
  }
}

// `s` without its leading and trailing blanks and tabs.
inline std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// True when `s` starts with `word` and no letter or digit follows it.
inline bool startsWord(std::string_view s, std::string_view word) {
  if (s.substr(0, word.size()) != word) return false;
  return s.size() == word.size() || !std::isalnum(static_cast<unsigned char>(s[word.size()]));
}

}  // namespace vorn::sim
