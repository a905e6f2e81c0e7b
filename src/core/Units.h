// Units - lengths between inches (what the machine settings and the controller's scale use),
// millimetres (what a metric panel shows and a G21 program writes) and encoder counts.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace vorn {

inline constexpr double kMmPerInch = 25.4;
// 1 / 25.4, multiplied rather than divided so that every converted value keeps the digits the
// program has always produced.
inline constexpr double kInchesPerMm = 0.03937007874015748;

inline double mmToInches(double mm) { return mm * kInchesPerMm; }
inline double inchesToMm(double inches) { return inches * kMmPerInch; }

// The units the panel shows lengths in (and a G20 or G21 program writes them in).
enum class Units { Inches, Millimetres };

inline bool isMetric(Units units) { return units == Units::Millimetres; }
// The short name a length's caption gives its unit.
inline const char* unitSymbol(Units units) { return isMetric(units) ? "mm" : "in"; }
// Display units per inch.
inline double unitsPerInch(Units units) { return isMetric(units) ? kMmPerInch : 1.0; }
// Inches per display unit.
inline double inchesPerUnit(Units units) { return isMetric(units) ? kInchesPerMm : 1.0; }

// A length shown on a panel in `units`.
inline double inchesToDisplay(double inches, Units units) {
  return isMetric(units) ? inchesToMm(inches) : inches;
}
inline double displayToInches(double value, Units units) {
  return isMetric(units) ? mmToInches(value) : value;
}

// Truncates toward zero into the controller's 32-bit count range. NaN gives 0 and values beyond
// the range give its end, so a silly setting or a damaged file can never make a conversion
// undefined.
inline int32_t truncCounts(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

}  // namespace vorn
