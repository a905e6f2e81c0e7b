// StatusMonitor - the reading half of the panel's 100 ms heartbeat: reads the controller's data
// record, shows positions, velocities, limits, home and servo state, raises the automatic
// emergency stop when a servo drops out and stops the jobs on a fault. It says what it read;
// the panel acts on it (the laser path plot, whether axes move, the jobs' steps).
#pragma once

#include <array>
#include <cstdint>

namespace vorn {

class ControlPanel;

class StatusMonitor {
 public:
  explicit StatusMonitor(ControlPanel& panel) : panel_(panel) {}

  // What one tick read.
  struct Reading {
    // The record was read on this tick (or there is no controller to read): the jobs may step
    // on it. Not when the controller is lost or the read failed: no job steps on the last
    // record as if it were this one.
    bool fresh = false;
    bool positionChanged = false;  // lastPosition moved: the path plot follows
  };
  Reading tick();
  bool anyMoving() const { return moving[0] || moving[1] || moving[2] || moving[3]; }

  // Per-axis state kept between ticks, index 0 = X ... 3 = W.
  std::array<double, 4> lastPosition{};  // in
  std::array<double, 4> lastVelocity{};  // in/s
  std::array<bool, 4> moving{};
  std::array<bool, 4> limitShown{};
  std::array<int, 4> limit{};  // the limit switch an axis stands on: -1 reverse, 1 forward, 0 none
  bool busy = false;  // general status bit 7 of the last tick

  // How long the controller may report motion that no position shows before its report is
  // taken for a fault: the slowest move the motor page allows still changes a count per tick.
  static constexpr int64_t kStallMs = 10000;

 private:
  ControlPanel& panel_;
  int64_t stillSinceMs_ = -1;  // a motion report with no position change since then
  std::array<int32_t, 4> stallPosition_{};
};

}  // namespace vorn
