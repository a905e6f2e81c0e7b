#include "gcode/GcodeRunner.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "core/Angles.h"
#include "core/Format.h"
#include "core/Units.h"

namespace vorn::gcode {

namespace {

// Captions and log texts are formatted into the page's 128-character text buffer.
constexpr size_t kTextBuffer = 128;
// How many lines a tick reads: 30, and 30 more for every 200 segments free in the controller's
// buffer, so that a draining buffer is refilled faster without one tick holding up the panel.
constexpr int kFreeSegmentsPerBudgetStep = 200;
constexpr int kLinesPerBudgetStep = 30;
// Segments go to the controller in batches: a running sequence is topped up once 10 wait; a new
// one is begun once more than 50 are queued (enough that its buffer does not run dry before the
// next tick), and no more than 100 ever wait in the queue.
constexpr size_t kTopUpBatch = 10;
constexpr size_t kStartBatch = 50;
constexpr size_t kMostQueued = 100;
// Lines that send nothing read in one tick at most.
constexpr int kIdleLinesPerTick = 20000;

int truncMs(double ms) {
  return truncCounts(ms);
}

// Angle from `from` to `to` in the direction of travel, [0, 360).
double directedDegrees(double from, double to, bool counterClockwise) {
  double d = counterClockwise ? to - from : from - to;
  d = std::fmod(d, 360.0);
  if (d < 0) d += 360.0;
  return d;
}

}  // namespace

const char* runStateName(RunState state) {
  switch (state) {
    case RunState::Idle: return "Idle";
    case RunState::Starting: return "Starting";
    case RunState::Running: return "Running";
    case RunState::Finishing: return "Finishing";
    case RunState::Pausing: return "Pausing";
    case RunState::Paused: return "Paused";
    case RunState::Rewinding: return "Rewinding";
  }
  return "";
}

int parseSegmentSpace(const std::string& response) {
  const char* p = response.c_str();
  while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  long long value = 0;
  while (*p >= '0' && *p <= '9') {
    if (value < INT_MAX) value = value * 10 + (*p - '0');
    ++p;
  }
  if (value > INT_MAX) value = INT_MAX;
  return static_cast<int>(negative ? -value : value);
}

bool plausibleSegmentSpace(const std::string& response) {
  if (response.find('?') != std::string::npos) return true;
  const char* p = response.c_str();
  while (*p == ' ') ++p;
  if (*p < '0' || *p > '9') return false;
  char* end = nullptr;
  const double value = std::strtod(p, &end);
  for (; *end; ++end) {
    if (*end != ' ' && *end != '\r' && *end != '\n' && *end != ':') return false;
  }
  return value >= 0 && value <= kSequenceBufferSegments && value == static_cast<int>(value);
}

std::string formatRunTime(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  // " HH:MM:SS", hours in as many digits as they take; written by hand, not through printf, as
  // the run's clock is shown at every status tick.
  std::string text = " ";
  const auto put = [&text](int64_t value) {
    if (value < 10) text += '0';
    text += std::to_string(value);
  };
  put(seconds / 3600);
  text += ':';
  put(seconds / 60 % 60);
  text += ':';
  put(seconds % 60);
  return text;
}

// ---- SegmentQueue ----

size_t SegmentQueue::append(const std::string& text) {
  entries_.push_back(text);
  const size_t count = entries_.size();
  if (count > kMostQueued) flushAndStart();
  return count;
}

void SegmentQueue::flushAndStart(bool closing) {
  if (sequenceRunning) {
    // A running sequence is fed, never begun again.
    flushMore();
    return;
  }
  if (entries_.empty()) return;
  RunnerHost& host = runner_.host_;
  VectorSequence& sequence = runner_.sequence_;
  for (const auto& text : entries_) host.sendCommand(text);
  sequence.sent += entries_.size();
  runner_.freeSegments_ -= static_cast<int>(entries_.size());
  const bool lathe = host.interpreterInputs().latheMode;
  const bool gate = host.armed() && runner_.laserQualified();
  if (gate) {
    const int lead = truncMs(runner_.page_.laserTurnOnMs);
    if (lead != 0) {
      host.sendCommand("SB2");
      if (lead > 0) host.clock().sleepMs(lead);
    }
  }
  const char* begin = lathe ? "BGT" : "BGS";
  host.sendCommand(closing ? std::string("VE;") + begin : std::string(begin));
  sequence.begun = true;
  sequence.ended = closing;
  sequenceRunning = 1;
  if (gate) {
    host.showLaserOn();
    const int holdoff = truncMs(host.constraints().laserHoldoffMs);
    if (holdoff > 0) host.clock().sleepMs(holdoff);
    host.sendCommand("XQ #LEN,1");
  }
  skipNextTick = 1;
  entries_.clear();
}

void SegmentQueue::flushMore() {
  for (const auto& text : entries_) runner_.host_.sendCommand(text);
  runner_.sequence_.sent += entries_.size();
  runner_.freeSegments_ -= static_cast<int>(entries_.size());
  entries_.clear();
}

// ---- GcodeRunner ----

GcodeRunner::GcodeRunner(RunnerHost& host, const GcodeProgram& program)
    : host_(host), program_(program), interpreter_(host), queue_(*this) {}

bool GcodeRunner::laserQualified() const {
  if (host_.interpreterInputs().dialect == Dialect::Standard) {
    if (!sequence_.beam.on) return false;
  } else if (!work_.mQualified) {
    return false;
  }
  if (host_.interpreterInputs().zValueLessThan) {
    const double z = interpreter_.toInches(work_.queuedZ);
    if (!(z < host_.constraints().zThresholdInches)) return false;
  }
  return true;
}

bool GcodeRunner::active() const {
  switch (page_.state) {
    case RunState::Starting:
    case RunState::Running:
    case RunState::Finishing:
    case RunState::Pausing:
    case RunState::Paused:
      return true;
    default:
      return false;
  }
}

void GcodeRunner::programChanged() {
  const RunnerMachine m = host_.machine();
  const InterpreterInputs in = host_.interpreterInputs();
  // In lathe mode Y drives the A axis, whose travel has no length setting.
  const TravelLimits travel{m.axisLengthX, in.latheMode ? 0.0 : m.axisLengthY, m.axisLengthZ,
                            slowestCutSpeed(m.cuttingVelocityXY), m.cuttingVelocityXY};
  check_ = checkProgram(program_, in, interpreter_.offsets(), host_.metricUnits(), travel);
  resumeLine_ = -1;
  kept_ = {};
}

void GcodeRunner::startRun() {
  if (page_.state != RunState::Idle && page_.state != RunState::Paused) return;
  if (page_.state == RunState::Idle) {
    // Checked afresh: the path page's scaling and the units may have changed since the load.
    programChanged();
    if (!check_.ok()) {
      host_.showMessage("The program cannot run: " + check_.summary());
      host_.showRunSwitch(false);
      return;
    }
  }
  if (page_.state == RunState::Idle) {
    // The operator hears before the machine moves which speed the cuts will have when the
    // slide cannot give it, not at the first cut.
    double speed = 0;
    speedLimitNote_ = cutSpeed(speed);
    if (!speedLimitNote_.empty()) host_.showMessage(speedLimitNote_);
  }
  page_.state = RunState::Starting;
  page_.runButtonOn = true;
  host_.showRunSwitch(true);
  host_.showPaused(false);
}

bool GcodeRunner::startRunFrom(int line) {
  if (page_.state != RunState::Idle) return false;
  if (line < 0 || static_cast<size_t>(line) >= program_.size()) {
    host_.showMessage(vorn::format("There is no line %d to start from", line + 1));
    host_.showRunSwitch(false);
    return false;
  }
  startRun();
  if (page_.state != RunState::Starting) return false;
  startLine_ = line;
  page_.selectedLine = line;
  return true;
}

void GcodeRunner::pauseRun() {
  if (page_.state != RunState::Running && page_.state != RunState::Finishing) return;
  // Stop the machine along its path. The cut runs on through the deceleration (v²/2a, about
  // 0.02 in at 1 in/s) so that Run can go on from the stop with nothing left out; the laser
  // gate is cleared as soon as the machine is still (the controller's #LEN does it at the
  // stop, and the next still tick again), when the runner also finds where to go on from.
  send("ST");
  programStopLine_ = -1;
  page_.state = RunState::Pausing;
  page_.runButtonOn = false;
  host_.showPaused(true);
}

void GcodeRunner::rewindRun() {
  if (page_.state != RunState::Idle && page_.state != RunState::Paused) return;
  kept_ = {};
  page_.state = RunState::Rewinding;
  page_.runButtonOn = false;
}

void GcodeRunner::stopRun() {
  const bool machineRunning = page_.state == RunState::Starting ||
                              page_.state == RunState::Running ||
                              page_.state == RunState::Finishing ||
                              page_.state == RunState::Pausing;
  if (machineRunning) {
    send("ST");
    host_.setLaser(false);
  }
  page_.state = RunState::Idle;
  page_.runButtonOn = false;
  host_.showRunSwitch(false);
  host_.showPaused(false);
  queue_.clear();
  queue_.sequenceRunning = 0;
  queue_.skipNextTick = 0;
  sequence_ = {};
  programStopLine_ = -1;
  resumeLine_ = -1;
  resuming_ = false;
  startLine_ = -1;
  approaching_ = false;
  resumeApproach_ = false;
  work_.holdForMotion = 0;
  work_.moveLine = -1;
  returningToStop_ = false;
}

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
  if (host_.sendCommand("TP") != 0) return here;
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
  if (sequence_.begun && !sequence_.segmentLines.empty()) {
    placeOnSegments();
  } else if (sequence_.open && !sequence_.segmentLines.empty()) {
    // Nothing of the sequence ran.
    kept_.line = sequence_.segmentLines.front();
    kept_.inside = sequence_.startsInsideLine;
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
      vorn::formatCut(kTextBuffer, "stopped by E Stop, can go on at line %d", kept_.line + 1), "");
}

