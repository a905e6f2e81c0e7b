// GcodeRunner - streams the loaded program to the controller, one 100 ms tick at a time: asks
// for free segment space, reads a budget of lines, sends G00 as absolute moves and queues G01,
// G02 and G03 as the segments of coordinated vector sequences, sent in batches. Never blocks
// waiting for motion: a line that needs the machine still sets a hold and is taken up again on
// a later tick.
//
// A vector sequence opens on a still machine, at the position it stands on, and every "VP" and
// "CR" is computed from the program's own coordinates relative to that point. A sequence is
// begun once ("BGS", or "VE;BGS" when all of it is already queued), fed while it runs, and
// closed with "VE" before anything that needs the machine still: a rapid, a Z move, a laser
// change, M00, the program's end. The laser is gated when a sequence begins (when armed) and
// cleared when the machine is still after it.
//
// Pause stops the machine along its path and clears the laser gate; the controller reports the
// segment it was executing, so Run resumes from the exact point where the machine stopped:
// the lines before it are read again without sending anything, and the interrupted line goes on
// from the machine's position.
//
// The runner keeps the run's state machine and the line step; the vector sequences are
// streamed by its `VectorStream`, the command texts are built in RunnerCommands, the plane of
// the run (X and Y, or X and A on a lathe) is its `RunAxes`, and pause and resume, the motion
// lines and the page's captions each have their own source file.
//
// The run controls of the G-code page (run state, buttons, feed-rate and laser turn-on
// captions, segment space, list position) are the plain `RunPage` model that the page mirrors.
#pragma once

#include <cstdint>
#include <string>

#include "core/ControllerLimits.h"
#include "gcode/GcodeInterpreter.h"
#include "gcode/GcodeProgram.h"
#include "gcode/LaserBeam.h"
#include "gcode/ProgramCheck.h"
#include "gcode/RunAxes.h"
#include "gcode/RunCaptions.h"
#include "gcode/RunnerHost.h"
#include "gcode/VectorStream.h"

namespace vorn::gcode {

// Idle → Starting → Running → Finishing → Idle is an uninterrupted run. Pause (or M00) leads
// through Pausing to Paused; Run from Paused resumes through Starting.
enum class RunState {
  Idle,
  Starting,   // the set-up goes out on the next tick
  Running,    // lines are read and sent
  Finishing,  // the program has ended; the last motion runs
  Pausing,    // stopped by the operator or M00; waiting for the machine to be still
  Paused,     // still; Run resumes where the machine stopped
  Rewinding,  // back to the first line on the next tick
};

const char* runStateName(RunState state);

// The G-code page's run controls and read-outs.
struct RunPage {
  RunState state = RunState::Idle;
  bool runButtonOn = false;
  bool runEnabled = true;
  bool rewindEnabled = true;
  int segmentSpace = 0;         // "Vector segment space" edit and slide: the last answer to "LM?"
  int selectedLine = -1;        // program list selection, -1 for none
  int topLine = 0;              // program list line shown at the top
  float zFeedPercent = 100.0f;  // "Z Feed Rate" slide, %
  float aFeedPercent = 100.0f;  // "A Feed Rate" slide, %
  float zFeedRate = 0;          // in/s, shown only
  float aFeedRate = 0;          // in/s, shown only
  std::string zFeedCaption;
  std::string aFeedCaption;
  double laserTurnOnMs = 0;  // laser turn-on slide, ms before motion starts
  std::string laserTurnOnCaption = "laser will turn on    0 ms befor motion starts";
};

// The runner's working values for one run.
struct RunWorking {
  GcodeWords words;
  GcodeModal modal;
  ProgramPoint previousWords;  // after the previous line that was carried out
  bool holdForMotion = false;  // a command was sent that must finish before the next line
  bool newSequence = false;    // the next feed or arc must open a new vector sequence
  int sequenceCount = 0;       // vector sequences opened in this run, for the log
  int currentLine = 0;         // index of the next list line
  int linesProcessed = 0;      // lines read in this run, including lines read again
  // Laser qualification (constraints page): M04/M05 state and the Z of the queued segments.
  bool mQualified = true;
  float queuedZ = 0;  // display units
  // The list line of the rapid or Z move the machine is making, -1 for none: a pause during
  // it resumes by making it again.
  int moveLine = -1;
  // Machine time of the run, ms: counted while the run is active, kept over a pause.
  int64_t runMs = 0;
  // The machine stands where the program's point is (after a rapid or a cut of this run), so
  // a rapid to that point needs no move.
  bool atProgramPoint = false;
  // A dwell under way: its list line and the clock time it ends, ms.
  int dwellLine = -1;
  int64_t dwellEndMs = 0;
  // The line whose air assist change went out, so that reading it again sends nothing.
  int airLine = -1;
  int64_t segmentsQueued = 0;  // vector segments queued in this run
};

class GcodeRunner {
 public:
  GcodeRunner(RunnerHost& host, const GcodeProgram& program);

  // One tick of the status timer; `moving` when any axis moves. Returns the run state.
  RunState runTick(bool moving);

