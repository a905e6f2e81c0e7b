// MotionProfile - the speed rules both independent and coordinated motion follow from one servo
// sample to the next.
#pragma once

#include <algorithm>
#include <cmath>

namespace vorn::sim {

// The highest speed at the end of a servo sample from which the axis can still stop within
// `remaining` at `decel`, the sample's distance taken at the mean of the two speeds. On the
// braking parabola this gives exactly u - decel * dt, so a stop follows its profile to the count.
inline double brakeSpeed(double u, double remaining, double decel, double dt) {
  double disc = decel * decel * dt * dt + 4.0 * (2.0 * decel * remaining - decel * dt * u);
  if (disc <= 0) return 0;
  return std::max(0.0, (-decel * dt + std::sqrt(disc)) / 2);
}

// `v` moved towards `target` by at most `step`.
inline double approach(double v, double target, double step) {
  if (v < target) return std::min(target, v + step);
  return std::max(target, v - step);
}

}  // namespace vorn::sim