void GcodeRunner::placeOnSegments() {
  // The segments the machine may have been on: from the one it executed at the last tick
  // (the buffer only empties), oldest first. The first whose path holds the point and that
  // the machine has not finished is the one; at the end of the last, the line after them.
  const bool lathe = host_.interpreterInputs().latheMode;
  const double px = kept_.point.x, py = lathe ? kept_.point.a : kept_.point.y;
  // Within the servo's error and count rounding of the path.
  const double reach = 0.004 / interpreter_.toInches(1.0);
  const long executing = executingSegment();
  const size_t from =
      std::max(executing < 0 ? size_t{0} : static_cast<size_t>(executing), sequence_.shapesFront);
  kept_.line = std::max(sequence_.segmentLines.back(), programStopLine_) + 1;
  kept_.inside = false;
  long nearest = -1;
  double nearestDistance = HUGE_VAL;
  bool onPath = false;
  for (size_t k = from; k < sequence_.segmentLines.size(); ++k) {
    const size_t index = k - sequence_.shapesFront;
    if (index >= sequence_.shapes.size()) break;
    const SegmentShape& shape = sequence_.shapes[index];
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
    kept_.line = sequence_.segmentLines[k];
    kept_.inside = true;
    return;
  }
  if (!onPath && nearest >= 0) {
    kept_.line = sequence_.segmentLines[static_cast<size_t>(nearest)];
    kept_.inside = true;
  }
}