  // Starts from the first line when idle, resumes when paused. Refused, with the reason on the
  // panel, when the program holds a line the machine cannot carry out.
  void startRun();
  // Starts an idle run at list line `line`: the lines before it are read without sending
  // anything (units, modes, feed, power, Z, position), the machine goes to where they leave
  // it with the laser off, and the run goes on as if it had come there by running them.
  // False, with the reason on the panel, when the line is not in the list or the run is refused.
  bool startRunFrom(int line);
  // Stops the machine where it is (within its deceleration) and clears the laser gate.
  void pauseRun();
  void rewindRun();
  // Ends the run; a machine still running the program is stopped.
  void stopRun();
  // Ends the run as stopRun does (the emergency stop), keeping where the machine was at the
  // stop so that a later run may go on from there as after a pause. A start from the first
  // line, Run from here, Rewind or a load forgets it.
  void stopRunKeepingPlace();
  // The list line a run ended by stopRunKeepingPlace would go on from; -1 when none is kept.
  int stoppedLine() const { return kept_.kept ? kept_.line : -1; }
  // Goes on from the kept place as Run does after a pause: the lines before it are read
  // again, the machine goes back to where it stopped, an interrupted line is finished from
  // there. False when there is no place to go on from.
  bool resumeStoppedRun();
  void forgetStoppedPlace() { kept_ = {}; }
  // Checks the loaded program afresh (the page calls it after every load).
  void programChanged();

  // The page's slides.
  void setZFeedPercent(float percent);
  void setAFeedPercent(float percent);
  void setLaserTurnOnMs(double ms);
  // Rewrites the feed-rate captions in the current units (the panel's setUnits calls it).
  void refreshFeedCaptions();
  // Sets both feed slides to 100 % and writes the captions, as the page does when it opens.
  void openPage();

  // The laser is gated at the start of a sequence only when armed and qualified: after an
  // M05 (while "Use M05 for OFF" is checked) and until an M04 (while "Use M04 for ON" is
  // checked), or while the segments' Z is not below the threshold (while "G-code Z value less
  // than:" is checked), a sequence runs with the laser off.
  bool laserQualified() const;
  // True while a run holds the machine (starting, running, finishing, pausing or paused).
  bool active() const;
  // The list line the machine has reached: the line of the segment the controller executes,
  // the line of the move it makes, or the next line to read.
  int lineReached() const;

  const RunPage& page() const { return page_; }
  const RunWorking& working() const { return work_; }
  const VectorStream& stream() const { return stream_; }
  const VectorSequence& sequence() const { return stream_.sequence(); }
  // The latest check of the loaded program.
  const ProgramCheck& check() const { return check_; }
  // The list line a resume will start from, -1 when not paused.
  int resumeLine() const { return resumeLine_; }
  // The page's interpreter; the preview uses it too, so both see the same path offsets.
  const GcodeInterpreter& interpreter() const { return interpreter_; }
  // The path page's offsets, centring and scaling, for the lines read from now on.
  void setPathOffsets(const PathOffsets& offsets) { interpreter_.offsets() = offsets; }

 private:
  enum class Step { Continue, LeaveLoop, EndTick };

  // The state machine and the line step (GcodeRunner.cpp).
  void startTick();
  void sequenceStopped(int space);
  void finishOrPauseTick(bool moving);
  Step lineStep(bool moving);
  void endProgram();
  void advance();
  bool laserChangeAt(MCode m) const;
  int cutSpeedCounts(double unitsPerInch);
  // The speed cuts run at (`speed`) and, when the slide cannot give it, the note saying so.
  std::string cutSpeed(double& speed) const;
  double vectorUnitsPerInch() const;
  // The plane the run cuts in.
  RunAxes axes() const { return RunAxes::of(host_.interpreterInputs()); }
  void send(const std::string& text) { host_.sendCommand(text); }

  // Motion lines (RunnerMoves.cpp).
  Step rapidMove(bool moving);
  Step vectorMove(bool moving, bool arc);
  Step zChange();
  Step openSequence(bool moving);
  void queueSegment(const std::string& text, const SegmentShape& shape);
  Step closeSequenceAndHold();
  bool closeSequence();
  // The absolute move of the axes to a program position (program units), as a rapid goes: Z
  // left out while Z motion is inhibited, A in Y's place on a lathe; the line waits for it.
  void sendProgramMove(double x, double y, double z, double w);

  // Lines that act without moving (RunnerActions.cpp).
  Step dwell(bool moving);
  Step airAssist(bool moving);

  // Pause and resume (RunResume.cpp).
  void settlePause();
  void keepPlaceInMotion();
  void placeOnSegments();
  // Where the machine is now, asked of the controller.
  PositionReadouts positionNow();
  void replayTo(int line);
  void returnToStopPoint();
  void moveToProgramPoint();
  std::string resumedArcText(double unitsPerInch);

  // The page's read-outs (RunCaptions.cpp).
  void showProgress();
  void showRunTime();

  RunnerHost& host_;
  const GcodeProgram& program_;
  GcodeInterpreter interpreter_;
  VectorStream stream_;
  RunPage page_;
  RunWorking work_;
  ProgramCheck check_;
  int64_t lastTickMs_ = 0;
  // Pause and resume.
  int programStopLine_ = -1;       // M00: resume after this list line
  int resumeLine_ = -1;            // Paused: the list line Run goes on from
  bool resumeInsideLine_ = false;  // the machine stopped part-way along that line
  bool resuming_ = false;          // the next line read is the interrupted one
  // Starting part-way: the list line the run starts from, until the start tick takes it; the
  // move to that line's starting point while it is under way, and whether a resume must make
  // that move again (the run paused before the machine got there).
  int startLine_ = -1;
  bool approaching_ = false;
  bool resumeApproach_ = false;
  PositionReadouts stopPoint_;    // where the machine stood when the run paused
  bool returningToStop_ = false;  // the move back to stopPoint_ is under way
  // Where a run ended by the emergency stop may go on from, as a pause's resume point.
  struct KeptPlace {
    bool kept = false;
    int line = -1;
    bool inside = false;
    bool approach = false;
    PositionReadouts point;
  };
  KeptPlace kept_;
  std::string speedLimitNote_;
  bool laserClearedThisTick_ = false;
};

}  // namespace vorn::gcode
