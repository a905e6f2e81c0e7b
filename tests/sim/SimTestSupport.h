// Shared fixture for the simulated controller's tests: a controller on a virtual clock.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>

#include "core/Clock.h"
#include "sim/SimController.h"

namespace vorn::sim::test {

class SimTest : public ::testing::Test {
 protected:
  explicit SimTest(SimConfig config = {}) : sim(clock, config) {}

  std::string cmd(const std::string& text) { return sim.command(text); }
  void advance(double seconds) {
    clock.advance(std::chrono::microseconds(std::llround(seconds * 1e6)));
    sim.catchUp();
  }
  bool anyMoving() {
    for (int i = 0; i < kAxisCount; ++i)
      if (sim.axisStatus(i) & (1 << 15)) return true;
    return false;
  }
  // Advances in 1 ms steps until no axis moves; returns the seconds that took.
  double runUntilIdle(double limitSeconds = 120) {
    double t = 0;
    while (anyMoving() && t < limitSeconds) {
      advance(0.001);
      t += 0.001;
    }
    return t;
  }

  VirtualClock clock;
  SimController sim;
};

}  // namespace vorn::sim::test
