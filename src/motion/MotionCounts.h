// MotionCounts - turning lengths into encoder counts for hand moves. Two precisions are in
// use and both matter to the operator: incremental jogs form the product in double precision
// (2.54 mm gives exactly 2000 counts at 20000 counts per inch), moves to a target take the
// target in single precision and round the product to single precision before truncating.
#pragma once

#include <cmath>
#include <cstdint>

#include "core/Units.h"

namespace vorn::motion {

// An incremental jog of `inches` on an axis of `countsPerInch`: the product in double.
inline int32_t jogCounts(double inches, float countsPerInch) {
  return truncCounts(inches * static_cast<double>(countsPerInch));
}

// A move from `positionInches` to a target: `targetInches` is the target already taken in
// single precision; the product is rounded to single precision before truncation.
inline int32_t targetCounts(double targetInches, double positionInches, float countsPerInch) {
  double product = (targetInches - positionInches) * static_cast<double>(countsPerInch);
  if (std::isnan(product) || std::fabs(product) >= 2147483647.0) return truncCounts(product);
  return truncCounts(static_cast<float>(product));
}

// Truncates a counts-per-inch setting or an acceleration the way the command texts show them.
inline int32_t truncSetting(float value) {
  return truncCounts(static_cast<double>(value));
}

}  // namespace vorn::motion
