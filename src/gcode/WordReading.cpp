#include "gcode/WordReading.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/Format.h"

namespace vorn::gcode::reading {

// Reads a decimal number the way "%f" does (leading white space, sign, digits, point,
// exponent). Infinity, NaN and hexadecimal forms are not numbers in a program. Locale
// independent. On success `end` points past the number; a value beyond float's range comes
// back infinite (the caller reports it).
bool readFloat(const char* p, float& out, const char** end) {
  while (isBlank(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = (*p == '-');
    ++p;
  }
  const char* mantissa = p;
  bool digits = false;
  // Most numbers in a program are short decimals ("12.3456"): with their digits m as an integer
  // and e decimals, the value is m / 10^e. When m <= 2^24 and e <= 10 both are exact floats,
  // so the one division rounds exactly as the full conversion does; anything else goes through
  // the full conversion.
  uint32_t whole = 0;
  int decimals = 0;
  bool shortDecimal = true;
  auto take = [&](char c, int decimal) {
    if (!shortDecimal) return;
    whole = whole * 10 + static_cast<uint32_t>(c - '0');
    decimals += decimal;
    shortDecimal = whole <= (1u << 24) && decimals <= 10;
  };
  while (isDigit(*p)) take(*p++, 0), digits = true;
  if (*p == '.') {
    ++p;
    while (isDigit(*p)) take(*p++, 1), digits = true;
  }
  if (!digits) return false;
  if (*p == 'e' || *p == 'E') {
    const char* e = p + 1;
    if (*e == '+' || *e == '-') ++e;
    if (isDigit(*e)) {
      while (isDigit(*e)) ++e;
      p = e;
      shortDecimal = false;
    }
  }
  static constexpr float kTens[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                    1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
  float value = 0;
  if (shortDecimal) {
    value = static_cast<float>(whole) / kTens[decimals];
    out = negative ? -value : value;
    if (end) *end = p;
    return true;
  }
  auto result = std::from_chars(mantissa, p, value, std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    // Beyond float: convert through double, which overflows to infinity or underflows to
    // zero as the C library's conversion does.
    double wide = 0;
    auto r2 = std::from_chars(mantissa, p, wide, std::chars_format::general);
    if (r2.ec == std::errc::result_out_of_range) {
      // Only the exponent's sign decides between huge and tiny here.
      const char* e = mantissa;
      while (e < p && *e != 'e' && *e != 'E') ++e;
      bool tiny = (e + 1 < p && e[1] == '-');
      value = tiny ? 0.0f : std::numeric_limits<float>::infinity();
    } else {
      value = static_cast<float>(wide);
    }
  }
  out = negative ? -value : value;
  if (end) *end = p;
  return true;
}

// A code number after G, M, N or T: digits with an optional fraction ("01", "4", "61.1").
// Sets `end` past it; false when no digit follows.
bool readCode(const char* p, double& out, const char** end) {
  while (*p == ' ' || *p == '\t') ++p;
  if (!isDigit(*p)) return false;
  double value = 0;
  while (isDigit(*p)) {
    if (value < 1e6) value = value * 10 + (*p - '0');
    ++p;
  }
  if (*p == '.' && isDigit(p[1])) {
    ++p;
    double scale = 0.1;
    while (isDigit(*p)) value += (*p++ - '0') * scale, scale *= 0.1;
  }
  out = value;
  *end = p;
  return true;
}

std::string codeName(char letter, double number) {
  if (number == std::trunc(number)) return vorn::format("%c%02.0f", letter, number);
  return vorn::format("%c%g", letter, number);
}

// Skips a list line's number ("  12: ") at the start of a line, and a bare line number
// before the first word (" 1 G00 Z0.5", as the drawing converter numbers its lifts).
const char* skipLineNumbers(const char* p) {
  const char* q = p;
  while (*q == ' ') ++q;
  if (isDigit(*q)) {
    while (isDigit(*q)) ++q;
    if (*q == ':') p = q + 1;
  }
  q = p;
  while (*q == ' ' || *q == '\t') ++q;
  if (isDigit(*q)) {
    while (isDigit(*q)) ++q;
    if (*q == ' ' || *q == '\t') p = q;
  }
  return p;
}

// The listed sign of a zero byte (ListLines).
bool isZeroByteSign(const char* p) {
  return p[0] == '\xE2' && p[1] == '\x90' && p[2] == '\x80';
}

// A control byte has no place in a program, not even in a comment: a file with one is damaged
// or not a program. Tab, vertical tab and form feed are blanks.
bool isControlByte(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return (u < 0x20 && c != '\t' && c != '\v' && c != '\f' && c != '\r' && c != '\n') || u == 0x7F;
}

}  // namespace vorn::gcode::reading
