/*
 * Splits a line of commands into single commands, runs each through its two-letter code, and joins
 * their answers, each followed by ":" or replaced by "?". Axis settings, coordinated commands,
 * program control and variable arrays are handed to their own objects. Reports, stop codes, switch
 * levels, outputs and messages are answered here. A refused command ends in a CommandError, whose
 * code is kept as lastError for TC. Every output change calls the burn recorder's sample at once,
 * so a laser bit switched off or on is seen before the next servo sample.
 */
#include "sim/CommandReader.h"

#include <array>
#include <cctype>
#include <cmath>
#include <optional>
#include <vector>

#include "sim/AnswerFormat.h"
#include "sim/AxisMotion.h"
#include "sim/BurnRecorder.h"
#include "sim/CommandText.h"
#include "sim/ControllerNumbers.h"
#include "sim/CoordinatedMotion.h"
#include "sim/DigitalIo.h"
#include "sim/ExpressionEvaluator.h"
#include "sim/FaultInjection.h"
#include "sim/ProgramThreads.h"
#include "sim/VariableStore.h"

namespace vorn::sim {

namespace {

// The per-axis settings that AxisMotion::fieldCommand takes; tryAssignment also uses this list to
// keep a single-axis form such as "DPX=0" from being taken for a variable.
bool isAxisFieldCommand(int c) {
  switch (c) {
    case code("PA"): case code("PR"): case code("SP"): case code("AC"): case code("DC"):
    case code("JG"): case code("DP"): case code("MT"): case code("CE"): case code("OF"):
    case code("KP"): case code("KI"): case code("KD"):
      return true;
    default:
      return false;
  }
}

}  // namespace

void CommandReader::run(std::string_view text, std::string& out) {
  // A command ends at ";" or carriage return; line feeds are ignored.
  std::vector<std::string_view> pieces;
  size_t start = 0;
  bool quoted = false;
  // The loop runs to i == size so that the last piece, which has no terminator, is pushed too; a
  // ";" inside quotes does not end a piece. For example "TP;SC\r" gives "TP", "SC" and "", and the
  // trailing empty piece is then dropped, leaving two answers.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] == '"') quoted = !quoted;
    bool end = i == text.size() || (!quoted && (text[i] == ';' || text[i] == '\r' || text[i] == '\n'));
    if (end) {
      pieces.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  while (pieces.size() > 1 && trimmed(pieces.back()).empty()) pieces.pop_back();
  // Each piece is answered on its own and an error stops only that piece. Data goes to a local
  // string first, so a command that fails part way leaves no partial answer, only "?".
  for (std::string_view piece : pieces) {
    std::string data;
    try {
      // Fault injection can refuse a piece as unrecognized before it runs.
      if (to_.faults.rejects(piece)) fail(tc::kUnrecognized);
      execute(piece, data);
      out += data;
      out += ':';
    } catch (const CommandError& error) {
      to_.lastError = error.code;
      out += '?';
    }
  }
}

void CommandReader::execute(std::string_view command, std::string& out) {
  command = trimmed(command);
  if (command.empty()) return;
  if (command.front() == '\'') return;  // comment
  // Control-R control-V asks for the revision text.
  if (command.size() >= 2 && command[0] == '\x12' && command[1] == '\x16') {  // ^R^V: revision
    out += to_.config.versionText + "\r\n";
    return;
  }
  // A line starting with "#" is taken as a label only while a program runs; typed directly, it is
  // refused.
  if (command.front() == '#') {
    if (to_.programs.inProgram()) return;  // a label
    fail(tc::kOnlyInProgram);
  }
  // Assignments are tried before the two-capital check, since variable names may start with two
  // capitals. tryAssignment hands "DPX=0" back, so it reaches fieldCommand as "DP" with args
  // "X=0".
  if (tryAssignment(command, out)) return;
  if (command.size() < 2 || !std::isupper(static_cast<unsigned char>(command[0])) ||
      !std::isupper(static_cast<unsigned char>(command[1])))
    fail(tc::kUnrecognized);
  int c = code(command[0], command[1]);
  std::string_view args = command.substr(2);
  if (isAxisFieldCommand(c)) return to_.axes.fieldCommand(c, args, to_.eval, out);
  switch (c) {
    case code("CA"): case code("VM"): case code("VP"): case code("CR"): case code("VE"):
    case code("VS"): case code("VA"): case code("VD"): case code("ES"): case code("LM"):
    case code("CS"):
      return to_.coordinated.command(c, args, to_.eval, out);
    case code("BG"): return begin(args);
    case code("ST"): return stop(args, false);
    case code("AB"): return stop(args, true);
    case code("MO"): case code("SH"): case code("FE"): case code("HM"): {
      int mask = axisLetters(args, nullptr, false);
      // With no letters, the command applies to all four axes.
      if (trimmed(args).empty()) mask = 0xF;
      return to_.axes.motorCommand(c, mask);
    }
    case code("SB"): case code("CB"): case code("OP"):
      return setOutputs(c, args);
    case code("CN"): return configureSwitches(args, out);
    case code("TP"): case code("RP"): case code("TV"): case code("TE"): case code("TD"):
    case code("TS"):
      return report(c, args, out);
    case code("SC"): return stopCodes(args, out);
    case code("TC"): {
      std::string_view a = trimmed(args);
      // TC with no operand is mode 0, the bare error number; mode 1 adds its text.
      double mode = a.empty() ? 0 : to_.eval.evaluate(a);
      if (mode != 0 && mode != 1) fail(tc::kOutOfRange);
      if (mode == 1)
        out += std::to_string(to_.lastError) + " " + commandErrorText(to_.lastError) + "\r\n";
      else
        out += std::to_string(to_.lastError) + "\r\n";
      return;
    }
    case code("TB"):
      if (!trimmed(args).empty()) fail(tc::kOperand);
      out += std::to_string(to_.programs.generalStatusByte()) + "\r\n";
      return;
    case code("TI"): {
      std::string_view a = trimmed(args);
      if (!a.empty() && to_.eval.evaluate(a) != 0) fail(tc::kOutOfRange);
      out += std::to_string(to_.io.inputs) + "\r\n";
      return;
    }
    case code("MG"): return message(args, out);
    case code("DM"): return to_.variables.defineArrays(args, to_.eval);
    case code("DA"): return to_.variables.freeArrays(args);
    case code("XQ"): case code("HX"): case code("LS"):
      return to_.programs.command(c, args, out);
    case code("NO"): case code("EO"):
      return;
    case code("AM"): case code("MC"): case code("WT"): case code("AD"): case code("AP"):
    case code("AR"): case code("AV"): case code("AI"): case code("JP"): case code("JS"):
    case code("IF"): case code("EL"): case code("EN"): case code("RE"): case code("RI"):
      // These commands get the whole command text, not just the operands.
      return to_.programs.programOnlyCommand(c, command, out);
    default:
      fail(tc::kUnrecognized);
  }
}

// "NAME=value", "NAME[index]=value" and the queries "NAME=" / "NAME=?".
bool CommandReader::tryAssignment(std::string_view command, std::string& out) {
  // Returns false when no "=" follows the name and optional "[index]", or when the bracket never
  // closes; the text is then parsed as a two-letter command.
  Cursor c(command);
  if (!isLetter(c.peek())) return false;
  std::string_view name = c.word();
  std::optional<double> index;
  std::string_view rest;
  size_t nameEnd = name.size();
  size_t i = nameEnd;
  while (i < command.size() && command[i] == ' ') ++i;
  std::string_view indexText;
  if (i < command.size() && command[i] == '[') {
    size_t close = command.find(']', i);
    if (close == std::string_view::npos) return false;
    indexText = command.substr(i + 1, close - i - 1);
    i = close + 1;
    while (i < command.size() && command[i] == ' ') ++i;
  }
  if (i >= command.size() || command[i] != '=') return false;
  // The single-axis form of a command ("DPX=0", "PRX=1000") is not a variable.
  if (indexText.empty() && name.size() == 3 && std::isupper(static_cast<unsigned char>(name[0])) &&
      std::isupper(static_cast<unsigned char>(name[1])) && isAxisFieldCommand(code(name[0], name[1])) &&
      axisIndex(name[2]) >= 0)
    return false;
  // Only names of at most eight characters are accepted as variables.
  if (name.size() > 8) fail(tc::kVariable);
  // The index is evaluated whenever brackets follow the name directly, even when they are empty.
  if (!indexText.empty() || command[nameEnd] == '[' ) index = to_.eval.evaluate(indexText);
  rest = trimmed(command.substr(i + 1));
  // "NAME=" and "NAME=?" answer the value instead of assigning it.
  if (rest.empty() || rest == "?") {
    out += formatVariable(to_.variables.lvalue(name, index, false)) + "\r\n";
    return true;
  }
  double value = roundFixed(to_.eval.evaluate(rest));
  // Magnitudes of 2^31 or more are refused; the negated comparison refuses NaN as well.
  if (!(std::fabs(value) < 2147483648.0)) fail(tc::kOutOfRange);
  to_.variables.lvalue(name, index, true) = value;
  return true;
}

// BG: independent axes and coordinated systems are all checked before any of them starts.
void CommandReader::begin(std::string_view args) {
  // axisLetters also collects the coordinated systems named, so "BG" with letters and systems
  // starts them in a single call.
  int systems = 0;
  int mask = axisLetters(args, &systems, true);
  if (trimmed(args).empty()) mask = 0xF;
  // Both checks run before either start, so a refusal from the coordinated check throws before any
  // independent axis has begun.
  const std::vector<AxisMotion::Start> starts = to_.axes.checkBegin(mask);
  to_.coordinated.checkBegin(systems);
  to_.axes.begin(starts);
  to_.coordinated.begin(systems);
}

void CommandReader::stop(std::string_view args, bool abort) {
  std::string_view a = trimmed(args);
  // By default the command covers all four axes and systems mask 3. AB never reads axis letters,
  // so it always stops everything.
  int mask = 0xF, systems = 3;
  if (abort) {
    // "AB" and "AB 0" abort motion and programs; "AB 1" motion only.
    if (!a.empty()) {
      double n = to_.eval.evaluate(a);
      if (n != 0 && n != 1) fail(tc::kOutOfRange);
      if (n == 0) to_.programs.haltAll();
    } else {
      to_.programs.haltAll();
    }
  } else if (!a.empty()) {
    mask = axisLetters(a, &systems, true);
  }
  // Coordinated sequences are stopped before the independent moves.
  to_.coordinated.stop(mask, systems, abort);
  to_.axes.stop(mask, abort);
}

// SB n, CB n, OP byte.
void CommandReader::setOutputs(int c, std::string_view args) {
  std::string_view a = trimmed(args);
  if (a.empty()) fail(tc::kOperand);
  if (c == code("OP")) {
    double v = to_.eval.evaluate(a);
    // Values from 0 to 255 are taken; a fractional value is truncated by the cast, so 2.7 sets 2.
    if (v < 0 || v > 255) fail(tc::kOutOfRange);
    to_.io.outputs = static_cast<uint8_t>(v);
    to_.burn.sample();
  } else {
    setOutputBit(c == code("SB"), to_.eval.evaluate(a));
  }
}

void CommandReader::setOutputBit(bool set, double bit) {
  // Bit n sets mask 1 << (n - 1); SB 2 sets 0x02, the bit that gates the laser in BurnRecorder.
  if (bit != std::trunc(bit) || bit < 1 || bit > 8) fail(tc::kOutOfRange);
  const uint8_t mask = static_cast<uint8_t>(1u << (static_cast<int>(bit) - 1));
  if (set) to_.io.outputs |= mask; else to_.io.outputs &= static_cast<uint8_t>(~mask);
  to_.burn.sample();
}

// CN m,n,o: set or query ("?") the switches' active levels.
void CommandReader::configureSwitches(std::string_view args, std::string& out) {
  // There are up to three fields (limit, home, latch); an empty field keeps its level.
  auto fields = splitTop(args, ',');
  if (fields.size() > 3) fail(tc::kOperand);
  SwitchSense& sense = to_.axes.switchSense();
  std::array<int*, 3> targets{&sense.limit, &sense.home, &sense.latch};
  std::string answer;
  // Every field is checked before any level is stored, so one refused field changes none. A "?"
  // answers the level from before this command: "CN 1,?" answers the old home level.
  std::array<int, 3> values{sense.limit, sense.home, sense.latch};
  for (size_t i = 0; i < fields.size(); ++i) {
    std::string_view f = trimmed(fields[i]);
    if (f.empty()) continue;
    if (f == "?") {
      if (!answer.empty()) answer += ',';
      answer += formatNumber(*targets[i]);
      continue;
    }
    double v = to_.eval.evaluate(f);
    if (v != 1 && v != -1) fail(tc::kOutOfRange);
    values[i] = static_cast<int>(v);
  }
  for (size_t i = 0; i < 3; ++i) *targets[i] = values[i];
  if (!answer.empty()) out += answer + "\r\n";
}

// TP, RP, TV, TE, TD, TS of the named axes (all when none is named).
void CommandReader::report(int c, std::string_view args, std::string& out) {
  const AxisMotion& axes = to_.axes;
  int mask = axisLetters(args, nullptr, false);
  if (trimmed(args).empty()) mask = 0xF;
  std::string answer;
  for (int i = 0; i < kAxisCount; ++i) {
    if (!(mask >> i & 1)) continue;
    if (!answer.empty()) answer += ',';
    switch (c) {
      // TP and RP both answer the reported position; TE and TD always answer 0.
      case code("TP"): case code("RP"): answer += formatPosition(axes.reported(i)); break;
      case code("TV"): answer += formatPosition(axes.velocity(i)); break;
      // In the TS byte, bit 7 means moving, bit 5 means motor off, and bits 1 to 3 come from the
      // switch word.
      case code("TS"): {
        int byte = 0;
        if (axes.moving(i)) byte |= 0x80;
        if (axes[i].motorOff) byte |= 0x20;
        byte |= axes.switchWord(i) & 0x0E;
        answer += std::to_string(byte);
        break;
      }
      default: answer += formatPosition(0); break;
    }
  }
  out += answer + "\r\n";
}

// SC: by axis letters or axis number (1-4).
void CommandReader::stopCodes(std::string_view args, std::string& out) {
  std::string_view a = trimmed(args);
  int mask = 0xF;
  // A leading digit means an axis number: "SC 2" gives mask 0b0010, the second axis. Otherwise
  // axis letters are read.
  if (!a.empty() && isDigit(a.front())) {
    double n = to_.eval.evaluate(a);
    if (n < 1 || n > kAxisCount || n != std::trunc(n)) fail(tc::kOutOfRange);
    mask = 1 << (static_cast<int>(n) - 1);
  } else if (!a.empty()) {
    mask = axisLetters(a, nullptr, false);
  }
  std::string answer;
  for (int i = 0; i < kAxisCount; ++i) {
    if (!(mask >> i & 1)) continue;
    if (!answer.empty()) answer += ',';
    answer += std::to_string(to_.axes[i].stopCode);
  }
  out += answer + "\r\n";
}

// Quoted strings and evaluated numbers are joined with no separator. "{N}" leaves off the closing
// carriage return and line feed.
void CommandReader::message(std::string_view args, std::string& out) {
  std::string text;
  bool newline = true;
  for (std::string_view item : splitTop(args, ',')) {
    item = trimmed(item);
    if (item.empty()) continue;
    if (item.front() == '"') {
      if (item.size() < 2 || item.back() != '"') fail(tc::kBadString);
      text += item.substr(1, item.size() - 2);
    } else if (item.front() == '{') {
      if (item == "{N}") newline = false;
      else fail(tc::kBraces);
    } else {
      // A string with an expression after it ("MG "X=" _TPX") separated by a blank.
      if (item.front() != '"' && item.find('"') != std::string_view::npos) fail(tc::kBadString);
      text += formatNumber(to_.eval.evaluate(item));
    }
  }
  out += text;
  if (newline) out += "\r\n";
}

}  // namespace vorn::sim
