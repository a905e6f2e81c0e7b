// VectorStream - the coordinated vector sequences of a run: the segments waiting to be sent,
// the sequence being built or run (its frame, its speed, the list line and path of each of its
// segments) and the controller's free segment space. It sends what it queues in batches, begins
// a sequence once enough waits, and tells which segment the controller executes.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "gcode/LaserBeam.h"
#include "gcode/RunnerHost.h"
#include "gcode/SegmentShape.h"

namespace vorn::gcode {

// The vector sequence being built or run: its frame, its speed and the list line of each of
// its segments in order, so that a pause can tell which line the machine was cutting.
struct VectorSequence {
  bool open = false;                // "CAS;VM XY" sent; its frame origin is fixed
  bool begun = false;               // "BGS" sent
  bool ended = false;               // "VE" sent
  double originA = 0, originB = 0;  // inches: the frame origin (X and Y, or X and A in lathe)
  double unitsPerInch = 0;          // counts per inch of "VP" and "CR" numbers
  int speedCounts = 0;              // the "VS" the sequence runs at, units/s
  std::vector<int> segmentLines;    // list line of each segment queued, oldest first
  bool startsInsideLine = false;    // its first segment goes on with an interrupted line
  size_t sent = 0;                  // segments sent to the controller
  LaserBeam beam;                   // standard dialect: the laser its cuts ask for
  // The paths of the segments not known to be finished, from segment `shapesFront` on.
  std::deque<SegmentShape> shapes;
  size_t shapesFront = 0;
};

// How a sequence begins: whether the laser is gated, and how long before motion it turns on.
struct SequenceGate {
  bool gated = false;
  int leadMs = 0;
};

class VectorStream {
 public:
  // `gate` is asked each time a sequence begins.
  VectorStream(RunnerHost& host, std::function<SequenceGate()> gate);

  // Opens a sequence at the frame origin (inches) and sends its set-up and speed.
  void open(double originA, double originB, double unitsPerInch, int speedCounts);
  void setBeam(const LaserBeam& beam) { sequence_.beam = beam; }
  // Queues the segment text of list line `line` and sends what waits when a batch is full.
  // `insideLine`: the segment goes on with an interrupted line.
  void queueSegment(const std::string& text, int line, const SegmentShape& shape, bool insideLine);
  // Closes the open sequence: a sequence never begun is begun and ended at once ("VE;BGS"), a
  // running one is fed the rest and ended ("VE"). False when none was open or it held nothing.
  bool close();
  // Forgets the queue and the sequence, as after a stop.
  void reset();

  // The answer to "LM?" of this tick.
  void setFreeSegments(int space) { freeSegments_ = space; }
  // True once, on the tick after a batch went out.
  bool takeSkippedTick();
  // A closed sequence on a still machine has finished: it is forgotten. True when it was.
  bool finishWhenStill();
  // The segments before `segment` are done: their paths are let go.
  void dropShapesBefore(size_t segment);

  // A batch has begun a sequence that has not been seen to finish.
  bool running() const { return running_; }
  // Running, or the tick after a batch: the machine cannot be taken to be still.
  bool busy() const { return running_ || skipNextTick_; }
  bool queueEmpty() const { return entries_.empty(); }
  // Sequences begun ("BGS", "BGT", "VE;BGS" or "VE;BGT") since the stream was made.
  int sequencesBegun() const { return sequencesBegun_; }
  const VectorSequence& sequence() const { return sequence_; }
  // The segment of the begun sequence the controller executes, or -1.
  long executingSegment() const;

 private:
  size_t append(const std::string& text);
  void flushAndStart(bool closing = false);
  void flushMore();

  RunnerHost& host_;
  std::function<SequenceGate()> gate_;
  std::vector<std::string> entries_;
  VectorSequence sequence_;
  // The controller's free segment space: its last answer to "LM?", less what went out since.
  int freeSegments_ = 0;
  bool running_ = false;  // cleared when the sequence has finished
  bool skipNextTick_ = false;  // the tick after a batch does nothing after its "LM?"
  int sequencesBegun_ = 0;
};

// Parses the answer to "LM?" as a decimal integer; 0 when it holds none.
int parseSegmentSpace(const std::string& response);
// Whether an answer to "LM?" is a whole number the controller can give: one beyond the buffer's
// size, or below 0, cannot be true (a refusal, "?", is diagnosed as one and not judged here).
bool plausibleSegmentSpace(const std::string& response);

}  // namespace vorn::gcode
