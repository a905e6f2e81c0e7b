// ProgramThreads - the downloaded program and the eight threads that run it: download checks,
// XQ, HX and LS, labels, JP, JS, EN, IF/ELSE/ENDIF, the trippoints a thread waits on (WT, AM,
// AD, AP, AR, AV, AI), and each servo sample's share of statements. Statements other than the
// compiled ones go to the CommandReader as they are. The commands only a program may use and the
// trippoints are in ProgramWaits.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/SimConfig.h"
#include "sim/SimScript.h"

namespace vorn::sim {

class AxisMotion;
class CommandReader;
class CoordinatedMotion;
class ExpressionEvaluator;
class VariableStore;
struct DigitalIo;

// One program thread: where it is, its subroutine stack and what it waits for.
struct ProgramThread {
  enum class Wait : uint8_t { None, Time, Motion, Distance, Position, Relative, Input, Vector };
  bool running = false;
  bool fromAuto = false;        // started at #AUTO: the controller's idle routine, not "busy"
  int line = 0;
  size_t statement = 0;
  std::vector<std::pair<int, size_t>> stack;  // JS return points

  // EN, RE and RI: back to where the routine was called from, or the thread ends.
  void returnFromRoutine() {
    if (stack.empty()) {
      running = false;
      return;
    }
    line = stack.back().first;
    statement = stack.back().second;
    stack.pop_back();
  }
  Wait wait = Wait::None;
  int64_t untilUs = 0;
  int waitAxes = 0, waitSystems = 0, waitAxis = 0, waitDirection = 1;
  double waitValue = 0;
  std::array<double, kAxisCount> relativeBase{};
  std::array<bool, kAxisCount> relativeSet{};
};

// What the threads work with.
struct ProgramSources {
  const SimConfig& config;
  const int64_t& timeUs;  // simulated time
  int& lastError;         // TC code: a statement's error is reported here
  CommandReader& reader;
  ExpressionEvaluator& eval;
  VariableStore& variables;
  const AxisMotion& axes;
  const CoordinatedMotion& coordinated;
  const DigitalIo& io;
};

class ProgramThreads {
 public:
  explicit ProgramThreads(ProgramSources sources) : in_(sources) {}

  // Replaces the program with `text` (lines ended by LF or CR LF): 0, or the TC code of the
  // refusal, the old program then staying.
  int load(std::string_view text);
  const std::vector<std::string>& lines() const { return program_; }

  // XQ, HX, LS.
  void command(int code, std::string_view args, std::string& out);
  // Commands only a program may use (AM, WT, JP, IF, EN...); refused outside one.
  void programOnlyCommand(int code, std::string_view command, std::string& out);
  // A statement of a thread is running now (labels are accepted only then).
  bool inProgram() const { return current_ != nullptr; }

  void haltAll();
  bool threadRunning(int thread) const {
    return thread >= 0 && thread < static_cast<int>(threads_.size()) && threads_[thread].running;
  }
  bool anyRunning() const {
    for (const ProgramThread& t : threads_)
      if (t.running) return true;
    return false;
  }
  // Bit 7 of the general status: a thread is busy.
  int32_t generalStatusByte() const;
  int errorLine() const { return errorLine_; }
  std::vector<std::string> takeMessages();

  // One servo sample's statements of every running thread.
  void step();

 private:
  void startThread(int thread, int line, bool fromAuto);
  bool blocked(ProgramThread& thread);
  void skipConditional(ProgramThread& thread, bool toElse);
  void jump(ProgramThread& thread, std::string_view label);
  void runStatement(ProgramThread& thread, ProgramStatement& statement, std::string& out);

  ProgramSources in_;
  std::vector<std::string> program_;
  std::map<std::string, int> labels_;
  std::vector<std::vector<ProgramStatement>> statements_;  // program_ split at ";", compiled
  std::array<ProgramThread, 8> threads_{};
  ProgramThread* current_ = nullptr;  // the thread whose statement runs now
  std::vector<std::string> messages_;
  int errorLine_ = -1;
};

}  // namespace vorn::sim
