// SimController - a software motion controller of the four-axis DMC-18xx family: it takes the
// family's text commands, moves X, Y, Z and W with real motion profiles (independent moves, jogs,
// find edge, coordinated vector sequences in the systems S and T), keeps the status the data
// record reports, stores downloaded programs and arrays, and writes a transcript of everything it
// receives. Time is the injected Clock: every entry point first catches the machine up, servo
// sample by servo sample, to the clock's now, so on a virtual clock motion follows the test.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/Clock.h"
#include "sim/SimConfig.h"

namespace vorn::sim {

class Cursor;

// arrayDownload status for an array the controller does not have or values it cannot read.
constexpr int32_t kArrayRefused = -10;

enum class AxisMode : uint8_t { Idle, Position, Jog, Stopping, FindEdge, Home, Vector };

// One axis, positions in encoder counts. "Reported" positions are what TP answers; DP moves the
// reported frame, not the machine.
struct AxisState {
  double machine = 0;      // counts from the reverse end of travel
  double shift = 0;        // reported = machine + shift
  double speed = 0;        // counts/s, signed, profile velocity now
  double velocity = 0;     // counts/s, signed, measured over the last servo sample
  AxisMode mode = AxisMode::Idle;
  double target = 0;       // reported counts, position moves
  int direction = 1;       // +1 / -1 of the current or last move
  bool negative = false;   // last motion went in the negative direction
  // Settings as the commands left them.
  bool relative = true;    // PR given after PA
  double pa = 0, pr = 0;   // counts
  double jg = 0;           // counts/s
  bool jogMode = false;    // JG given after PA/PR
  bool findEdgePending = false, homePending = false;
  double sp = 25000;       // counts/s
  double ac = 256000;      // counts/s²
  double dc = 256000;      // counts/s²
  double mt = 1, of = 0;   // motor type, offset volts
  int ce = 0;
  double kp = 6, ki = 0, kd = 64;
  bool motorOff = false;
  int stopCode = 1;        // SC: last reason the axis stopped (0 while running)
  int pendingStopCode = 4; // what SC becomes when a decelerating stop ends
  bool homeInitial = false;   // home input level when a find edge started
  int homeStage = 0;          // HM: 1 searching, 2 stopping, 3 returning to the edge
  double homeEdge = 0;        // reported counts where the edge was found
  double moveStart = 0;       // reported counts where the last BG started (AD, AR)
  // Faults.
  bool forcedForward = false, forcedReverse = false;
  int64_t servoFaultAtUs = -1;
};

// One vector segment in the sequence's own frame (VP units, origin where the sequence began).
struct Segment {
  bool arc = false;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  double cx = 0, cy = 0, r = 0, a0 = 0, da = 0;  // arc: centre, radius, start and travel (rad)
  double length = 0;                             // path units
  double speed = 0;  // "< n": path speed for this segment, units/s; 0 runs at VS
};

// A coordinate system (S or T) with its segment buffer.
struct CoordSystem {
  static constexpr int kCapacity = 511;
  int axisA = 0, axisB = 1;     // VM: the plane's axes for the next sequence
  double esM = 1, esN = 1;      // ES
  double vs = 8192;             // counts/s of path
  double va = 256000, vd = 256000;  // counts/s²
  std::deque<Segment> buffer;   // queued and running segments
  double totalLength = 0;       // sum of buffer lengths
  double endX = 0, endY = 0;    // frame end point of the last queued segment
  bool ended = false;           // VE given
  bool active = false;          // begun and not finished (stays set while waiting for segments)
  bool stopping = false;        // ST: decelerate, then drop the segments queued before it
  size_t stopDiscard = 0;
  int stopCodeAfter = 4;
  // Run state fixed at BGS.
  int runA = 0, runB = 1;
  double scaleA = 1, scaleB = 1;
  double originA = 0, originB = 0;  // reported counts of the frame origin
  double s = 0;                 // path units into the front segment
  double v = 0;                 // path units/s
  double lastX = 0, lastY = 0;  // frame point of the end of the last finished segment
  double travelled = 0;         // path units since BGS (_AV)
  long segmentsDone = 0;        // segments finished since BGS: the one executing (_CS)
};

// One program thread: where it is, its subroutine stack and what it waits for.
struct ProgramThread {
  enum class Wait : uint8_t { None, Time, Motion, Distance, Position, Relative, Input, Vector };
  bool running = false;
  bool fromAuto = false;        // started at #AUTO: the controller's idle routine, not "busy"
  int line = 0;
  size_t statement = 0;
  std::vector<std::pair<int, size_t>> stack;  // JS return points
  Wait wait = Wait::None;
  int64_t untilUs = 0;
  int waitAxes = 0, waitSystems = 0, waitAxis = 0, waitDirection = 1;
  double waitValue = 0;
  std::array<double, kAxisCount> relativeBase{};
  std::array<bool, kAxisCount> relativeSet{};
};

// What the laser burned: strokes while output 2 is set, in inches of the reported frame.
struct BurnStroke {
  double x0, y0, x1, y1;  // inches; a dot has both ends equal
};

struct DataRecord {
  int32_t general = 0;
  std::array<int32_t, kAxisCount> status{}, switches{}, position{}, velocity{};
};

class SimController {
 public:
  explicit SimController(const Clock& clock, SimConfig config = {});

