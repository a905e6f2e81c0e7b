/*
 * The demo's test signal: 16-bit mono sine waves at 44100 frames/s, computed the same way by
 * the sending driver and by whoever checks the recording.
 */
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>

inline constexpr std::uint32_t kDemoRate = 44100;             // frames/s
inline constexpr std::uint32_t kDemoFramesPerBuffer = 4410;   // 100 ms
inline constexpr double kDemoAmplitude = 16000.0;             // of 32767

inline std::int16_t demoSample(std::uint32_t frame, double frequency /* Hz */) {
  // Reduce the phase first so that long recordings keep full precision.
  const double cycles = std::fmod(static_cast<double>(frame) * frequency / kDemoRate, 1.0);
  return static_cast<std::int16_t>(std::lrint(kDemoAmplitude * std::sin(2.0 * std::numbers::pi * cycles)));
}
