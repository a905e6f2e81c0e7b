// SimController - a software motion controller of the four-axis DMC-18xx family: it takes the
// family's text commands, moves X, Y, Z and W with real motion profiles (independent moves, jogs,
// find edge, coordinated vector sequences in the systems S and T), keeps the status the data
// record reports, stores downloaded programs and arrays, and writes a transcript of everything it
// receives. Time is the injected Clock: every entry point first catches the machine up, servo
// sample by servo sample, to the clock's now, so on a virtual clock motion follows the test.
//
// This class is the front: it locks, catches up and hands each call to the rooms behind it, in
// the order a command travels: CommandReader (splits and dispatches), ExpressionEvaluator (values),
// AxisMotion and CoordinatedMotion (moves), ProgramThreads (the downloaded program); beside them
// VariableStore, DigitalIo, BurnRecorder, FaultInjection and Transcript.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "controller/DmcLibrary.h"
#include "core/Clock.h"
#include "sim/AnswerFormat.h"
#include "sim/AxisMotion.h"
#include "sim/BurnRecorder.h"
#include "sim/CommandReader.h"
#include "sim/CoordinatedMotion.h"
#include "sim/DigitalIo.h"
#include "sim/ExpressionEvaluator.h"
#include "sim/FaultInjection.h"
#include "sim/ProgramThreads.h"
#include "sim/SimConfig.h"
#include "sim/SimScript.h"
#include "sim/Transcript.h"
#include "sim/VariableStore.h"

namespace vorn::sim {

// arrayDownload status for an array the controller does not have or values it cannot read.
constexpr int32_t kArrayRefused = dmc::kArrayRefused;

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
  const std::vector<std::string>& programLines() const { return programs_.lines(); }
  bool programThreadRunning(int thread);
  // Program messages (MG in a program, queries run by a program), oldest first; taken away.
  std::vector<std::string> takeMessages();

  // The burn record: what the laser spot drew while output bit 2 was set. Kept whole unless
  // switched off or drawn into a picture as it comes (below).
  std::vector<BurnStroke> burnRecord();
  void clearBurnRecord();
  // Renders the burn record as a picture of the machine's X/Y travel: white, burned dark,
  // origin at the bottom left. False when the file cannot be written.
  bool renderBurn(const std::string& path, double dotsPerInch = 200, double spotInches = 0.008);
  // Keeps no burn record at all (for jobs that ask for no picture).
  void stopBurnRecord();
  // Draws the strokes into a picture of this resolution and spot as they are burned, keeping
  // only the few not yet drawn, so that the record stays the picture's size however long the
  // job; renderBurn at the same resolution and spot then saves that picture. burnRecord gives
  // only the strokes not yet drawn. Each stroke is drawn in the readout frame it was burned in.
  void drawBurnAsItComes(double dotsPerInch, double spotInches = 0.008);
  const SimConfig& config() const { return config_; }

  // Faults.
  void injectServoFault(int axis, Clock::Duration at);
  void injectArrayBusyOnce() { faults_.arrayBusyOnce(); }
  void forceLimit(int axis, bool forward, bool active);
  // Stop answering: the libraries time out, the network server reads and drops.
  void setSilent(bool silent) { faults_.setSilent(silent); }
  bool silent() const { return faults_.silent(); }
  // Commands containing `pattern` are refused ("?", TC 1); empty clears.
  void rejectPattern(std::string pattern);

  // Transcript: every command string received, one per line (see design notes).
  void setTranscriptStream(std::ostream* stream) { transcript_.setStream(stream); }
  const std::vector<std::string>& transcript() const { return transcript_.lines(); }
  // Lines of the transcript kept in memory from now on (0: none).
  void keepTranscriptLines(size_t lines);
  void clearTranscript() { transcript_.clear(); }

  std::recursive_mutex& mutex() { return mutex_; }

 private:
  void step();  // one servo sample
  bool anythingToDo() const;

  const Clock* clock_;
  SimConfig config_;
  std::recursive_mutex mutex_;
  int64_t timeUs_ = 0;
  int lastError_ = 0;
  DataRecord record_{};
  // The rooms. Each is given the others it works with when the front is built; none owns another.
  FaultInjection faults_;
  DigitalIo io_;
  VariableStore variables_;
  Transcript transcript_;
  AxisMotion axes_;
  CoordinatedMotion coordinated_;
  BurnRecorder burn_;
  ExpressionEvaluator eval_;
  CommandReader reader_;
  ProgramThreads programs_;
};

}  // namespace vorn::sim
