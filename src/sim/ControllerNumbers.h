// ControllerNumbers - the number rules of the controller family: values kept to 1/65536, counts
// and integers within 32 bits, accelerations in steps of 1024.
#pragma once

#include <cmath>
#include <cstdint>

#include "core/Angles.h"
#include "sim/SimErrors.h"

namespace vorn::sim {

constexpr double kMaxCount = 2147483647.0;

inline double roundFixed(double v) { return std::round(v * 65536.0) / 65536.0; }

// std::round (halves away from zero, the sign of a zero kept) without the library call, for the
// program runner's inner loop: every double from 2^52 up is a whole number already, and below
// that the conversion to an integer truncates exactly.
inline double roundHalfAway(double x) {
  if (!(std::fabs(x) < 4503599627370496.0)) return x;  // whole, infinite or not a number
  double whole = static_cast<double>(static_cast<int64_t>(x));
  const double rest = x - whole;
  if (rest >= 0.5) whole += 1;
  else if (rest <= -0.5) whole -= 1;
  return whole == 0 ? std::copysign(0.0, x) : whole;
}

// roundFixed through roundHalfAway: the same value.
inline double roundFixedQuick(double v) { return roundHalfAway(v * 65536.0) / 65536.0; }

// A position or distance in counts, truncated; refused beyond the 32-bit range.
inline double checkedCount(double v) {
  if (!(std::fabs(v) <= kMaxCount)) fail(tc::kOutOfRange);
  return std::trunc(v);
}

// A value as the integer it stands for, refused unless it is finite and within the
// controller's number range (converting anything beyond would be undefined).
inline int64_t checkedInteger(double v) {
  if (!(std::fabs(v) <= kMaxCount)) fail(tc::kOutOfRange);
  return static_cast<int64_t>(v);
}

inline double roundAccel(double v) {
  if (!(v >= 1024 && v <= 67107840)) fail(tc::kOutOfRange);
  return std::floor(v / 1024.0) * 1024.0;
}

}  // namespace vorn::sim
