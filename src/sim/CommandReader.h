// CommandReader - where every command string starts: it splits the string at ";" and carriage
// returns, answers each command ":" or "?" (keeping the TC code of a refusal), reads assignments
// and queries of variables, and hands each command to the room that carries it out (axes,
// coordinated motion, variables, program threads). The commands of no particular room are
// carried out here: I/O (SB, CB, OP, TI, CN), reports (TP, TV, TS, SC, TC, TB), MG, and the
// BG, ST and AB that start and stop both kinds of motion.
#pragma once

#include <string>
#include <string_view>

#include "sim/SimConfig.h"

namespace vorn::sim {

class AxisMotion;
class BurnRecorder;
class CoordinatedMotion;
class ExpressionEvaluator;
class FaultInjection;
class ProgramThreads;
class VariableStore;
struct DigitalIo;

// The rooms commands go to.
struct CommandTargets {
  const SimConfig& config;
  int& lastError;  // TC code of the last refused command
  ExpressionEvaluator& eval;
  VariableStore& variables;
  AxisMotion& axes;
  CoordinatedMotion& coordinated;
  ProgramThreads& programs;
  DigitalIo& io;
  const FaultInjection& faults;
  BurnRecorder& burn;
};

class CommandReader {
 public:
  explicit CommandReader(CommandTargets targets) : to_(targets) {}

  // A command string as the host sends it: the answers of its commands appended to `out`.
  void run(std::string_view text, std::string& out);
  // One command (no ";"); throws CommandError when refused. Program threads run their text
  // statements through here.
  void execute(std::string_view command, std::string& out);
  // SB (`set`) or CB with the bit number already evaluated: what the command does after reading
  // its argument (compiled program statements come here directly).
  void setOutputBit(bool set, double bit);

 private:
  bool tryAssignment(std::string_view command, std::string& out);
  void begin(std::string_view args);
  void stop(std::string_view args, bool abort);
  void setOutputs(int code, std::string_view args);
  void configureSwitches(std::string_view args, std::string& out);
  void report(int code, std::string_view args, std::string& out);
  void stopCodes(std::string_view args, std::string& out);
  void message(std::string_view args, std::string& out);

  CommandTargets to_;
};

}  // namespace vorn::sim