double GcodeRunner::vectorUnitsPerInch() const {
  // "ES" matches the finer axis to the coarser one: segment numbers count the coarser axis's
  // encoder steps on both axes.
  const RunnerMachine m = host_.machine();
  const bool lathe = host_.interpreterInputs().latheMode;
  const double a = truncCounts(m.countsPerInchX);
  const double b = truncCounts(lathe ? m.countsPerInchW : m.countsPerInchY);
  return std::max(1.0, std::min(a, b));
}

std::string GcodeRunner::cutSpeed(double& speed) const {
  speed = host_.xyVelocitySlide();
  const double maximum = host_.machine().cuttingVelocityXY;
  std::string note;
  if (!(speed > 0)) {
    note = vorn::format("XY velocity %.3f ip/s cannot cut; the cutting maximum %.3f ip/s is used",
                        speed, maximum);
    speed = maximum;
  } else if (maximum > 0 && speed > maximum) {
    note = vorn::format("XY velocity %.3f ip/s limited to the cutting maximum %.3f ip/s", speed,
                        maximum);
    speed = maximum;
  }
  return note;
}

int GcodeRunner::cutSpeedCounts(double unitsPerInch) {
  double speed = 0;
  const std::string note = cutSpeed(speed);
  if (!note.empty() && note != speedLimitNote_) host_.showMessage(note);
  speedLimitNote_ = note;
  return std::max(2, truncCounts(speed * unitsPerInch));
}

long GcodeRunner::executingSegment() const {
  if (!sequence_.begun || sequence_.segmentLines.empty() || sequence_.sent == 0) return -1;
  const long inBuffer = kSequenceBufferSegments - freeSegments_;
  const long done = std::max(0L, static_cast<long>(sequence_.sent) - std::max(0L, inBuffer));
  // Every segment sent has left the buffer: the machine is on the last one (the runner may
  // have read far ahead of it).
  const size_t index = std::min(static_cast<size_t>(done), sequence_.sent - 1);
  return index < sequence_.segmentLines.size() ? static_cast<long>(index) : -1;
}

int GcodeRunner::lineReached() const {
  // Lines whose segments have left the controller's buffer are done; so are the lines before
  // the move being made.
  int line = std::max(0, work_.currentLine);
  if (const long index = executingSegment(); index >= 0) {
    line = sequence_.segmentLines[static_cast<size_t>(index)];
  } else if (sequence_.open && !sequence_.segmentLines.empty()) {
    line = sequence_.segmentLines.front();
  } else if (work_.moveLine >= 0) {
    line = work_.moveLine;
  }
  return line;
}

void GcodeRunner::showProgress() {
  // The share of the program's motion the machine has finished: the lines before the one it
  // is on, and of that line the part behind the machine.
  const size_t line = static_cast<size_t>(lineReached());
  double percent = page_.state == RunState::Idle ? 100.0 : check_.percentDoneBefore(line);
  const long index = page_.state == RunState::Idle ? -1 : executingSegment();
  if (index >= 0) {
    const size_t segment = static_cast<size_t>(index);
    while (!sequence_.shapes.empty() && sequence_.shapesFront < segment) {
      sequence_.shapes.pop_front();
      ++sequence_.shapesFront;
    }
    if (!sequence_.shapes.empty() && sequence_.shapesFront == segment) {
      const PositionReadouts o = host_.positionReadouts();
      const bool lathe = host_.interpreterInputs().latheMode;
      const double share = shareAlong(sequence_.shapes.front(), o.x, lathe ? o.a : o.y);
      percent += share * (check_.percentDoneBefore(line + 1) - percent);
    }
  }
  host_.showProgress(percent, vorn::formatCut(kTextBuffer, "%3.f%% processed", percent));
}

