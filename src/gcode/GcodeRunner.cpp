#include "gcode/GcodeRunner.h"

#include <chrono>
#include <climits>

#include "core/Format.h"

namespace vorn::gcode {

namespace {

// Captions and log texts are formatted into the page's 128-character text buffer.
constexpr size_t kTextBuffer = 128;

int truncMs(double ms) {
  return truncCounts(ms);
}

}  // namespace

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

std::string formatRunTime(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  return vorn::format(" %02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                      static_cast<long long>(seconds / 60 % 60),
                      static_cast<long long>(seconds % 60));
}

// ---- SegmentQueue ----

size_t SegmentQueue::append(const std::string& text) {
  entries_.push_back(text);
  const size_t count = entries_.size();
  if (count > 100) flushAndStart();
  return count;
}

int SegmentQueue::flushAndStart() {
  if (entries_.empty()) return 0;
  RunnerHost& host = runner_.host_;
  for (const auto& text : entries_) host.sendCommand(text);
  const bool lathe = host.interpreterInputs().latheMode;
  const bool gate = host.armed() && runner_.laserQualified();
  if (gate) {
    const int lead = truncMs(runner_.page_.laserTurnOnMs);
    if (lead != 0) {
      host.sendCommand("SB2");
      if (lead > 0) host.clock().sleepMs(lead);
    }
  }
  host.sendCommand(lathe ? "VE;BGT" : "VE;BGS");
  sequenceRunning = 1;
  if (gate) {
    host.showLaserOn();
    const int holdoff = truncMs(host.constraints().laserHoldoffMs);
    if (holdoff > 0) host.clock().sleepMs(holdoff);
    host.sendCommand("XQ #LEN,1");
  }
  skipNextTick = 1;
  entries_.clear();
  return 0;
}

void SegmentQueue::flushMore() {
  for (const auto& text : entries_) runner_.host_.sendCommand(text);
  entries_.clear();
}

// ---- GcodeRunner ----

GcodeRunner::GcodeRunner(RunnerHost& host, const GcodeProgram& program)
    : host_(host), program_(program), interpreter_(host), queue_(*this) {}

int64_t GcodeRunner::nowSeconds() const {
  return std::chrono::duration_cast<std::chrono::seconds>(
             host_.clock().wallTime().time_since_epoch())
      .count();
}

bool GcodeRunner::laserQualified() const {
  if (!work_.mQualified) return false;
  if (host_.interpreterInputs().zValueLessThan) {
    const double z = interpreter_.toInches(work_.queuedZ);
    if (!(z < host_.constraints().zThresholdInches)) return false;
  }
  return true;
}

void GcodeRunner::startRun() {
  if (page_.state != RunState::Idle) return;
  page_.state = RunState::Starting;
  page_.runButtonOn = true;
}

void GcodeRunner::pauseRun() {
  if (page_.state != RunState::Running) return;
  page_.state = RunState::Paused;
  page_.runButtonOn = false;
}

void GcodeRunner::rewindRun() {
  if (page_.state != RunState::Idle) return;
  page_.state = RunState::Rewinding;
  page_.runButtonOn = false;
}

void GcodeRunner::stopRun() {
  page_.state = RunState::Idle;
  page_.runButtonOn = false;
  host_.showRunSwitch(false);
}

void GcodeRunner::showProgress() {
  const int count = program_.lineCount();
  const double percent = count > 0 ? double(work_.linesProcessed) / count * 100.0 : 0.0;
  host_.showProgress(percent, vorn::formatCut(kTextBuffer, "%3.f%% processed", percent));
}

void GcodeRunner::showRunTime() {
  host_.showRunTime(formatRunTime(nowSeconds() - work_.runStartSeconds));
}

RunState GcodeRunner::runTick(bool moving) {
  // Common part, in every state.
  send("LM?");
  const int space = parseSegmentSpace(host_.lastResponse());
  if (queue_.skipNextTick) {
    queue_.skipNextTick = 0;
    return page_.state;
  }
  const int budget = (space / 200 + 1) * 30;
  if (moving) {
    showRunTime();
    page_.segmentSpace = space;
    if (queue_.sequenceRunning && space < 2 * budget) return page_.state;
    if (work_.holdForMotion) return page_.state;
  } else {
    work_.holdForMotion = 0;
    if (queue_.sequenceRunning) {
      queue_.sequenceRunning = 0;
      host_.setLaser(false);
      host_.logWrite(vorn::formatCut(kTextBuffer, "motion stoped, segs: %d, laser  OFF", space),
                     "");
    }
  }

  switch (page_.state) {
    case RunState::Idle:
      page_.rewindEnabled = true;
      page_.runEnabled = true;
      work_.modal.mCode = MCode::None;
      break;
    case RunState::Starting: {
      page_.rewindEnabled = false;
      work_.runStartSeconds = nowSeconds();
      work_.currentLine = 0;
      work_.modal.mCode = MCode::None;
      page_.state = RunState::Running;
      queue_.clear();
      const RunnerMachine m = host_.machine();
      if (host_.interpreterInputs().latheMode) {
        send(vorn::format("CAT;VM XW;ES%d,%d;VA %d;VD %d", truncCounts(m.countsPerInchY),
                          truncCounts(m.countsPerInchW), truncCounts(m.accelX),
                          truncCounts(m.decelX)));
      } else {
        send(vorn::format("CAS;VM X,Y;ES%d,%d;VA %d;VD %d", truncCounts(m.countsPerInchX),
                          truncCounts(m.countsPerInchY), truncCounts(m.accelX),
                          truncCounts(m.decelX)));
      }
      work_.newSequence = 1;
      work_.sequenceCount = 0;
      work_.linesProcessed = 0;
      work_.modal.motionMode = MotionMode::ProgramMark;
      work_.mQualified = true;
      break;
    }
    case RunState::Running:
      page_.rewindEnabled = false;
      if (!work_.holdForMotion) {
        for (int left = budget; left > 0 && !work_.holdForMotion; --left) {
          const Step step = lineStep(moving);
          if (step == Step::EndTick) return page_.state;
          if (step == Step::LeaveLoop) break;
        }
      }
      showRunTime();
      break;
    case RunState::Paused:
      break;
    case RunState::Rewinding:
      work_.currentLine = 0;
      page_.selectedLine = 0;
      page_.state = RunState::Idle;
      break;
  }
  return page_.state;
}

GcodeRunner::Step GcodeRunner::lineStep(bool moving) {
  const char* text = program_.line(static_cast<size_t>(work_.currentLine));
  if (!text) {
    if (!queue_.isEmpty()) queue_.flushAndStart();
    work_.holdForMotion = 1;
    page_.state = RunState::Idle;
    page_.runButtonOn = false;  // the run has ended: the page's "run" button shows it
    return Step::LeaveLoop;
  }
  ++work_.linesProcessed;
  showProgress();
  interpreter_.parseLine(text, work_.words, work_.modal, true);
  const bool lathe = host_.interpreterInputs().latheMode;
  if (lathe) work_.words.w = work_.words.y;
  host_.logWrite(text, "");
  if (work_.currentLine > 4) page_.topLine = work_.currentLine - 4;

  const MCode m = work_.modal.mCode;
  if (m == MCode::M00) {
    page_.state = RunState::Idle;
    page_.runButtonOn = false;
    host_.showRunSwitch(false);
    if (!queue_.isEmpty()) {
      queue_.flushAndStart();
      work_.holdForMotion = 1;
    }
    return Step::EndTick;
  }
  const RunnerConstraints c = host_.constraints();
  const bool laserOn = m == MCode::M04 && c.useM04ForOn && !work_.mQualified;
  const bool laserOff = m == MCode::M05 && c.useM05ForOff && work_.mQualified;
  if (laserOn || laserOff) {
    // The laser changes between sequences: the segments before this line finish under the
    // old state, and the line is read again once the axes are still.
    if (Step s = endSequenceBeforeChange(); s != Step::Continue) return s;
    work_.mQualified = laserOn;
    work_.newSequence = 1;
  }
  work_.modal.mCode = MCode::None;

  switch (work_.modal.motionMode) {
    case MotionMode::Rapid:
      return rapidMove(moving);
    case MotionMode::Feed:
      return feedMove();
    case MotionMode::ArcClockwise:
    case MotionMode::ArcCounterClockwise: {
      work_.newSequence = 1;
      GcodeWords start;
      start.x = work_.previousWords.x;
      start.y = work_.previousWords.y;
      start.z = work_.previousWords.z;
      start.w = work_.previousWords.w;
      const ArcCommand arc = interpreter_.arcCommand(
          work_.words, start, work_.modal.motionMode == MotionMode::ArcCounterClockwise);
      // A line with nothing to cut while an arc mode is selected (an F word, a comment, an M
      // code after a G02) has no radius; it would only give the controller a command it
      // refuses, so it queues nothing.
      if (arc.defined) {
        work_.queuedZ = work_.words.z;
        queue_.append(arc.text);
      }
      advance();
      return Step::Continue;
    }
    case MotionMode::ProgramMark:
      advance();
      return Step::Continue;
  }
  return Step::Continue;
}

GcodeRunner::Step GcodeRunner::endSequenceBeforeChange() {
  if (queue_.sequenceRunning) {
    queue_.flushMore();
    send("VE");
    work_.newSequence = 1;
    work_.holdForMotion = 1;
    return Step::EndTick;
  }
  if (!queue_.isEmpty()) {
    queue_.flushAndStart();
    work_.newSequence = 1;
    work_.holdForMotion = 1;
    return Step::EndTick;
  }
  return Step::Continue;
}

GcodeRunner::Step GcodeRunner::rapidMove(bool moving) {
  work_.newSequence = 1;
  if (!queue_.isEmpty()) {
    queue_.flushAndStart();
    work_.holdForMotion = 1;
    return Step::EndTick;
  }
  if (queue_.skipNextTick || moving) {
    work_.holdForMotion = 1;
    return Step::EndTick;
  }
  host_.jogSpeedSetup();
  const RunnerMachine m = host_.machine();
  const GcodeWords& w = work_.words;
  const int xc = truncCounts(interpreter_.toInches(w.x) * m.countsPerInchX);
  const int yc = truncCounts(interpreter_.toInches(w.y) * m.countsPerInchY);
  const int zc = truncCounts(interpreter_.toInches(w.z) * m.countsPerInchZ);
  const int wc = truncCounts(interpreter_.toInches(w.w) * m.countsPerInchW);
  const bool inhibitZ = host_.constraints().inhibitZMotion;
  const bool lathe = host_.interpreterInputs().latheMode;
  if (inhibitZ) {
    send(lathe ? vorn::format("PA %d,,,%d;BGXW", xc, wc) : vorn::format("PA %d,%d;BGXY", xc, yc));
  } else {
    send(lathe ? vorn::format("PA %d,,%d,%d;BGXZW", xc, zc, wc)
               : vorn::format("PA %d,%d,%d;BGXYZ", xc, yc, zc));
  }
  work_.holdForMotion = 1;
  advance();
  return Step::Continue;
}

GcodeRunner::Step GcodeRunner::feedMove() {
  const InterpreterInputs in = host_.interpreterInputs();
  if (in.gcodeCanModifyXYVelocity) host_.setXYVelocity(host_.xyVelocitySlide());

  GcodeWords& w = work_.words;
  const RunnerMachine m = host_.machine();
  if (w.z != work_.previousWords.z) {
    if (Step s = endSequenceBeforeChange(); s != Step::Continue) return s;
    host_.showGcodeZ(interpreter_.toInches(w.z));
    if (!host_.constraints().inhibitZMotion) {
      send(vorn::format("PA ,,%d;BGZ", truncCounts(interpreter_.toInches(w.z) * m.countsPerInchZ)));
      // Once the Z move has finished the new Z counts as reached: the line is read again on a
      // later tick and goes on with its X and Y as a feed move.
      work_.previousWords.z = w.z;
      work_.holdForMotion = 1;
      return Step::EndTick;
    }
  }

  if (work_.newSequence) {
    work_.sequenceOrigin = host_.positionReadouts();
    ++work_.sequenceCount;
    work_.newSequence = 0;
    const PositionReadouts& o = work_.sequenceOrigin;
    host_.logWrite(vorn::formatCut(kTextBuffer, "%4d %2d  x: %6.3f  y: %6.3f  a: %6.3f\n",
                                   work_.currentLine, work_.sequenceCount, o.x, o.y, o.a),
                   "new move");
    send(in.latheMode ? "CAT;VMXW" : "CAS;VM XY");
  }

  if (w.xSeen || w.ySeen) {
    const PositionReadouts& o = work_.sequenceOrigin;
    int a, b;
    if (in.latheMode) {
      a = truncCounts(interpreter_.toInches(float(w.x - o.x)) * m.countsPerInchW);
      b = truncCounts(interpreter_.toInches(float(w.w - o.a)) * m.countsPerInchW);
    } else {
      // Both coordinates use the Y axis's scale; the run's "ES" set-up matches X to it.
      a = truncCounts(interpreter_.toInches(float(w.x - o.x)) * m.countsPerInchY);
      b = truncCounts(interpreter_.toInches(float(w.y - o.y)) * m.countsPerInchY);
    }
    work_.queuedZ = w.z;
    const size_t n = queue_.append(vorn::format("VP %d,%d", a, b));
    if (n >= 10 && queue_.sequenceRunning) {
      queue_.flushMore();
    } else if (n > 50) {
      queue_.flushAndStart();
    }
  }
  advance();
  return Step::Continue;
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
                                                page_.zFeedRate * 25.4)
                              : vorn::formatCut(kTextBuffer, "Z-axis 'G1' feed rate: %3.3f ip/s",
                                                double(page_.zFeedRate));
  page_.aFeedCaption = metric ? vorn::formatCut(kTextBuffer, "A-axis 'G1' feed rate: %3.3f mm/s",
                                                page_.aFeedRate * 25.4)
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
