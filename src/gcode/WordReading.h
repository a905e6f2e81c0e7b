// The interpreter's readers of a program line's pieces: numbers, code numbers, line numbers and
// the bytes that have no place in a program.
#pragma once

#include <string>

namespace vorn::gcode::reading {

inline bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
inline bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
inline char upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// A decimal number as "%f" reads it, locale independent; false when there is none. On success
// `end` points past it.
bool readFloat(const char* p, float& out, const char** end = nullptr);
// A code number after G, M, N or T; false when no digit follows.
bool readCode(const char* p, double& out, const char** end);
// "G01", "M05", "G61.1": a code as a refusal names it.
std::string codeName(char letter, double number);
// Past a list line's number and a bare line number before the first word.
const char* skipLineNumbers(const char* p);
// The listed sign of a zero byte.
bool isZeroByteSign(const char* p);
// A control byte: a file with one is damaged or not a program.
bool isControlByte(char c);

}  // namespace vorn::gcode::reading