void GcodeRunner::showRunTime() {
  host_.showRunTime(formatRunTime(work_.runMs / 1000));
}

RunState GcodeRunner::runTick(bool moving) {
  // The run's clock runs while the run holds the machine, except while paused.
  const int64_t now = host_.clock().nowMs();
  if (page_.state == RunState::Running || page_.state == RunState::Finishing ||
      page_.state == RunState::Pausing) {
    work_.runMs += std::max<int64_t>(0, now - lastTickMs_);
  }
  lastTickMs_ = now;

  laserClearedThisTick_ = false;
  // Common part, in every state.
  send("LM?");
  if (!plausibleSegmentSpace(host_.lastResponse())) {
    std::string answer = host_.lastResponse();
    answer.erase(std::remove_if(answer.begin(), answer.end(), [](char c) { return c == '\r' || c == '\n'; }),
                 answer.end());
    host_.stopOnFault("the controller's answer to LM? cannot be true: '" + answer + "'");
    return page_.state;
  }
  const int space = parseSegmentSpace(host_.lastResponse());
  freeSegments_ = space;
  if (queue_.skipNextTick) {
    queue_.skipNextTick = 0;
    return page_.state;
  }
  const int budget = (space / kFreeSegmentsPerBudgetStep + 1) * kLinesPerBudgetStep;
  if (moving) {
    page_.segmentSpace = space;
    if (active()) {
      showRunTime();
      if (page_.state != RunState::Paused) showProgress();
    }
    if (queue_.sequenceRunning && space < 2 * budget) return page_.state;
    if (work_.holdForMotion) return page_.state;
  } else {
    work_.holdForMotion = 0;
    returningToStop_ = false;
    // A pause settles on this tick and needs to know what the machine was doing.
    if (page_.state != RunState::Pausing) {
      work_.moveLine = -1;
      // A sequence has finished once it was closed and the machine is still. (One that runs
      // out of segments before its "VE" stays active on the controller and goes on when
      // more arrive.)
      if (queue_.sequenceRunning && sequence_.ended) {
        queue_.sequenceRunning = 0;
        sequence_ = {};
        sequenceStopped(space);
      }
    }
  }

  switch (page_.state) {
    case RunState::Idle:
      page_.rewindEnabled = true;
      page_.runEnabled = true;
      work_.modal.mCode = MCode::None;
      break;
    case RunState::Starting:
      startTick();
      break;
    case RunState::Running:
      page_.rewindEnabled = false;
      if (!work_.holdForMotion) {
        // Lines that send nothing (comments, words without motion) cost no machine time: they
        // do not count against the tick's budget, only against a cap that keeps a tick short.
        int idleLeft = kIdleLinesPerTick;
        for (int left = budget; left > 0 && idleLeft > 0 && !work_.holdForMotion;) {
          // A line that has to wait is read again later: what it did to the words (an
          // incremental move, a new mode) must not happen twice.
          const int line = work_.currentLine;
          const GcodeWords words = work_.words;
          const GcodeModal modal = work_.modal;
          const int64_t segments = work_.segmentsQueued;
          const Step step = lineStep(moving);
          if (work_.currentLine == line && page_.state == RunState::Running) {
            work_.words = words;
            work_.modal = modal;
          }
          if (step == Step::EndTick) return page_.state;
          if (step == Step::LeaveLoop) break;
          if (work_.segmentsQueued != segments || work_.holdForMotion) {
            --left;
          } else {
            --idleLeft;
          }
        }
      }
      showRunTime();
      showProgress();
      break;
    case RunState::Finishing:
    case RunState::Pausing:
      finishOrPauseTick(moving);
      break;
    case RunState::Paused:
      break;
    case RunState::Rewinding:
      work_.currentLine = 0;
      page_.selectedLine = 0;
      resumeLine_ = -1;
      page_.state = RunState::Idle;
      host_.showPaused(false);
      break;
  }
  return page_.state;
}

void GcodeRunner::sequenceStopped(int space) {
  host_.setLaser(false);
  laserClearedThisTick_ = true;
  host_.logWrite(vorn::formatCut(kTextBuffer, "motion stoped, segs: %d, laser  OFF", space), "");
}

