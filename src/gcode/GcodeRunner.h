// GcodeRunner - streams the loaded program to the controller, one 100 ms tick at a time: asks
// for free segment space, reads a budget of lines, sends G00 as absolute moves and queues G01,
// G02 and G03 as vector segments sent in batches, gates the laser at the start of a sequence and
// switches it off when the axes stop. Never blocks waiting for motion: a line that needs the
// machine still sets a hold and is taken up again on a later tick.
//
// The run controls of the G-code page (run state, buttons, feed-rate and laser turn-on
// captions, segment space, list position) are the plain `RunPage` model that the page mirrors.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gcode/GcodeInterpreter.h"
#include "gcode/GcodeProgram.h"
#include "gcode/RunnerHost.h"

namespace vorn::gcode {

enum class RunState { Idle, Starting, Running, Paused, Rewinding };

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
  struct {
    float x = 0, y = 0, z = 0, w = 0;  // display units
  } previousWords;
  int holdForMotion = 0;
  int newSequence = 0;
  PositionReadouts sequenceOrigin;  // display units
  int sequenceCount = 0;
  int currentLine = 0;
  int linesProcessed = 0;
  int64_t runStartSeconds = 0;  // calendar time, whole seconds
  // Laser qualification (constraints page): M04/M05 state and the Z of the queued segments.
  bool mQualified = true;
  float queuedZ = 0;  // display units
};

class GcodeRunner;

// The vector segments waiting to be sent.
class SegmentQueue {
 public:
  explicit SegmentQueue(GcodeRunner& runner) : runner_(runner) {}

  // Adds a "VP"/"CR" text; past 100 entries the queue begins a sequence. Returns the number
  // of entries after adding, counted before that flush.
  size_t append(const std::string& text);
  // Sends the queue and begins a sequence: "VE;BGS" (or "VE;BGT" in lathe mode), with the
  // laser gating when armed. Blocks for the laser lead and hold-off times. Returns 0.
  int flushAndStart();
  // Sends the queue into the running sequence; nothing else.
  void flushMore();
  void clear() { entries_.clear(); }
  bool isEmpty() const { return entries_.empty(); }
  size_t size() const { return entries_.size(); }

  int sequenceRunning = 0;  // a batch has begun a sequence; cleared when no axis moves
  int skipNextTick = 0;     // the tick after a batch does nothing after its "LM?"

 private:
  GcodeRunner& runner_;
  std::vector<std::string> entries_;
};

class GcodeRunner {
 public:
  GcodeRunner(RunnerHost& host, const GcodeProgram& program);

  // One tick of the status timer; `moving` when any axis moves. Returns the run state.
  RunState runTick(bool moving);

  void startRun();
  void pauseRun();
  void rewindRun();
  void stopRun();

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

  const RunPage& page() const { return page_; }
  RunPage& page() { return page_; }
  const RunWorking& working() const { return work_; }
  RunWorking& working() { return work_; }
  SegmentQueue& queue() { return queue_; }
  // The page's interpreter; the preview uses it too, so both see the same path offsets.
  GcodeInterpreter& interpreter() { return interpreter_; }
  RunnerHost& host() { return host_; }

 private:
  enum class Step { Continue, LeaveLoop, EndTick };
  friend class SegmentQueue;

  Step lineStep(bool moving);
  Step rapidMove(bool moving);
  Step feedMove();
  Step endSequenceBeforeChange();
  void advance();
  void showProgress();
  void showRunTime();
  int64_t nowSeconds() const;
  void send(const std::string& text) { host_.sendCommand(text); }

  RunnerHost& host_;
  const GcodeProgram& program_;
  GcodeInterpreter interpreter_;
  SegmentQueue queue_;
  RunPage page_;
  RunWorking work_;
};

// Parses the answer to "LM?" as a decimal integer; 0 when it holds none.
int parseSegmentSpace(const std::string& response);

// " %H:%M:%S" for an elapsed time in seconds; hours keep counting past a day.
std::string formatRunTime(int64_t seconds);

}  // namespace vorn::gcode
