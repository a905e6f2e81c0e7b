// The texts the G-code page shows of a run: its clock, its progress and the slides' captions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/Units.h"

namespace vorn::gcode {

// Captions and log texts are formatted into the page's 128-character text buffer.
inline constexpr size_t kRunTextBuffer = 128;

// " %H:%M:%S" for an elapsed time in seconds; hours keep counting past a day.
std::string formatRunTime(int64_t seconds);
// "% File processed" read-out.
std::string progressCaption(double percent);
// The 'G1' feed rate caption of the Z or A slide, for a rate in in/s.
std::string feedCaption(char axis, float inchesPerSecond, Units units);
// The laser turn-on slide's caption.
std::string laserTurnOnCaption(int ms);

}  // namespace vorn::gcode