void GcodeRunner::startTick() {
  page_.rewindEnabled = false;
  work_.modal.mCode = MCode::None;
  page_.state = RunState::Running;
  queue_.clear();
  queue_.sequenceRunning = 0;
  sequence_ = {};
  const RunnerMachine m = host_.machine();
  const bool lathe = host_.interpreterInputs().latheMode;
  if (lathe) {
    send(vorn::format("CAT;VM XW;ES%d,%d;VA %d;VD %d", truncCounts(m.countsPerInchX),
                      truncCounts(m.countsPerInchW), truncCounts(m.accelX),
                      truncCounts(m.decelX)));
  } else {
    send(vorn::format("CAS;VM X,Y;ES%d,%d;VA %d;VD %d", truncCounts(m.countsPerInchX),
                      truncCounts(m.countsPerInchY), truncCounts(m.accelX),
                      truncCounts(m.decelX)));
  }
  work_.newSequence = 1;
  if (resumeLine_ >= 0) {
    // Going on after a pause: the lines before the resume point are read again, sending
    // nothing, so that every mode, word and laser state is as if the machine had come there.
    replayTo(resumeLine_);
    work_.atProgramPoint = false;
    work_.dwellLine = -1;
    resuming_ = resumeInsideLine_;
    resumeLine_ = -1;
    if (resumeApproach_) {
      resumeApproach_ = false;
      moveToProgramPoint();
    } else {
      returnToStopPoint();
    }
    return;
  }
  work_.runMs = 0;
  work_.currentLine = 0;
  work_.sequenceCount = 0;
  work_.linesProcessed = 0;
  work_.words = {};
  work_.modal = {};
  work_.previousWords = {};
  work_.modal.motionMode = MotionMode::ProgramMark;
  work_.mQualified = true;
  work_.moveLine = -1;
  work_.atProgramPoint = false;
  work_.dwellLine = -1;
  work_.airLine = -1;
  resuming_ = false;
  if (startLine_ > 0) {
    replayTo(startLine_);
    // The air assist the lines before it switched on is on for the rest.
    if (host_.interpreterInputs().dialect == Dialect::Standard && work_.modal.airAssist) {
      host_.setAirAssist(true);
    }
    moveToProgramPoint();
  }
  startLine_ = -1;
}

void GcodeRunner::sendProgramMove(double x, double y, double z, double w) {
  const RunnerMachine m = host_.machine();
  const bool lathe = host_.interpreterInputs().latheMode;
  const int xc = truncCounts(interpreter_.toInches(x) * m.countsPerInchX);
  const int yc = truncCounts(interpreter_.toInches(y) * m.countsPerInchY);
  const int zc = truncCounts(interpreter_.toInches(z) * m.countsPerInchZ);
  const int wc = truncCounts(interpreter_.toInches(w) * m.countsPerInchW);
  if (host_.constraints().inhibitZMotion) {
    send(lathe ? vorn::format("PA %d,,,%d;BGXW", xc, wc) : vorn::format("PA %d,%d;BGXY", xc, yc));
  } else {
    send(lathe ? vorn::format("PA %d,,%d,%d;BGXZW", xc, zc, wc)
               : vorn::format("PA %d,%d,%d;BGXYZ", xc, yc, zc));
  }
  work_.holdForMotion = 1;
  work_.moveLine = work_.currentLine;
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
  const bool lathe = host_.interpreterInputs().latheMode;
  const double dx = interpreter_.toInches(here.x - stopPoint_.x);
  const double db = interpreter_.toInches(lathe ? here.a - stopPoint_.a : here.y - stopPoint_.y);
  if (std::hypot(dx, db) < 0.0005) return;
  const RunnerMachine m = host_.machine();
  host_.jogSpeedSetup();
  returningToStop_ = true;
  const int xc = truncCounts(interpreter_.toInches(stopPoint_.x) * m.countsPerInchX);
  if (lathe) {
    const int wc = truncCounts(interpreter_.toInches(stopPoint_.a) * m.countsPerInchW);
    send(vorn::format("PA %d,,,%d;BGXW", xc, wc));
  } else {
    const int yc = truncCounts(interpreter_.toInches(stopPoint_.y) * m.countsPerInchY);
    send(vorn::format("PA %d,%d;BGXY", xc, yc));
  }
  work_.holdForMotion = 1;
}

void GcodeRunner::replayTo(int line) {
  work_.words = {};
  work_.modal = {};
  work_.previousWords = {};
  work_.mQualified = true;
  const bool lathe = host_.interpreterInputs().latheMode;
  for (int index = 0; index < line; ++index) {
    const char* text = program_.line(static_cast<size_t>(index));
    if (!text) break;
    interpreter_.parseLine(text, work_.words, work_.modal, true);
    if (lathe) work_.words.w = work_.words.y;
    if (laserChangeAt(work_.modal.mCode)) work_.mQualified = work_.modal.mCode == MCode::M04;
    work_.modal.mCode = MCode::None;
    const GcodeWords& w = work_.words;
    work_.previousWords = {w.x, w.y, w.z, w.w};
    if (lathe) work_.previousWords.y = w.w;
    if (work_.modal.motionMode != MotionMode::Rapid) work_.queuedZ = w.z;
  }
  work_.currentLine = line;
}

