// SimConfig - the physical machine the simulated controller drives: encoder resolution and travel
// of each axis, where the switches sit, the servo sample time and the controller's identity.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vorn::sim {

constexpr int kAxisCount = 4;  // X, Y, Z, W

struct SimConfig {
  std::array<double, kAxisCount> countsPerInch{20000, 20000, 20000, 20000};  // counts/inch
  std::array<double, kAxisCount> axisLengthInches{32, 32, 10, 10};           // inches of travel
  // Where each axis stands at power-up, in inches from its reverse end. The reported position
  // starts at 0 there, so the reverse limit sits at -startInches in reported coordinates.
  std::array<double, kAxisCount> startInches{1, 1, 1, 1};
  // The home switch is active (input low) from the reverse end up to this point, inches.
  double homeSwitchInches = 0.5;
  int64_t servoPeriodUs = 976;  // servo sample at the family's default TM 1000
  double servoSeconds() const { return static_cast<double>(servoPeriodUs) * 1e-6; }
  int32_t serialNumber = 18461;
  std::string versionText = "DMC1846 Rev 1.0s SIMULATED";
  // Program statements each thread may run per servo sample while nothing holds it.
  int statementsPerSample = 24;
  // Transcript lines kept in memory (the oldest half goes when full); 0 keeps none. The
  // transcript stream, when set, always gets every line.
  size_t transcriptLinesKept = 1000000;
};

}  // namespace vorn::sim
