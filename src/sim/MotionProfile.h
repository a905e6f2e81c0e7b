// MotionProfile - the speed rules both independent and coordinated motion follow from one servo
// sample to the next.
#pragma once

#include <algorithm>
#include <cmath>

namespace vorn::sim {

// `speed` limited to the braking speed: the highest speed at the end of a servo sample from
// which the axis can still stop within `remaining` at `decel`, the sample's distance taken at the
// mean of `u` (the speed at its start) and the end speed. On the braking parabola this gives
// exactly u - decel * dt, so a stop follows its profile to the count. Far from the stop, where the
// braking speed is certainly higher (its square root compared by its square, with a margin many
// times any rounding), the square root is not taken: that is most samples.
inline double limitToBrakeSpeed(double speed, double u, double remaining, double decel, double dt) {
  const double disc = decel * decel * dt * dt + 4.0 * (2.0 * decel * remaining - decel * dt * u);
  const double bound = 2 * speed + decel * dt;  // brake > speed  <=>  sqrt(disc) > bound
  if (speed >= 0 && bound >= 0 && disc > bound * bound * (1 + 1e-9)) return speed;
  const double brake = disc <= 0 ? 0 : std::max(0.0, (-decel * dt + std::sqrt(disc)) / 2);
  return speed > brake ? brake : speed;
}

// `v` moved towards `target` by at most `step`.
inline double approach(double v, double target, double step) {
  if (v < target) return std::min(target, v + step);
  return std::max(target, v - step);
}

}  // namespace vorn::sim
