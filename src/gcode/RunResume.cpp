// The runner's pause and resume: where a run stopped (the segment or move the machine was on,
// the point it stood at), and how it goes on from there: the lines before are read again
// sending nothing, the machine goes back to the stop point, and an interrupted arc is finished
// from where the machine stands.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/Angles.h"
#include "core/Format.h"
#include "core/Units.h"
#include "gcode/GcodeRunner.h"
#include "gcode/RunnerCommands.h"

namespace vorn::gcode {

namespace {

// Angle from `from` to `to` in the direction of travel, [0, 360).
double directedDegrees(double from, double to, bool counterClockwise) {
  double d = counterClockwise ? to - from : from - to;
  d = std::fmod(d, 360.0);
  if (d < 0) d += 360.0;
  return d;
}

}  // namespace

void GcodeRunner::stopRunKeepingPlace() {
  auto keepPausePlace = [this] {
    kept_ = {};
    kept_.kept = true;
    kept_.line = resumeLine_;
    kept_.inside = resumeInsideLine_;
    kept_.approach = resumeApproach_;
    kept_.point = stopPoint_;
  };
  switch (page_.state) {
    case RunState::Paused:
      keepPausePlace();
      break;
    case RunState::Starting:
      // Going on after a pause, not yet under way: the pause's place still holds. A run
      // from the start that has sent nothing has no place to keep.
      if (resumeLine_ >= 0) keepPausePlace();
      break;
    case RunState::Running:
    case RunState::Finishing:
    case RunState::Pausing:
      keepPlaceInMotion();
      break;
    case RunState::Idle:
    case RunState::Rewinding:
      break;  // a place kept by an earlier stop stays
  }
  stopRun();
}

bool GcodeRunner::resumeStoppedRun() {
  if (page_.state != RunState::Idle || stoppedLine() < 0) return false;
  resumeLine_ = kept_.line;
  resumeInsideLine_ = kept_.inside;
  resumeApproach_ = kept_.approach;
  stopPoint_ = kept_.point;
  kept_ = {};
  page_.state = RunState::Paused;
  startRun();
  return page_.state == RunState::Starting;
}

PositionReadouts GcodeRunner::positionNow() {
  // The readouts are as old as the last tick; the machine has moved on since.
  PositionReadouts here = host_.positionReadouts();
  if (!host_.query(commands::kPosition).ok()) return here;
  double counts[4] = {};
  const std::string answer = host_.lastResponse();
  const char* at = answer.c_str();
  for (double& value : counts) {
    char* end = nullptr;
    value = std::strtod(at, &end);
    if (end == at) return here;
    at = end;
    while (*at == ',' || *at == ' ') ++at;
  }
  const RunnerMachine m = host_.machine();
  const double perInch = 1.0 / interpreter_.toInches(1.0);
  here.x = static_cast<float>(counts[0] / m.countsPerInchX * perInch);
  here.y = static_cast<float>(counts[1] / m.countsPerInchY * perInch);
  here.a = static_cast<float>(counts[3] / m.countsPerInchW * perInch);
  return here;
}

void GcodeRunner::keepPlaceInMotion() {
  // The laser went off with the stop, while the machine ran on to rest along its path: the
  // run goes on from where it was at the stop, not from where it came to rest. What
  // settlePause asks the controller is gone once the stop has cleared the sequence, so the
  // segment is found from what the runner sent, by that point.
  kept_ = {};
  kept_.kept = true;
  kept_.point = positionNow();
  kept_.approach = approaching_ && programStopLine_ < 0 && work_.moveLine >= 0;
  if (stream_.sequence().begun && !stream_.sequence().segmentLines.empty()) {
    placeOnSegments();
  } else if (stream_.sequence().open && !stream_.sequence().segmentLines.empty()) {
    // Nothing of the sequence ran.
    kept_.line = stream_.sequence().segmentLines.front();
    kept_.inside = stream_.sequence().startsInsideLine;
  } else if (work_.moveLine >= 0) {
    kept_.line = work_.moveLine;
  } else if (programStopLine_ >= 0) {
    kept_.line = programStopLine_ + 1;
  } else {
    kept_.line = work_.currentLine;
    kept_.inside = resuming_;
    // Stopped on the way back to where a pause left the machine: that is still the place.
    if (returningToStop_) kept_.point = stopPoint_;
  }
  page_.selectedLine = kept_.line;
  host_.logWrite(
      vorn::formatCut(kRunTextBuffer, "stopped by E Stop, can go on at line %d", kept_.line + 1),
      "");
}

void GcodeRunner::placeOnSegments() {
  // The segments the machine may have been on: from the one it executed at the last tick
  // (the buffer only empties), oldest first. The first whose path holds the point and that
  // the machine has not finished is the one; at the end of the last, the line after them.
  const double px = kept_.point.x, py = axes().second(kept_.point);
  // Within the servo's error and count rounding of the path.
  const double reach = 0.004 / interpreter_.toInches(1.0);
  const long executing = stream_.executingSegment();
  const size_t from = std::max(executing < 0 ? size_t{0} : static_cast<size_t>(executing),
                               stream_.sequence().shapesFront);
  kept_.line = std::max(stream_.sequence().segmentLines.back(), programStopLine_) + 1;
  kept_.inside = false;
  long nearest = -1;
  double nearestDistance = HUGE_VAL;
  bool onPath = false;
  for (size_t k = from; k < stream_.sequence().segmentLines.size(); ++k) {
    const size_t index = k - stream_.sequence().shapesFront;
    if (index >= stream_.sequence().shapes.size()) break;
    const SegmentShape& shape = stream_.sequence().shapes[index];
    const double distance = distanceFrom(shape, px, py);
    if (distance < nearestDistance) {
      nearestDistance = distance;
      nearest = static_cast<long>(k);
    }
    if (distance > reach) continue;
    onPath = true;
    const bool finished = !closedShape(shape) && shareAlong(shape, px, py) > 0.5 &&
                          std::hypot(px - shape.ex, py - shape.ey) <= reach;
    if (finished) continue;
    kept_.line = stream_.sequence().segmentLines[k];
    kept_.inside = true;
    return;
  }
  if (!onPath && nearest >= 0) {
    kept_.line = stream_.sequence().segmentLines[static_cast<size_t>(nearest)];
    kept_.inside = true;
  }
}

void GcodeRunner::replayTo(int line) {
  work_.words = {};
  work_.modal = {};
  work_.previousWords = {};
  work_.mQualified = true;
  const RunAxes plane = axes();
  for (int index = 0; index < line; ++index) {
    const char* text = program_.line(static_cast<size_t>(index));
    if (!text) break;
    interpreter_.parseLine(text, work_.words, work_.modal, true);
    plane.takeWords(work_.words);
    if (laserChangeAt(work_.modal.mCode)) work_.mQualified = work_.modal.mCode == MCode::M04;
    work_.modal.mCode = MCode::None;
    work_.previousWords = plane.pointOf(work_.words);
    if (work_.modal.motionMode != MotionMode::Rapid) work_.queuedZ = work_.words.z;
  }
  work_.currentLine = line;
}

void GcodeRunner::moveToProgramPoint() {
  // Where the lines before the current one leave the machine: the laser is off (nothing is
  // gated outside a sequence), at the jog speeds, as a rapid would go there.
  host_.jogSpeedSetup();
  const ProgramPoint& p = work_.previousWords;
  sendProgramMove(p.x, p.y, p.z, p.w);
  approaching_ = true;
  work_.atProgramPoint = true;
}

void GcodeRunner::returnToStopPoint() {
  // Moved by hand while paused: back to where the run stopped, laser off, before any cut.
  const PositionReadouts here = host_.positionReadouts();
  const RunAxes plane = axes();
  const double dx = interpreter_.toInches(here.x - stopPoint_.x);
  const double db = interpreter_.toInches(plane.second(here) - plane.second(stopPoint_));
  if (std::hypot(dx, db) < 0.0005) return;
  const RunnerMachine m = host_.machine();
  host_.jogSpeedSetup();
  returningToStop_ = true;
  const int xc = truncCounts(interpreter_.toInches(stopPoint_.x) * m.countsPerInchX);
  const int yc = truncCounts(interpreter_.toInches(stopPoint_.y) * m.countsPerInchY);
  const int wc = truncCounts(interpreter_.toInches(stopPoint_.a) * m.countsPerInchW);
  send(commands::absoluteMove(plane, xc, yc, 0, wc, false));
  work_.holdForMotion = true;
}

void GcodeRunner::settlePause() {
  // Where to go on from: after M00, the line after it; after the operator's pause, the
  // segment the controller was executing when it stopped, or the move being made.
  // A pause that comes before an interrupted line was taken up again keeps it interrupted.
  int line = work_.currentLine;
  bool inside = resuming_;
  if (programStopLine_ >= 0) {
    inside = false;
    line = programStopLine_ + 1;
  } else if (stream_.sequence().begun) {
    send(commands::executingSegment(axes()));
    const long executing = parseSegmentSpace(host_.lastResponse());
    if (executing >= 0 && static_cast<size_t>(executing) < stream_.sequence().segmentLines.size()) {
      line = stream_.sequence().segmentLines[static_cast<size_t>(executing)];
      inside = true;
    }
  } else if (stream_.sequence().open && !stream_.sequence().segmentLines.empty()) {
    // Nothing of the sequence ran: the machine stands where its first segment starts, part-way
    // along that line when the line was itself an interrupted one.
    line = stream_.sequence().segmentLines.front();
    inside = stream_.sequence().startsInsideLine;
  } else if (work_.moveLine >= 0) {
    line = work_.moveLine;
    inside = false;
  }
  // Stopped on the way to the starting line: Run makes that move again.
  resumeApproach_ = approaching_ && programStopLine_ < 0 && work_.moveLine >= 0;
  approaching_ = false;
  if (stream_.running()) {
    sequenceStopped(page_.segmentSpace);
  } else {
    host_.setLaser(false);
  }
  stream_.reset();
  work_.moveLine = -1;
  programStopLine_ = -1;
  resumeLine_ = line;
  resumeInsideLine_ = inside;
  stopPoint_ = host_.positionReadouts();
  page_.selectedLine = line;
  page_.state = RunState::Paused;
  page_.runButtonOn = false;
  page_.rewindEnabled = true;
  host_.showRunSwitch(false);
  host_.showPaused(true);
  showRunTime();
  host_.logWrite(vorn::formatCut(kRunTextBuffer, "paused, resume at line %d", line + 1), "");
}

std::string GcodeRunner::resumedArcText(double unitsPerInch) {
  // The rest of an arc the machine stopped on: from where it stands, round the program's
  // centre, to the program's end point.
  const RunAxes plane = axes();
  const bool ccw = work_.modal.motionMode == MotionMode::ArcCounterClockwise;
  GcodeWords start;
  start.x = work_.previousWords.x;
  start.y = plane.second(work_.previousWords);
  GcodeWords end = work_.words;
  end.y = plane.second(work_.words);
  const ArcPath arc = interpreter_.arcPath(end, start, ccw);
  if (!arc.defined) return {};
  const PositionReadouts o = host_.positionReadouts();
  const double px = o.x, py = plane.second(o);
  const double here = std::atan2(py - arc.cy, px - arc.cx) * 180.0 / kPi;
  const double total = std::fabs(arc.travelDegrees);
  double done = directedDegrees(arc.startDegrees, here, ccw);
  // Within a step of its start point the machine has not gone round yet: a closed arc the
  // controller was executing has not been finished.
  if (360.0 - done < 1.0 / 256.0) done = 0.0;
  if (done > total) done = (360.0 - done) < (done - total) ? 0.0 : total;
  if (total - done < 1.0 / 256.0) return {};
  const double remaining = ccw ? total - done : -(total - done);
  const int radius = truncCounts(interpreter_.toInches(arc.radius) * unitsPerInch);
  if (radius < 10) return {};
  double startDegrees = here < 0 ? here + 360.0 : here;
  return arcText(radius, startDegrees, remaining);
}

}  // namespace vorn::gcode