  // One command string as the host sends it; the answer as the controller gives it.
  std::string command(std::string_view text);

  // Program download: 0, dmc::kFileError for an unreadable file, dmc::kError for a program the
  // controller refuses (the old program stays).
  int32_t downloadProgram(const std::string& path);
  int32_t downloadProgramText(std::string_view text, std::string_view transcriptName = "");
  // Array download of comma-separated values: 0, -1 busy (injected), or an error status.
  int32_t arrayDownload(std::string_view name, int first, int last, std::string_view data,
                        uint32_t* written);

  // Data record: snapshot now, then read items of the snapshot.
  void refreshRecord();
  bool recordItem(uint16_t item, uint16_t axis, int32_t* value) const;

  // Brings the machine up to the clock's now.
  void catchUp();
  int64_t simTimeUs() const { return timeUs_; }

  // Status for tests and front ends (caught up first).
  int32_t position(int axis);             // reported counts
  double machinePosition(int axis);       // counts from the reverse end
  double velocity(int axis);              // counts/s
  int32_t axisStatus(int axis);           // item 38
  int32_t axisSwitches(int axis);         // item 39
  int32_t generalStatus();                // item 23
  bool output(int bit);                   // 1-8
  int freeSegments(int system);           // 0 = S, 1 = T
  bool sequenceActive(int system);
  int stopCode(int axis);
  int lastErrorCode() const { return lastError_; }
  std::optional<double> variable(const std::string& name) const;
  const std::vector<double>* array(const std::string& name) const;
  const std::vector<std::string>& programLines() const { return program_; }
  bool programThreadRunning(int thread);
  // Program messages (MG in a program, queries run by a program), oldest first; taken away.
  std::vector<std::string> takeMessages();
  int programErrorLine() const { return errorLine_; }

  // The burn record: what the laser spot drew while output bit 2 was set.
  std::vector<BurnStroke> burnRecord();
  void clearBurnRecord();
  // Renders the burn record as a picture of the machine's X/Y travel: white, burned dark,
  // origin at the bottom left. False when the file cannot be written.
  bool renderBurn(const std::string& path, double dotsPerInch = 200, double spotInches = 0.008);
  const SimConfig& config() const { return config_; }

  // Faults.
  void injectServoFault(int axis, Clock::Duration at);
  void injectArrayBusyOnce() { arrayBusyOnce_ = true; }
  void forceLimit(int axis, bool forward, bool active);
  // Stop answering: the libraries time out, the network server reads and drops.
  void setSilent(bool silent) { silent_ = silent; }
  bool silent() const { return silent_; }
  // Commands containing `pattern` are refused ("?", TC 1); empty clears.
  void rejectPattern(std::string pattern);

  // Transcript: every command string received, one per line (see design notes).
  void setTranscriptStream(std::ostream* stream) { transcriptStream_ = stream; }
  const std::vector<std::string>& transcript() const { return transcript_; }
  void clearTranscript() { transcript_.clear(); }

  std::recursive_mutex& mutex() { return mutex_; }