bool GcodeRunner::laserChangeAt(MCode m) const {
  const RunnerConstraints c = host_.constraints();
  return (m == MCode::M04 && c.useM04ForOn && !work_.mQualified) ||
         (m == MCode::M05 && c.useM05ForOff && work_.mQualified);
}

void GcodeRunner::finishOrPauseTick(bool moving) {
  if (moving || work_.holdForMotion) return;
  if (page_.state == RunState::Pausing) {
    settlePause();
    return;
  }
  // The program has ended and the machine is still: the laser gate is cleared and the run
  // is over.
  if (!laserClearedThisTick_) host_.setLaser(false);
  page_.state = RunState::Idle;
  page_.runButtonOn = false;
  host_.showRunSwitch(false);
  showProgress();
  showRunTime();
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
  } else if (sequence_.begun) {
    const bool lathe = host_.interpreterInputs().latheMode;
    send(lathe ? "MG _CST" : "MG _CSS");
    const long executing = parseSegmentSpace(host_.lastResponse());
    if (executing >= 0 && static_cast<size_t>(executing) < sequence_.segmentLines.size()) {
      line = sequence_.segmentLines[static_cast<size_t>(executing)];
      inside = true;
    }
  } else if (sequence_.open && !sequence_.segmentLines.empty()) {
    // Nothing of the sequence ran: the machine stands where its first segment starts, part-way
    // along that line when the line was itself an interrupted one.
    line = sequence_.segmentLines.front();
    inside = sequence_.startsInsideLine;
  } else if (work_.moveLine >= 0) {
    line = work_.moveLine;
    inside = false;
  }
  // Stopped on the way to the starting line: Run makes that move again.
  resumeApproach_ = approaching_ && programStopLine_ < 0 && work_.moveLine >= 0;
  approaching_ = false;
  if (queue_.sequenceRunning) {
    sequenceStopped(page_.segmentSpace);
  } else {
    host_.setLaser(false);
  }
  queue_.clear();
  queue_.sequenceRunning = 0;
  sequence_ = {};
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
  host_.logWrite(vorn::formatCut(kTextBuffer, "paused, resume at line %d", line + 1), "");
}

GcodeRunner::Step GcodeRunner::lineStep(bool moving) {
  const char* text = program_.line(static_cast<size_t>(work_.currentLine));
  if (!text) {
    endProgram();
    return Step::LeaveLoop;
  }
  ++work_.linesProcessed;
  approaching_ = false;
  interpreter_.parseLine(text, work_.words, work_.modal, true);
  const bool lathe = host_.interpreterInputs().latheMode;
  if (lathe) work_.words.w = work_.words.y;
  host_.logWrite(text, "");
  if (work_.currentLine > 4) page_.topLine = work_.currentLine - 4;

  const MCode m = work_.modal.mCode;
  const bool lastLine = static_cast<size_t>(work_.currentLine) + 1 >= program_.size();
  if (m == MCode::M02 || m == MCode::M30 || (m == MCode::M00 && lastLine)) {
    // The program's end (the list's closing M0 line among them).
    work_.modal.mCode = MCode::None;
    endProgram();
    return Step::EndTick;
  }
  if (m == MCode::M00) {
    // A program stop: the motion so far finishes, then the run waits for Run to go on after
    // this line.
    work_.modal.mCode = MCode::None;
    closeSequence();
    work_.holdForMotion = 1;
    programStopLine_ = work_.currentLine;
    page_.selectedLine = work_.currentLine;
    page_.state = RunState::Pausing;
    page_.runButtonOn = false;
    host_.showRunSwitch(false);
    return Step::EndTick;
  }
  if (laserChangeAt(m)) {
    // The laser changes between sequences: the segments before this line finish under the
    // old state, and the line is read again once the axes are still.
    if (sequence_.open) return closeSequenceAndHold();
    work_.mQualified = m == MCode::M04;
    work_.newSequence = 1;
  }
  work_.modal.mCode = MCode::None;
  if (work_.modal.airChanged && work_.airLine != work_.currentLine) {
    if (Step s = airAssist(moving); s != Step::Continue) return s;
  }
  if (work_.words.action == LineAction::Dwell) return dwell(moving);
  if (work_.words.action == LineAction::GoHome) return rapidMove(moving);

  switch (work_.modal.motionMode) {
    case MotionMode::Rapid:
      return rapidMove(moving);
    case MotionMode::Feed:
      return vectorMove(moving, false);
    case MotionMode::ArcClockwise:
    case MotionMode::ArcCounterClockwise:
      return vectorMove(moving, true);
    case MotionMode::ProgramMark:
      advance();
      return Step::Continue;
  }
  return Step::Continue;
}

void GcodeRunner::endProgram() {
  closeSequence();
  work_.holdForMotion = 1;
  page_.state = RunState::Finishing;
  page_.runButtonOn = false;
}

