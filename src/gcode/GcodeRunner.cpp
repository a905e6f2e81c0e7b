#include "gcode/GcodeRunner.h"

#include <algorithm>

#include "core/Format.h"
#include "core/Units.h"
#include "gcode/RunCaptions.h"
#include "gcode/RunnerCommands.h"

namespace vorn::gcode {

namespace {

// How many lines a tick reads: 30, and 30 more for every 200 segments free in the controller's
// buffer, so that a draining buffer is refilled faster without one tick holding up the panel.
constexpr int kFreeSegmentsPerBudgetStep = 200;
constexpr int kLinesPerBudgetStep = 30;
// Lines that send nothing read in one tick at most.
constexpr int kIdleLinesPerTick = 20000;

int truncMs(double ms) {
  return truncCounts(ms);
}

}  // namespace

const char* runStateName(RunState state) {
  switch (state) {
    case RunState::Idle:
      return "Idle";
    case RunState::Starting:
      return "Starting";
    case RunState::Running:
      return "Running";
    case RunState::Finishing:
      return "Finishing";
    case RunState::Pausing:
      return "Pausing";
    case RunState::Paused:
      return "Paused";
    case RunState::Rewinding:
      return "Rewinding";
  }
  return "";
}

// ---- GcodeRunner ----

GcodeRunner::GcodeRunner(RunnerHost& host, const GcodeProgram& program)
    : host_(host), program_(program), interpreter_(host), stream_(host, [this] {
        SequenceGate gate;
        gate.gated = host_.armed() && laserQualified();
        if (gate.gated) gate.leadMs = truncMs(page_.laserTurnOnMs);
        return gate;
      }) {}

bool GcodeRunner::laserQualified() const {
  if (host_.interpreterInputs().dialect == Dialect::Standard) {
    if (!stream_.sequence().beam.on) return false;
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
  const TravelLimits travel{m.axisLengthX, RunAxes::of(in).secondTravel(m), m.axisLengthZ,
                            slowestCutSpeed(m.cuttingVelocityXY), m.cuttingVelocityXY};
  check_ = checkProgram(program_, in, interpreter_.offsets(), host_.units(), travel);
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
  send(commands::kStop);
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
  const bool machineRunning =
      page_.state == RunState::Starting || page_.state == RunState::Running ||
      page_.state == RunState::Finishing || page_.state == RunState::Pausing;
  if (machineRunning) {
    send(commands::kStop);
    host_.setLaser(false);
  }
  page_.state = RunState::Idle;
  page_.runButtonOn = false;
  host_.showRunSwitch(false);
  host_.showPaused(false);
  stream_.reset();
  programStopLine_ = -1;
  resumeLine_ = -1;
  resuming_ = false;
  startLine_ = -1;
  approaching_ = false;
  resumeApproach_ = false;
  work_.holdForMotion = false;
  work_.moveLine = -1;
  returningToStop_ = false;
}

double GcodeRunner::vectorUnitsPerInch() const {
  // "ES" matches the finer axis to the coarser one: segment numbers count the coarser axis's
  // encoder steps on both axes.
  const RunnerMachine m = host_.machine();
  const double a = truncCounts(m.countsPerInchX);
  const double b = truncCounts(axes().secondCountsPerInch(m));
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

int GcodeRunner::lineReached() const {
  // Lines whose segments have left the controller's buffer are done; so are the lines before
  // the move being made.
  int line = std::max(0, work_.currentLine);
  if (const long index = stream_.executingSegment(); index >= 0) {
    line = stream_.sequence().segmentLines[static_cast<size_t>(index)];
  } else if (stream_.sequence().open && !stream_.sequence().segmentLines.empty()) {
    line = stream_.sequence().segmentLines.front();
  } else if (work_.moveLine >= 0) {
    line = work_.moveLine;
  }
  return line;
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
  send(commands::kSegmentSpace);
  if (!plausibleSegmentSpace(host_.lastResponse())) {
    std::string answer = host_.lastResponse();
    answer.erase(
        std::remove_if(answer.begin(), answer.end(), [](char c) { return c == '\r' || c == '\n'; }),
        answer.end());
    host_.stopOnFault("the controller's answer to LM? cannot be true: '" + answer + "'");
    return page_.state;
  }
  const int space = parseSegmentSpace(host_.lastResponse());
  stream_.setFreeSegments(space);
  if (stream_.takeSkippedTick()) return page_.state;
  const int budget = (space / kFreeSegmentsPerBudgetStep + 1) * kLinesPerBudgetStep;
  if (moving) {
    page_.segmentSpace = space;
    if (active()) {
      showRunTime();
      if (page_.state != RunState::Paused) showProgress();
    }
    if (stream_.running() && space < 2 * budget) return page_.state;
    if (work_.holdForMotion) return page_.state;
  } else {
    work_.holdForMotion = false;
    returningToStop_ = false;
    // A pause settles on this tick and needs to know what the machine was doing.
    if (page_.state != RunState::Pausing) {
      work_.moveLine = -1;
      // A sequence has finished once it was closed and the machine is still.
      if (stream_.finishWhenStill()) sequenceStopped(space);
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
  host_.logWrite(vorn::formatCut(kRunTextBuffer, "motion stoped, segs: %d, laser  OFF", space), "");
}

void GcodeRunner::startTick() {
  page_.rewindEnabled = false;
  work_.modal.mCode = MCode::None;
  page_.state = RunState::Running;
  stream_.reset();
  send(commands::vectorSetup(axes(), host_.machine()));
  work_.newSequence = true;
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

GcodeRunner::Step GcodeRunner::lineStep(bool moving) {
  const char* text = program_.line(static_cast<size_t>(work_.currentLine));
  if (!text) {
    endProgram();
    return Step::LeaveLoop;
  }
  ++work_.linesProcessed;
  approaching_ = false;
  interpreter_.parseLine(text, work_.words, work_.modal, true);
  axes().takeWords(work_.words);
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
    work_.holdForMotion = true;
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
    if (stream_.sequence().open) return closeSequenceAndHold();
    work_.mQualified = m == MCode::M04;
    work_.newSequence = true;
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
  work_.holdForMotion = true;
  page_.state = RunState::Finishing;
  page_.runButtonOn = false;
}

void GcodeRunner::advance() {
  page_.selectedLine = work_.currentLine;
  ++work_.currentLine;
  work_.previousWords = axes().pointOf(work_.words);
}

}  // namespace vorn::gcode
