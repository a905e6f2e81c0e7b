// ControllerLimits - fixed sizes of the DMC-18xx family that the runner, the pages and the
// simulated controller must all agree on.
#pragma once

namespace vorn {

// Segments a coordinated-motion sequence's buffer holds: what "LM?" answers when it is empty.
inline constexpr int kSequenceBufferSegments = 511;

// The radii, in counts, that a "CR" arc segment takes; the controller refuses others.
inline constexpr int kArcRadiusMinCounts = 10;
inline constexpr int kArcRadiusMaxCounts = 6000000;

}  // namespace vorn
