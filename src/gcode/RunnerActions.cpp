// The runner's handling of the standard dialect's lines that do something other than move: a
// dwell and a switch of the air assist. Both wait for the machine to be still, so that they
// act where the program has them and not while earlier cuts still run.
#include <cmath>

#include "core/Format.h"
#include "gcode/GcodeRunner.h"

namespace vorn::gcode {

GcodeRunner::Step GcodeRunner::dwell(bool moving) {
  if (stream_.sequence().open) return closeSequenceAndHold();
  if (moving || stream_.busy()) {
    work_.holdForMotion = true;
    return Step::EndTick;
  }
  const int64_t now = host_.clock().nowMs();
  if (work_.dwellLine != work_.currentLine) {
    // The line is read again on every tick until the time is up; the wait starts once.
    work_.dwellLine = work_.currentLine;
    work_.dwellEndMs = now + static_cast<int64_t>(std::llround(work_.words.dwellSeconds * 1000.0));
    host_.logWrite(vorn::format("dwell %.3f s", double(work_.words.dwellSeconds)), "");
  }
  if (now < work_.dwellEndMs) return Step::EndTick;
  work_.dwellLine = -1;
  advance();
  return Step::Continue;
}

GcodeRunner::Step GcodeRunner::airAssist(bool moving) {
  if (stream_.sequence().open) return closeSequenceAndHold();
  if (moving || stream_.busy()) {
    work_.holdForMotion = true;
    return Step::EndTick;
  }
  host_.setAirAssist(work_.modal.airAssist);
  work_.airLine = work_.currentLine;
  return Step::Continue;
}

}  // namespace vorn::gcode