bool GcodeRunner::closeSequence() {
  if (!sequence_.open) return false;
  if (!sequence_.begun) {
    if (!queue_.isEmpty()) {
      queue_.flushAndStart(true);
    } else {
      sequence_ = {};  // opened, but nothing to cut
      work_.newSequence = 1;
      return false;
    }
  } else if (!sequence_.ended) {
    queue_.flushMore();
    send("VE");
    sequence_.ended = true;
  }
  work_.newSequence = 1;
  return true;
}

GcodeRunner::Step GcodeRunner::closeSequenceAndHold() {
  closeSequence();
  work_.holdForMotion = 1;
  return Step::EndTick;
}

GcodeRunner::Step GcodeRunner::rapidMove(bool moving) {
  {
    // A rapid to where the machine already stands (a comment, an M code or a word without an
    // axis read in G00 mode) sends nothing and waits for nothing.
    const GcodeWords& w = work_.words;
    const ProgramPoint& p = work_.previousWords;
    const bool lathe = host_.interpreterInputs().latheMode;
    const bool sameB = lathe ? w.w == p.w : w.y == p.y;
    const bool sameZ = host_.constraints().inhibitZMotion || w.z == p.z;
    if (work_.atProgramPoint && !resuming_ && w.x == p.x && sameB && sameZ) {
      advance();
      return Step::Continue;
    }
  }
  work_.newSequence = 1;
  if (sequence_.open) return closeSequenceAndHold();
  if (queue_.skipNextTick || moving || queue_.sequenceRunning) {
    work_.holdForMotion = 1;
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
  if (sequence_.open) return closeSequenceAndHold();
  if (queue_.sequenceRunning) {
    work_.holdForMotion = 1;
    return Step::EndTick;
  }
  GcodeWords& w = work_.words;
  host_.showGcodeZ(interpreter_.toInches(w.z));
  if (!host_.constraints().inhibitZMotion) {
    const RunnerMachine m = host_.machine();
    send(vorn::format("PA ,,%d;BGZ", truncCounts(interpreter_.toInches(w.z) * m.countsPerInchZ)));
    // Once the Z move has finished the new Z counts as reached: the line is read again on a
    // later tick and goes on with its X and Y.
    work_.previousWords.z = w.z;
    work_.holdForMotion = 1;
    work_.moveLine = work_.currentLine;
    return Step::EndTick;
  }
  work_.previousWords.z = w.z;
  return Step::Continue;
}

GcodeRunner::Step GcodeRunner::openSequence(bool moving) {
  // A sequence's frame starts where the machine stands, so it opens only on a still machine.
  if (moving || queue_.sequenceRunning || queue_.skipNextTick) {
    work_.holdForMotion = 1;
    return Step::EndTick;
  }
  const InterpreterInputs in = host_.interpreterInputs();
  const PositionReadouts o = host_.positionReadouts();
  ++work_.sequenceCount;
  work_.newSequence = 0;
  host_.logWrite(vorn::formatCut(kTextBuffer, "%4d %2d  x: %6.3f  y: %6.3f  a: %6.3f\n",
                                 work_.currentLine, work_.sequenceCount, o.x, o.y, o.a),
                 "new move");
  sequence_ = {};
  sequence_.open = true;
  sequence_.originA = interpreter_.toInches(o.x);
  sequence_.originB = interpreter_.toInches(in.latheMode ? o.a : o.y);
  sequence_.unitsPerInch = vectorUnitsPerInch();
  sequence_.speedCounts = cutSpeedCounts(sequence_.unitsPerInch);
  send(in.latheMode ? "CAT;VMXW" : "CAS;VM XY");
  send(vorn::format("VS %d", sequence_.speedCounts));
  return Step::Continue;
}

void GcodeRunner::queueSegment(const std::string& text, const SegmentShape& shape) {
  // A speed change within a sequence travels with the segment it applies to.
  const int speed = cutSpeedCounts(sequence_.unitsPerInch);
  std::string segment = text;
  if (speed != sequence_.speedCounts) segment += vorn::format(" < %d", speed);
  work_.queuedZ = work_.words.z;
  sequence_.segmentLines.push_back(work_.currentLine);
  sequence_.shapes.push_back(shape);
  ++work_.segmentsQueued;
  const size_t n = queue_.append(segment);
  if (n >= kTopUpBatch && queue_.sequenceRunning) {
    queue_.flushMore();
  } else if (n > kStartBatch) {
    queue_.flushAndStart();
  }
}

GcodeRunner::Step GcodeRunner::vectorMove(bool moving, bool arc) {
  GcodeWords& w = work_.words;
  if (w.z != work_.previousWords.z) {
    if (Step s = zChange(); s != Step::Continue) return s;
  }
  const bool lathe = host_.interpreterInputs().latheMode;
  const float b = lathe ? w.w : w.y;
  const float previousB = lathe ? work_.previousWords.w : work_.previousWords.y;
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
      const ArcCommand command =
          interpreter_.arcCommand(end, start, work_.modal.motionMode == MotionMode::ArcCounterClockwise,
                                  vectorUnitsPerInch());
      if (command.defined && command.radiusCounts >= kArcRadiusMinCounts) arcSegment = command.text;
    }
  }
  const bool moves = arc ? !arcSegment.empty()
                         : resuming_ || w.x != work_.previousWords.x || b != previousB;
  if (!moves) {
    resuming_ = false;
    advance();
    return Step::Continue;
  }
  const InterpreterInputs in = host_.interpreterInputs();
  const bool standard = in.dialect == Dialect::Standard;
  const LaserBeam beam = standard ? beamOf(work_.modal, in) : LaserBeam{};
  if (standard && sequence_.open && !work_.newSequence && beam != sequence_.beam) {
    // The laser cannot change within a sequence: the cuts before this one finish under the
    // old beam, and this one begins the next sequence.
    return closeSequenceAndHold();
  }
  if (work_.newSequence || !sequence_.open) {
    if (Step s = openSequence(moving); s != Step::Continue) return s;
    sequence_.beam = beam;
    if (beam.on) host_.setLaserPowerKnob(beam.watts);
  }
  if (sequence_.segmentLines.empty()) sequence_.startsInsideLine = resuming_;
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
    const ArcPath path = interpreter_.arcPath(
        end, start, work_.modal.motionMode == MotionMode::ArcCounterClockwise);
    shape.arc = path.defined;
    shape.cx = path.cx;
    shape.cy = path.cy;
    shape.startDegrees = path.startDegrees;
    shape.travelDegrees = path.travelDegrees;
    // The controller's arc ends within rounding of the program's end point; the segments
    // after it are placed from the frame's origin, so no error is carried on.
    queueSegment(arcSegment, shape);
  } else {
    const double scale = sequence_.unitsPerInch;
    const int x = truncCounts((interpreter_.toInches(w.x) - sequence_.originA) * scale);
    const int y = truncCounts((interpreter_.toInches(b) - sequence_.originB) * scale);
    queueSegment(vorn::format("VP %d,%d", x, y), shape);
  }
  work_.atProgramPoint = true;
  resuming_ = false;
  advance();
  return Step::Continue;
}

