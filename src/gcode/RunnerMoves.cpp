// The runner's motion lines: a rapid or a Z move as an absolute move the line waits for, and
// feeds and arcs as the segments of a vector sequence, opened on a still machine and closed
// before anything that needs the machine still.
#include "core/Format.h"
#include "core/Units.h"
#include "gcode/GcodeRunner.h"
#include "gcode/RunnerCommands.h"

namespace vorn::gcode {

void GcodeRunner::sendProgramMove(double x, double y, double z, double w) {
  const RunnerMachine m = host_.machine();
  const int xc = truncCounts(interpreter_.toInches(x) * m.countsPerInchX);
  const int yc = truncCounts(interpreter_.toInches(y) * m.countsPerInchY);
  const int zc = truncCounts(interpreter_.toInches(z) * m.countsPerInchZ);
  const int wc = truncCounts(interpreter_.toInches(w) * m.countsPerInchW);
  send(commands::absoluteMove(axes(), xc, yc, zc, wc, !host_.constraints().inhibitZMotion));
  work_.holdForMotion = true;
  work_.moveLine = work_.currentLine;
}

bool GcodeRunner::closeSequence() {
  if (!stream_.sequence().open) return false;
  const bool closed = stream_.close();
  work_.newSequence = true;
  return closed;
}

GcodeRunner::Step GcodeRunner::closeSequenceAndHold() {
  closeSequence();
  work_.holdForMotion = true;
  return Step::EndTick;
}

GcodeRunner::Step GcodeRunner::rapidMove(bool moving) {
  {
    // A rapid to where the machine already stands (a comment, an M code or a word without an
    // axis read in G00 mode) sends nothing and waits for nothing.
    const GcodeWords& w = work_.words;
    const ProgramPoint& p = work_.previousWords;
    const RunAxes plane = axes();
    const bool sameB = plane.second(w) == plane.second(p);
    const bool sameZ = host_.constraints().inhibitZMotion || w.z == p.z;
    if (work_.atProgramPoint && !resuming_ && w.x == p.x && sameB && sameZ) {
      advance();
      return Step::Continue;
    }
  }
  work_.newSequence = true;
  if (stream_.sequence().open) return closeSequenceAndHold();
  if (moving || stream_.busy()) {
    work_.holdForMotion = true;
    return Step::EndTick;
  }
  resuming_ = false;
  host_.jogSpeedSetup();
  const GcodeWords& w = work_.words;
  sendProgramMove(w.x, w.y, w.z, w.w);
  work_.atProgramPoint = true;
  advance();
  return Step::Continue;
}

GcodeRunner::Step GcodeRunner::zChange() {
  // Z moves between sequences: the segments before this line finish first.
  if (stream_.sequence().open) return closeSequenceAndHold();
  if (stream_.running()) {
    work_.holdForMotion = true;
    return Step::EndTick;
  }
  GcodeWords& w = work_.words;
  host_.showGcodeZ(interpreter_.toInches(w.z));
  if (!host_.constraints().inhibitZMotion) {
    const RunnerMachine m = host_.machine();
    send(commands::zMove(truncCounts(interpreter_.toInches(w.z) * m.countsPerInchZ)));
    // Once the Z move has finished the new Z counts as reached: the line is read again on a
    // later tick and goes on with its X and Y.
    work_.previousWords.z = w.z;
    work_.holdForMotion = true;
    work_.moveLine = work_.currentLine;
    return Step::EndTick;
  }
  work_.previousWords.z = w.z;
  return Step::Continue;
}

GcodeRunner::Step GcodeRunner::openSequence(bool moving) {
  // A sequence's frame starts where the machine stands, so it opens only on a still machine.
  if (moving || stream_.busy()) {
    work_.holdForMotion = true;
    return Step::EndTick;
  }
  const PositionReadouts o = host_.positionReadouts();
  ++work_.sequenceCount;
  work_.newSequence = false;
  host_.logWrite(vorn::formatCut(kRunTextBuffer, "%4d %2d  x: %6.3f  y: %6.3f  a: %6.3f\n",
                                 work_.currentLine, work_.sequenceCount, o.x, o.y, o.a),
                 "new move");
  const double unitsPerInch = vectorUnitsPerInch();
  stream_.open(interpreter_.toInches(o.x), interpreter_.toInches(axes().second(o)), unitsPerInch,
               cutSpeedCounts(unitsPerInch));
  return Step::Continue;
}

void GcodeRunner::queueSegment(const std::string& text, const SegmentShape& shape) {
  // A speed change within a sequence travels with the segment it applies to.
  const int speed = cutSpeedCounts(stream_.sequence().unitsPerInch);
  std::string segment = text;
  if (speed != stream_.sequence().speedCounts) segment += commands::segmentSpeed(speed);
  work_.queuedZ = work_.words.z;
  ++work_.segmentsQueued;
  stream_.queueSegment(segment, work_.currentLine, shape, resuming_);
}

GcodeRunner::Step GcodeRunner::vectorMove(bool moving, bool arc) {
  GcodeWords& w = work_.words;
  if (w.z != work_.previousWords.z) {
    if (Step s = zChange(); s != Step::Continue) return s;
  }
  const float b = axes().second(w);
  const float previousB = axes().second(work_.previousWords);
  // An arc's segment does not depend on the frame's origin: it is known before the sequence
  // opens. A line that makes no motion (an F word, a comment, an M code after a G01 or G02)
  // queues nothing: the controller would refuse an arc without a radius.
  std::string arcSegment;
  if (arc) {
    if (resuming_) {
      arcSegment = resumedArcText(vectorUnitsPerInch());
    } else {
      GcodeWords start;
      start.x = work_.previousWords.x;
      start.y = previousB;
      GcodeWords end = w;
      end.y = b;
      const ArcCommand command = interpreter_.arcCommand(
          end, start, work_.modal.motionMode == MotionMode::ArcCounterClockwise,
          vectorUnitsPerInch());
      if (command.defined && command.radiusCounts >= kArcRadiusMinCounts) arcSegment = command.text;
    }
  }
  const bool moves =
      arc ? !arcSegment.empty() : resuming_ || w.x != work_.previousWords.x || b != previousB;
  if (!moves) {
    resuming_ = false;
    advance();
    return Step::Continue;
  }
  const InterpreterInputs in = host_.interpreterInputs();
  const bool standard = in.dialect == Dialect::Standard;
  const LaserBeam beam = standard ? beamOf(work_.modal, in) : LaserBeam{};
  if (standard && stream_.sequence().open && !work_.newSequence &&
      beam != stream_.sequence().beam) {
    // The laser cannot change within a sequence: the cuts before this one finish under the
    // old beam, and this one begins the next sequence.
    return closeSequenceAndHold();
  }
  if (work_.newSequence || !stream_.sequence().open) {
    if (Step s = openSequence(moving); s != Step::Continue) return s;
    stream_.setBeam(beam);
    if (beam.on) host_.setLaserPowerKnob(beam.watts);
  }
  SegmentShape shape;
  shape.sx = work_.previousWords.x;
  shape.sy = previousB;
  shape.ex = w.x;
  shape.ey = b;
  if (arc) {
    GcodeWords start;
    start.x = work_.previousWords.x;
    start.y = previousB;
    GcodeWords end = w;
    end.y = b;
    const ArcPath path =
        interpreter_.arcPath(end, start, work_.modal.motionMode == MotionMode::ArcCounterClockwise);
    shape.arc = path.defined;
    shape.cx = path.cx;
    shape.cy = path.cy;
    shape.startDegrees = path.startDegrees;
    shape.travelDegrees = path.travelDegrees;
    // The controller's arc ends within rounding of the program's end point; the segments
    // after it are placed from the frame's origin, so no error is carried on.
    queueSegment(arcSegment, shape);
  } else {
    const double scale = stream_.sequence().unitsPerInch;
    const int x = truncCounts((interpreter_.toInches(w.x) - stream_.sequence().originA) * scale);
    const int y = truncCounts((interpreter_.toInches(b) - stream_.sequence().originB) * scale);
    queueSegment(commands::lineSegment(x, y), shape);
  }
  work_.atProgramPoint = true;
  resuming_ = false;
  advance();
  return Step::Continue;
}

}  // namespace vorn::gcode