 private:
  friend class Cursor;
  // Commands.
  void runCommandString(std::string_view text, std::string& out);
  void execute(std::string_view command, std::string& out);
  bool tryAssignment(std::string_view command, std::string& out);
  void axisFieldCommand(int code, std::string_view args, std::string& out);
  void vectorCommand(int code, std::string_view args, std::string& out);
  int axisLetters(std::string_view args, int* systems, bool allowSystems);
  void begin(std::string_view args);
  void stop(std::string_view args, bool abort);
  void message(std::string_view args, std::string& out);
  void defineArrays(std::string_view args);
  void programCommand(int code, std::string_view args, std::string& out);
  void programOnlyCommand(int code, std::string_view command, std::string& out);
  CoordSystem& currentSystem() { return systems_[currentSystem_]; }

  // Expressions (evaluated left to right, as the family does).
  double evaluate(std::string_view text);
  double expression(Cursor& c);
  double term(Cursor& c);
  double operand(std::string_view name);
  double function(std::string_view name, double arg);
  double& lvalue(std::string_view name, std::optional<double> index, bool create);

  // Motion.
  void step();
  void stepAxis(int axis, double dt);
  void stepSystem(int system, double dt);
  void finishSystem(int system, int stopCode);
  void startStop(int axis, int code);
  bool moving(int axis) const { return axes_[axis].mode != AxisMode::Idle; }
  bool anythingToDo() const;
  double reported(int axis) const { return axes_[axis].machine + axes_[axis].shift; }
  void setReported(int axis, double value) { axes_[axis].machine = value - axes_[axis].shift; }
  bool forwardLimit(int axis) const;
  bool reverseLimit(int axis) const;
  bool homeInput(int axis) const;  // true = input high (switch not active)
  int32_t statusWord(int axis) const;
  int32_t switchWord(int axis) const;
  void frameTo(int system, double x, double y);

  void record(std::string_view line);

  // Programs.
  void haltPrograms();
  bool threadRunning(int thread) const;
  bool anyProgramRunning() const;
  void programChanged();
  void stepPrograms();
  void afterStep();
  int32_t generalStatusByte() const;
  void startThread(int thread, int line, bool fromAuto);
  bool blocked(ProgramThread& thread);
  void skipConditional(ProgramThread& thread, bool toElse);
  void jump(ProgramThread& thread, std::string_view label);
  void burnSample();
  void closeStroke();

  const Clock* clock_;
  SimConfig config_;
  std::recursive_mutex mutex_;
  int64_t timeUs_ = 0;
  std::array<AxisState, kAxisCount> axes_{};
  std::array<CoordSystem, 2> systems_{};
  int currentSystem_ = 0;
  uint8_t outputs_ = 0;  // bit n-1 = output n
  uint8_t inputs_ = 0xFF;  // general inputs, all high (inactive)
  int cnLimit_ = -1, cnHome_ = -1, cnLatch_ = -1;  // CN m,n,o
  int lastError_ = 0;
  DataRecord record_{};
  std::map<std::string, double> variables_;
  std::map<std::string, std::vector<double>> arrays_;
  std::vector<std::string> program_;
  std::map<std::string, int> labels_;
  std::vector<std::vector<std::string>> statements_;  // program_ split at ";"
  std::array<ProgramThread, 8> threads_{};
  ProgramThread* current_ = nullptr;  // the thread whose statement runs now
  std::vector<std::string> messages_;
  int errorLine_ = -1;
  std::string rejectPattern_;
  std::atomic<bool> silent_{false};
  std::vector<BurnStroke> burn_;
  bool strokeOpen_ = false;
  double strokeX0_ = 0, strokeY0_ = 0, strokeX1_ = 0, strokeY1_ = 0;
  bool arrayBusyOnce_ = false;
  std::vector<std::string> transcript_;
  std::ostream* transcriptStream_ = nullptr;
};

// Number formats of the family's answers.
std::string formatPosition(double value);  // TP style: sign blank, ten digits
std::string formatNumber(double value);    // MG style: sign blank, four decimals
std::string formatVariable(double value);  // VF 10.4: "0000000010.0000"

}  // namespace vorn::sim
