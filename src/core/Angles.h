// Angles - the circle's constants, in double precision and as single precision holds them.
#pragma once

namespace vorn {

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kRadiansPerDegree = kPi / 180.0;
inline constexpr double kDegreesPerRadian = 180.0 / kPi;

// Pi as a single-precision float holds it. The G-code preview and the drawing converter have
// always worked their arcs with it: the programs they write keep their digits only with it.
inline constexpr double kSinglePi = 3.1415927410125732;
inline constexpr double kSingleRadiansPerDegree = kSinglePi / 180.0;
inline constexpr double kSingleDegreesPerRadian = 1.0 / kSingleRadiansPerDegree;

}  // namespace vorn
