// JobFrame - shows the operator where a job will burn before the laser fires: the machine
// traces the job's extent (the box round a program's cuts, or round the burned part of a
// picture) at the rapid speed with the laser gate never set, then goes back to where it
// started. A job like any other: one move per still tick, refused while another job has the
// machine or the emergency stop is latched, refused when the box leaves the travel.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/PlaneBox.h"
#include "gcode/GcodePreview.h"
#include "raster/Picture.h"
#include "raster/RasterPageModel.h"

namespace vorn {

class ControlPanel;
class JogPanel;
struct JogModel;
struct MachineSettings;

// A box in machine inches: X and Y (X and A in lathe mode).
using FrameBox = PlaneBox;

// The box round a preview's cuts; `inchesPerUnit` converts the preview's display units.
FrameBox cutsBox(const gcode::PreviewPaths& paths, double inchesPerUnit);
// The box round what an engraving of `picture` with the page's values burns, for an engraving
// started with the machine at (x, y), inches.
FrameBox engravingBox(const Picture& picture, const RasterPageModel& model, double countsPerInchX,
                      double countsPerInchY, double x, double y);

// How long tracing `box` from (hereX, hereY) takes at the jog page's speed: to the farthest
// corner and back at most, and once round the box. Unset when the speed is 0.
std::optional<int64_t> framePathMs(const FrameBox& box, double hereX, double hereY, bool lathe,
                                   const MachineSettings& settings, const JogModel& jog);

class JobFrame {
 public:
  JobFrame(ControlPanel& panel, JogPanel& jog) : panel_(panel), jog_(jog) {}

  // Starts tracing `box` from where the machine stands; `lathe` traces X and A. False, with
  // the reason on the panel's message line, when it is refused.
  bool start(const FrameBox& box, bool lathe);
  // One step of the status tick: the next corner once the machine is still.
  void step(bool moving);
  // Ends the frame where the machine is (the panel stops the axes itself).
  void stop();
  // The frame has the machine; the emergency stop and faults end it by taking the machine
  // back, and a frame started afresh forgets the corners left.
  bool active() const;
  // The last frame's path time (framePathMs), fixed when it started: how long it may take.
  std::optional<int64_t> pathMs() const { return pathMs_; }

 private:
  struct Corner {
    double x, y;
  };
  void moveTo(const Corner& c);

  ControlPanel& panel_;
  JogPanel& jog_;
  bool lathe_ = false;
  std::vector<Corner> corners_;
  size_t next_ = 0;
  bool waiting_ = false;  // the last move was sent; the frame ends when it has finished
  std::optional<int64_t> pathMs_;
};

}  // namespace vorn