std::string GcodeRunner::resumedArcText(double unitsPerInch) {
  // The rest of an arc the machine stopped on: from where it stands, round the program's
  // centre, to the program's end point.
  const bool lathe = host_.interpreterInputs().latheMode;
  const bool ccw = work_.modal.motionMode == MotionMode::ArcCounterClockwise;
  GcodeWords start;
  start.x = work_.previousWords.x;
  start.y = lathe ? work_.previousWords.w : work_.previousWords.y;
  GcodeWords end = work_.words;
  end.y = lathe ? work_.words.w : work_.words.y;
  const ArcPath arc = interpreter_.arcPath(end, start, ccw);
  if (!arc.defined) return {};
  const PositionReadouts o = host_.positionReadouts();
  const double px = o.x, py = lathe ? o.a : o.y;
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

void GcodeRunner::advance() {
  page_.selectedLine = work_.currentLine;
  ++work_.currentLine;
  const GcodeWords& w = work_.words;
  work_.previousWords = {w.x, w.y, w.z, w.w};
  if (host_.interpreterInputs().latheMode) work_.previousWords.y = w.w;
}

void GcodeRunner::setZFeedPercent(float percent) {
  page_.zFeedPercent = percent;
  refreshFeedCaptions();
}

void GcodeRunner::setAFeedPercent(float percent) {
  page_.aFeedPercent = percent;
  refreshFeedCaptions();
}

void GcodeRunner::refreshFeedCaptions() {
  const RunnerMachine m = host_.machine();
  const bool metric = host_.metricUnits() == 1;
  page_.zFeedRate = m.feedNominalZ * page_.zFeedPercent * 0.01f;
  page_.aFeedRate = m.feedNominalW * page_.aFeedPercent * 0.01f;
  page_.zFeedCaption = metric ? vorn::formatCut(kTextBuffer, "Z-axis 'G1' feed rate: %3.3f mm/s",
                                                inchesToMm(page_.zFeedRate))
                              : vorn::formatCut(kTextBuffer, "Z-axis 'G1' feed rate: %3.3f ip/s",
                                                double(page_.zFeedRate));
  page_.aFeedCaption = metric ? vorn::formatCut(kTextBuffer, "A-axis 'G1' feed rate: %3.3f mm/s",
                                                inchesToMm(page_.aFeedRate))
                              : vorn::formatCut(kTextBuffer, "A-axis 'G1' feed rate: %3.3f ip/s",
                                                double(page_.aFeedRate));
}

void GcodeRunner::setLaserTurnOnMs(double ms) {
  page_.laserTurnOnMs = ms;
  page_.laserTurnOnCaption =
      vorn::formatCut(kTextBuffer, "laser will turn on  %3d ms befor motion starts", truncMs(ms));
}

void GcodeRunner::openPage() {
  page_.zFeedPercent = 100.0f;
  page_.aFeedPercent = 100.0f;
  refreshFeedCaptions();
}

}  // namespace vorn::gcode
