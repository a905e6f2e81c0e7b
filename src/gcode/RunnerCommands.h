// The controller command texts a G-code run sends, built in one place.
#pragma once

#include <string>

#include "gcode/RunAxes.h"

namespace vorn::gcode::commands {

inline constexpr const char* kStop = "ST";
inline constexpr const char* kSegmentSpace = "LM?";
inline constexpr const char* kPosition = "TP";
inline constexpr const char* kEndSequence = "VE";
// The laser's lead before motion: output 2 on.
inline constexpr const char* kLaserLead = "SB2";
// The controller's laser enable program, run once a gated sequence has begun.
inline constexpr const char* kLaserEnable = "XQ #LEN,1";

// The run's set-up: the coordinate system, its axes, the scale matching the finer axis to the
// coarser one, and the vector acceleration and deceleration.
std::string vectorSetup(RunAxes axes, const RunnerMachine& m);
// A sequence's opening: its coordinate system and axes.
std::string openSequence(RunAxes axes);
std::string sequenceSpeed(int countsPerSecond);
// Begins the sequence; `closing` ends it first, when all of it is already queued.
std::string beginSequence(RunAxes axes, bool closing);
// The segment the coordinate system executes.
std::string executingSegment(RunAxes axes);
// A straight segment to a point of the frame, counts.
std::string lineSegment(int a, int b);
// Appended to a segment: the speed from it on.
std::string segmentSpeed(int countsPerSecond);
// The absolute move of the plane's axes and, unless `withZ` is false, Z; counts.
std::string absoluteMove(RunAxes axes, int x, int y, int z, int w, bool withZ);
std::string zMove(int z);

}  // namespace vorn::gcode::commands
