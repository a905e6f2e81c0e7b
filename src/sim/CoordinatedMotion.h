// CoordinatedMotion - the coordinate systems S and T: their segment buffers (VP, CR), path
// speeds and plane (VS, VA, VD, VM, ES, VE, CS, CA, LM), the start and stop of a sequence, and
// each servo sample of the path, which moves the sequence's two axes of AxisMotion.
#pragma once

#include <array>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

#include "core/ControllerLimits.h"
#include "sim/AxisMotion.h"

namespace vorn::sim {

class ExpressionEvaluator;

// One vector segment in the sequence's own frame (VP units, origin where the sequence began).
struct Segment {
  bool arc = false;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  double cx = 0, cy = 0, r = 0, a0 = 0, da = 0;  // arc: centre, radius, start and travel (rad)
  double length = 0;                             // path units
  double speed = 0;  // "< n": path speed for this segment, units/s; 0 runs at VS
};

// A coordinate system (S or T) with its segment buffer.
struct CoordSystem {
  static constexpr int kCapacity = kSequenceBufferSegments;
  int axisA = 0, axisB = 1;     // VM: the plane's axes for the next sequence
  double esM = 1, esN = 1;      // ES
  double vs = 8192;             // counts/s of path
  double va = 256000, vd = 256000;  // counts/s²
  std::deque<Segment> buffer;   // queued and running segments
  double totalLength = 0;       // sum of buffer lengths
  double endX = 0, endY = 0;    // frame end point of the last queued segment
  bool ended = false;           // VE given
  bool active = false;          // begun and not finished (stays set while waiting for segments)
  bool stopping = false;        // ST: decelerate, then drop the segments queued before it
  size_t stopDiscard = 0;
  int stopCodeAfter = 4;
  // Run state fixed at BGS.
  int runA = 0, runB = 1;
  double scaleA = 1, scaleB = 1;
  double originA = 0, originB = 0;  // reported counts of the frame origin
  double s = 0;                 // path units into the front segment
  double v = 0;                 // path units/s
  double lastX = 0, lastY = 0;  // frame point of the end of the last finished segment
  double travelled = 0;         // path units since BGS (_AV)
  long segmentsDone = 0;        // segments finished since BGS: the one executing (_CS)
};

class CoordinatedMotion {
 public:
  explicit CoordinatedMotion(AxisMotion& axes);

  const CoordSystem& system(int system) const { return systems_[system]; }
  int currentIndex() const { return current_; }  // the system chosen with CA: 0 S, 1 T
  bool anyActive() const { return systems_[0].active || systems_[1].active; }
  int freeSegments(int system) const {
    return CoordSystem::kCapacity - static_cast<int>(systems_[system].buffer.size());
  }

  // CA, VM, LM, VP, CR, VE, VS, VA, VD, ES, CS.
  void command(int code, std::string_view args, ExpressionEvaluator& eval, std::string& out);

  // BG of the systems in `systems` (bit 0 S, bit 1 T): checked (refusals throw), then started.
  void checkBegin(int systems) const;
  void begin(int systems);
  // ST or AB of the sequences named by `systems` or by one of their axes in `axisMask`.
  void stop(int axisMask, int systems, bool abort);
  // A sequence moving `axis` decelerates and stops with `stopCode` (a limit switch).
  void stopAtLimit(int axis, int stopCode);
  // A sequence moving `axis` ends at once with `stopCode` (a servo fault).
  void abortWith(int axis, int stopCode);

  // One servo sample of `dt` seconds for the active sequences.
  void step(double dt) {
    for (int sys = 0; sys < 2; ++sys)
      if (systems_[sys].active) stepSystem(sys, dt);
  }

 private:
  CoordSystem& currentSystem() { return systems_[current_]; }
  void stepSystem(int system, double dt);
  void finishSystem(int system, int stopCode);
  void frameTo(int system, double x, double y);

  AxisMotion* axes_;
  std::array<CoordSystem, 2> systems_{};
  int current_ = 0;
};

}  // namespace vorn::sim
