/*
 * Formats numbers as controller answers: a position is a sign character and ten zero-padded
 * digits, a number has four decimals, a variable is fifteen zero-padded characters.
 */
#include "sim/AnswerFormat.h"

#include <cmath>
#include <cstdio>

namespace vorn::sim {

std::string formatPosition(double value) {
  // Positions round to whole counts: -42.6 prints as "-0000000043", 42 as " 0000000042".
  long long n = std::llround(value);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%c%010lld", n < 0 ? '-' : ' ', n < 0 ? -n : n);
  return buffer;
}

std::string formatNumber(double value) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, value < 0 ? "%.4f" : " %.4f", value);
  return buffer;
}

std::string formatVariable(double value) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%015.4f", value);
  return buffer;
}

}  // namespace vorn::sim
