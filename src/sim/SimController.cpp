#include "sim/SimController.h"
#include "sim/SimText.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "controller/DmcLibrary.h"
#include "sim/SimErrors.h"

namespace vorn::sim {

namespace {

constexpr int code(char a, char b) { return (static_cast<unsigned char>(a) << 8) | static_cast<unsigned char>(b); }
constexpr int code(const char (&s)[3]) { return code(s[0], s[1]); }

constexpr double kMaxCount = 2147483647.0;
constexpr int kMaxArrays = 14;
constexpr size_t kArraySpace = 8000;  // elements, all arrays together
constexpr size_t kMaxVariables = 254;
constexpr size_t kMaxProgramLines = 1000;
constexpr size_t kMaxLineLength = 80;
constexpr size_t kMaxLabels = 254;
constexpr double kPi = 3.14159265358979323846;

[[noreturn]] void fail(int tcCode) { throw CommandError{tcCode}; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool isLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
bool isAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// Splits at `delim` outside quotes, brackets and parentheses.
std::vector<std::string_view> splitTop(std::string_view s, char delim) {
  std::vector<std::string_view> parts;
  int depth = 0;
  bool quoted = false;
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '(' || c == '[') ++depth;
    if ((c == ')' || c == ']') && depth > 0) --depth;
    if (c == delim && depth == 0) {
      parts.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  parts.push_back(s.substr(start));
  return parts;
}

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

double roundFixed(double v) { return std::round(v * 65536.0) / 65536.0; }

double checkedCount(double v) {
  if (!(std::fabs(v) <= kMaxCount)) fail(tc::kOutOfRange);
  return std::trunc(v);
}

// A value as the integer it stands for, refused unless it is finite and within the
// controller's number range (converting anything beyond would be undefined).
int64_t checkedInteger(double v) {
  if (!(std::fabs(v) <= kMaxCount)) fail(tc::kOutOfRange);
  return static_cast<int64_t>(v);
}

double roundAccel(double v) {
  if (!(v >= 1024 && v <= 67107840)) fail(tc::kOutOfRange);
  return std::floor(v / 1024.0) * 1024.0;
}

// The highest speed at the end of a servo sample from which the axis can still stop within
// `remaining` at `decel`, the sample's distance taken at the mean of the two speeds. On the
// braking parabola this gives exactly u - decel * dt, so a stop follows its profile to the count.
double brakeSpeed(double u, double remaining, double decel, double dt) {
  double disc = decel * decel * dt * dt + 4.0 * (2.0 * decel * remaining - decel * dt * u);
  if (disc <= 0) return 0;
  return std::max(0.0, (-decel * dt + std::sqrt(disc)) / 2);
}

double approach(double v, double target, double step) {
  if (v < target) return std::min(target, v + step);
  return std::max(target, v - step);
}

}  // namespace

// A read position in a command's text.
class Cursor {
 public:
  explicit Cursor(std::string_view s) : s_(s) {}
  bool eof() const { return i_ >= s_.size(); }
  char peek(size_t k = 0) const { return i_ + k < s_.size() ? s_[i_ + k] : '\0'; }
  char get() { return eof() ? '\0' : s_[i_++]; }
  void skipBlanks() {
    while (!eof() && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
  }
  std::string_view word() {  // letters and digits
    size_t start = i_;
    while (!eof() && isAlnum(s_[i_])) ++i_;
    return s_.substr(start, i_ - start);
  }
  std::string_view number() {
    size_t start = i_;
    while (!eof() && (isDigit(s_[i_]) || s_[i_] == '.')) ++i_;
    return s_.substr(start, i_ - start);
  }
  void expect(char c, int error) {
    skipBlanks();
    if (get() != c) fail(error);
  }

 private:
  std::string_view s_;
  size_t i_ = 0;
};

std::string formatPosition(double value) {
  long long n = std::llround(value);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%c%010lld", n < 0 ? '-' : ' ', n < 0 ? -n : n);
  return buffer;
}

std::string formatNumber(double value) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, value < 0 ? "%.4f" : " %.4f", value);
  return buffer;
}

std::string formatVariable(double value) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%015.4f", value);
  return buffer;
}

SimController::SimController(const Clock& clock, SimConfig config)
    : clock_(&clock), config_(std::move(config)) {
  for (int i = 0; i < kAxisCount; ++i) {
    axes_[i].machine = config_.startInches[i] * config_.countsPerInch[i];
    axes_[i].shift = -axes_[i].machine;
  }
  systems_[1].axisA = 0;
  systems_[1].axisB = 3;
  timeUs_ = clock_->now().count();
  refreshRecord();
}

// ---------------------------------------------------------------------------------------------
// Entry points

std::string SimController::command(std::string_view text) {
  std::lock_guard guard(mutex_);
  catchUp();
  record(text);
  std::string out;
  runCommandString(text, out);
  return out;
}

void SimController::record(std::string_view line) {
  if (config_.transcriptLinesKept > 0) {
    if (transcript_.size() >= config_.transcriptLinesKept)
      transcript_.erase(transcript_.begin(), transcript_.begin() + static_cast<long>(transcript_.size() / 2));
    transcript_.emplace_back(line);
  }
  if (transcriptStream_) {
    *transcriptStream_ << line << '\n';
    transcriptStream_->flush();
  }
}

void SimController::keepTranscriptLines(size_t lines) {
  std::lock_guard guard(mutex_);
  config_.transcriptLinesKept = lines;
  if (transcript_.size() > lines) {
    transcript_.erase(transcript_.begin(), transcript_.end() - static_cast<long>(lines));
  }
  if (lines == 0) transcript_.shrink_to_fit();
}

void SimController::runCommandString(std::string_view text, std::string& out) {
  // A command ends at ";" or carriage return; line feeds are ignored.
  std::vector<std::string_view> pieces;
  size_t start = 0;
  bool quoted = false;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] == '"') quoted = !quoted;
    bool end = i == text.size() || (!quoted && (text[i] == ';' || text[i] == '\r' || text[i] == '\n'));
    if (end) {
      pieces.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  while (pieces.size() > 1 && trim(pieces.back()).empty()) pieces.pop_back();
  for (std::string_view piece : pieces) {
    std::string data;
    try {
      if (!rejectPattern_.empty() && piece.find(rejectPattern_) != std::string_view::npos)
        fail(tc::kUnrecognized);
      execute(piece, data);
      out += data;
      out += ':';
    } catch (const CommandError& error) {
      lastError_ = error.code;
      out += '?';
    }
  }
}

void SimController::execute(std::string_view command, std::string& out) {
  command = trim(command);
  if (command.empty()) return;
  if (command.front() == '\'') return;  // comment
  if (command.size() >= 2 && command[0] == '\x12' && command[1] == '\x16') {  // ^R^V: revision
    out += config_.versionText + "\r\n";
    return;
  }
  if (command.front() == '#') {
    if (current_) return;  // a label
    fail(tc::kOnlyInProgram);
  }
  if (tryAssignment(command, out)) return;
  if (command.size() < 2 || !std::isupper(static_cast<unsigned char>(command[0])) ||
      !std::isupper(static_cast<unsigned char>(command[1])))
    fail(tc::kUnrecognized);
  int c = code(command[0], command[1]);
  std::string_view args = command.substr(2);
  if (isAxisFieldCommand(c)) return axisFieldCommand(c, args, out);
  switch (c) {
    case code("CA"): case code("VM"): case code("VP"): case code("CR"): case code("VE"):
    case code("VS"): case code("VA"): case code("VD"): case code("ES"): case code("LM"):
    case code("CS"):
      return vectorCommand(c, args, out);
    case code("BG"): return begin(args);
    case code("ST"): return stop(args, false);
    case code("AB"): return stop(args, true);
    case code("MO"): case code("SH"): case code("FE"): case code("HM"): {
      int mask = axisLetters(args, nullptr, false);
      if (trim(args).empty()) mask = 0xF;
      if (c == code("MO")) {
        for (int i = 0; i < kAxisCount; ++i)
          if ((mask >> i & 1) && moving(i)) fail(tc::kWhileRunning);
      }
      for (int i = 0; i < kAxisCount; ++i) {
        if (!(mask >> i & 1)) continue;
        AxisState& a = axes_[i];
        if (c == code("MO")) a.motorOff = true;
        if (c == code("SH")) a.motorOff = false;
        if (c == code("FE")) { a.findEdgePending = true; a.homePending = false; }
        if (c == code("HM")) { a.homePending = true; a.findEdgePending = false; }
      }
      return;
    }
    case code("SB"): case code("CB"): {
      std::string_view a = trim(args);
      if (a.empty()) fail(tc::kOperand);
      double bit = evaluate(a);
      if (bit != std::trunc(bit) || bit < 1 || bit > 8) fail(tc::kOutOfRange);
      uint8_t mask = static_cast<uint8_t>(1u << (static_cast<int>(bit) - 1));
      if (c == code("SB")) outputs_ |= mask; else outputs_ &= static_cast<uint8_t>(~mask);
      burnSample();
      return;
    }
    case code("OP"): {
      std::string_view a = trim(args);
      if (a.empty()) fail(tc::kOperand);
      double v = evaluate(a);
      if (v < 0 || v > 255) fail(tc::kOutOfRange);
      outputs_ = static_cast<uint8_t>(v);
      burnSample();
      return;
    }
    case code("CN"): {
      auto fields = splitTop(args, ',');
      if (fields.size() > 3) fail(tc::kOperand);
      std::array<int*, 3> targets{&cnLimit_, &cnHome_, &cnLatch_};
      std::string answer;
      std::array<int, 3> values{cnLimit_, cnHome_, cnLatch_};
      for (size_t i = 0; i < fields.size(); ++i) {
        std::string_view f = trim(fields[i]);
        if (f.empty()) continue;
        if (f == "?") {
          if (!answer.empty()) answer += ',';
          answer += formatNumber(*targets[i]);
          continue;
        }
        double v = evaluate(f);
        if (v != 1 && v != -1) fail(tc::kOutOfRange);
        values[i] = static_cast<int>(v);
      }
      for (size_t i = 0; i < 3; ++i) *targets[i] = values[i];
      if (!answer.empty()) out += answer + "\r\n";
      return;
    }
    case code("TP"): case code("RP"): case code("TV"): case code("TE"): case code("TD"):
    case code("TS"): {
      int mask = axisLetters(args, nullptr, false);
      if (trim(args).empty()) mask = 0xF;
      std::string answer;
      for (int i = 0; i < kAxisCount; ++i) {
        if (!(mask >> i & 1)) continue;
        if (!answer.empty()) answer += ',';
        switch (c) {
          case code("TP"): case code("RP"): answer += formatPosition(reported(i)); break;
          case code("TV"): answer += formatPosition(axes_[i].velocity); break;
          case code("TS"): {
            int byte = 0;
            if (moving(i)) byte |= 0x80;
            if (axes_[i].motorOff) byte |= 0x20;
            byte |= switchWord(i) & 0x0E;
            answer += std::to_string(byte);
            break;
          }
          default: answer += formatPosition(0); break;
        }
      }
      out += answer + "\r\n";
      return;
    }
    case code("SC"): {
      std::string_view a = trim(args);
      int mask = 0xF;
      if (!a.empty() && isDigit(a.front())) {
        double n = evaluate(a);
        if (n < 1 || n > kAxisCount || n != std::trunc(n)) fail(tc::kOutOfRange);
        mask = 1 << (static_cast<int>(n) - 1);
      } else if (!a.empty()) {
        mask = axisLetters(a, nullptr, false);
      }
      std::string answer;
      for (int i = 0; i < kAxisCount; ++i) {
        if (!(mask >> i & 1)) continue;
        if (!answer.empty()) answer += ',';
        answer += std::to_string(axes_[i].stopCode);
      }
      out += answer + "\r\n";
      return;
    }
    case code("TC"): {
      std::string_view a = trim(args);
      double mode = a.empty() ? 0 : evaluate(a);
      if (mode != 0 && mode != 1) fail(tc::kOutOfRange);
      if (mode == 1)
        out += std::to_string(lastError_) + " " + commandErrorText(lastError_) + "\r\n";
      else
        out += std::to_string(lastError_) + "\r\n";
      return;
    }
    case code("TB"):
      if (!trim(args).empty()) fail(tc::kOperand);
      out += std::to_string(generalStatusByte()) + "\r\n";
      return;
    case code("TI"): {
      std::string_view a = trim(args);
      if (!a.empty() && evaluate(a) != 0) fail(tc::kOutOfRange);
      out += std::to_string(inputs_) + "\r\n";
      return;
    }
    case code("MG"): return message(args, out);
    case code("DM"): return defineArrays(args);
    case code("DA"): {
      for (std::string_view item : splitTop(args, ',')) {
        item = trim(item);
        if (item == "*[]") { arrays_.clear(); ++arraysGeneration_; continue; }
        if (item.size() < 3 || item.substr(item.size() - 2) != "[]") fail(tc::kBrackets);
        auto it = arrays_.find(std::string(item.substr(0, item.size() - 2)));
        if (it == arrays_.end()) fail(tc::kUndefinedArray);
        arrays_.erase(it);
        ++arraysGeneration_;
      }
      return;
    }
    case code("XQ"): case code("HX"): case code("LS"):
      return programCommand(c, args, out);
    case code("NO"): case code("EO"):
      return;
    case code("AM"): case code("MC"): case code("WT"): case code("AD"): case code("AP"):
    case code("AR"): case code("AV"): case code("AI"): case code("JP"): case code("JS"):
    case code("IF"): case code("EL"): case code("EN"): case code("RE"): case code("RI"):
      return programOnlyCommand(c, command, out);
    default:
      fail(tc::kUnrecognized);
  }
}

// "NAME=value", "NAME[index]=value" and the queries "NAME=" / "NAME=?".
bool SimController::tryAssignment(std::string_view command, std::string& out) {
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
  if (name.size() > 8) fail(tc::kVariable);
  if (!indexText.empty() || command[nameEnd] == '[' ) index = evaluate(indexText);
  rest = trim(command.substr(i + 1));
  if (rest.empty() || rest == "?") {
    out += formatVariable(lvalue(name, index, false)) + "\r\n";
    return true;
  }
  double value = roundFixed(evaluate(rest));
  if (!(std::fabs(value) < 2147483648.0)) fail(tc::kOutOfRange);
  lvalue(name, index, true) = value;
  return true;
}

double& SimController::lvalue(std::string_view name, std::optional<double> index, bool create) {
  std::string key(name);
  if (index) {
    auto it = arrays_.find(key);
    if (it == arrays_.end()) fail(tc::kUndefinedArray);
    double i = *index;
    if (!(i >= 0 && i < static_cast<double>(it->second.size()))) fail(tc::kArrayIndex);
    return it->second[static_cast<size_t>(i)];
  }
  auto it = variables_.find(key);
  if (it == variables_.end()) {
    if (!create) fail(tc::kVariable);
    if (variables_.size() >= kMaxVariables) fail(tc::kTooManyVariables);
    it = variables_.emplace(key, 0.0).first;
  }
  return it->second;
}

// ---------------------------------------------------------------------------------------------
// Per-axis value commands: "PA 1000,,2000", "PR ,?", "DPX=0", "KP ?,?,?,?".

void SimController::axisFieldCommand(int c, std::string_view args, std::string& out) {
  struct Field {
    enum Kind { Empty, Query, Value } kind = Empty;
    double value = 0;
  };
  std::array<Field, kAxisCount> fields{};
  std::string_view a = trim(args);
  if (a.size() >= 2 && axisIndex(a[0]) >= 0 && a[1] == '=') {
    std::string_view v = trim(a.substr(2));
    Field& f = fields[axisIndex(a[0])];
    if (v.empty() || v == "?") f.kind = Field::Query;
    else { f.kind = Field::Value; f.value = evaluate(v); }
  } else {
    auto parts = splitTop(a, ',');
    if (parts.size() > kAxisCount) fail(tc::kOperand);
    for (size_t i = 0; i < parts.size(); ++i) {
      std::string_view v = trim(parts[i]);
      if (v.empty()) continue;
      if (v == "?") { fields[i].kind = Field::Query; continue; }
      fields[i].kind = Field::Value;
      fields[i].value = evaluate(v);
    }
  }

  // Check every given value first, so a rejected command changes nothing.
  for (int i = 0; i < kAxisCount; ++i) {
    if (fields[i].kind != Field::Value) continue;
    double& v = fields[i].value;
    const AxisState& ax = axes_[i];
    switch (c) {
      case code("PA"): case code("PR"): case code("DP"):
        if (moving(i)) fail(tc::kWhileRunning);
        v = checkedCount(v);
        break;
      case code("SP"):
        if (!(v >= 0 && v <= 12000000)) fail(tc::kOutOfRange);
        v = std::trunc(v);
        break;
      case code("AC"): case code("DC"):
        v = roundAccel(v);
        break;
      case code("JG"):
        if (!(std::fabs(v) <= 12000000)) fail(tc::kOutOfRange);
        if (moving(i) && ax.mode != AxisMode::Jog) fail(tc::kWhileRunning);
        v = std::trunc(v);
        break;
      case code("MT"):
        if (v != 1 && v != -1 && v != 2 && v != -2 && v != 2.5 && v != -2.5) fail(tc::kOutOfRange);
        if (moving(i)) fail(tc::kWhileRunning);
        break;
      case code("CE"):
        if (v != std::trunc(v) || v < 0 || v > 15) fail(tc::kOutOfRange);
        break;
      case code("OF"):
        if (!(std::fabs(v) <= 9.9982)) fail(tc::kOutOfRange);
        break;
      case code("KP"):
        if (!(v >= 0 && v <= 1023.875)) fail(tc::kOutOfRange);
        break;
      case code("KI"):
        if (!(v >= 0 && v <= 2047.875)) fail(tc::kOutOfRange);
        break;
      case code("KD"):
        if (!(v >= 0 && v <= 4095.875)) fail(tc::kOutOfRange);
        break;
    }
  }

  std::string answer;
  bool first = true;
  for (int i = 0; i < kAxisCount; ++i) {
    AxisState& ax = axes_[i];
    if (fields[i].kind == Field::Query) {
      double v = 0;
      bool integer = true;
      switch (c) {
        case code("PA"): v = ax.pa; break;
        case code("PR"): v = ax.pr; break;
        case code("DP"): v = reported(i); break;
        case code("SP"): v = ax.sp; break;
        case code("AC"): v = ax.ac; break;
        case code("DC"): v = ax.dc; break;
        case code("JG"): v = ax.jg; break;
        case code("CE"): v = ax.ce; break;
        case code("MT"): v = ax.mt; integer = false; break;
        case code("OF"): v = ax.of; integer = false; break;
        case code("KP"): v = ax.kp; integer = false; break;
        case code("KI"): v = ax.ki; integer = false; break;
        case code("KD"): v = ax.kd; integer = false; break;
      }
      if (!first) answer += ',';
      first = false;
      answer += integer ? formatPosition(v) : formatNumber(v);
      continue;
    }
    if (fields[i].kind != Field::Value) continue;
    double v = fields[i].value;
    switch (c) {
      case code("PA"): ax.pa = v; ax.relative = false; ax.jogMode = false; break;
      case code("PR"): ax.pr = v; ax.relative = true; ax.jogMode = false; break;
      case code("DP"): ax.shift = v - ax.machine; break;
      case code("SP"): ax.sp = v; break;
      case code("AC"): ax.ac = v; break;
      case code("DC"): ax.dc = v; break;
      case code("JG"): ax.jg = v; ax.jogMode = true; break;
      case code("MT"): ax.mt = v; break;
      case code("CE"): ax.ce = static_cast<int>(checkedInteger(v)); break;
      case code("OF"): ax.of = v; break;
      case code("KP"): ax.kp = v; break;
      case code("KI"): ax.ki = v; break;
      case code("KD"): ax.kd = v; break;
    }
  }
  if (!first) out += answer + "\r\n";
}

// Axis letters of action commands ("XY", "X,Y", "S"); returns the axis mask, and the systems
// mask (bit 0 S, bit 1 T) through `systems` when allowed.
int SimController::axisLetters(std::string_view args, int* systems, bool allowSystems) {
  int mask = 0;
  if (systems) *systems = 0;
  for (char ch : args) {
    if (ch == ' ' || ch == ',') continue;
    int i = axisIndex(ch);
    if (i >= 0) { mask |= 1 << i; continue; }
    if (allowSystems && systems && (ch == 'S' || ch == 'T')) {
      *systems |= ch == 'S' ? 1 : 2;
      continue;
    }
    fail(tc::kOperand);
  }
  return mask;
}

// ---------------------------------------------------------------------------------------------
// Coordinated motion commands.

void SimController::vectorCommand(int c, std::string_view args, std::string& out) {
  std::string_view a = trim(args);
  CoordSystem& cs = currentSystem();
  auto systemMoving = [](const CoordSystem& s) { return s.active && (s.v > 0 || !s.buffer.empty()); };
  switch (c) {
    case code("CA"): {
      if (a == "S") currentSystem_ = 0;
      else if (a == "T") currentSystem_ = 1;
      else fail(tc::kBadSOperand);
      return;
    }
    case code("VM"): case code("LM"): {
      if (c == code("LM") && a == "?") {
        out += std::to_string(CoordSystem::kCapacity - static_cast<int>(cs.buffer.size())) + "\r\n";
        return;
      }
      std::vector<int> axes;
      for (char ch : a) {
        if (ch == ' ' || ch == ',') continue;
        if (ch == 'N') continue;  // tangent axis: not used by this machine
        int i = axisIndex(ch);
        if (i < 0) fail(tc::kOperand);
        axes.push_back(i);
      }
      if (axes.size() != 2 || axes[0] == axes[1]) fail(tc::kOperand);
      // The plane cannot change under a sequence that runs.
      if (systemMoving(cs)) fail(tc::kWhileRunning);
      cs.axisA = axes[0];
      cs.axisB = axes[1];
      return;
    }
    case code("VP"): case code("CR"): {
      // "VP x,y < s > e" and "CR r,θ,Δ < s > e": s is this segment's path speed; the end
      // speed e is read and not modelled.
      std::optional<double> segmentSpeed;
      if (size_t lt = a.find_first_of("<>"); lt != std::string_view::npos) {
        std::string_view rest = a.substr(lt);
        a = trim(a.substr(0, lt));
        while (!rest.empty()) {
          const char op = rest.front();
          rest.remove_prefix(1);
          size_t next = rest.find_first_of("<>");
          std::string_view value = trim(rest.substr(0, next));
          if (value.empty()) fail(tc::kOperand);
          double v = evaluate(value);
          if (!(v >= 2 && v <= 12000000)) fail(tc::kOutOfRange);
          if (op == '<') segmentSpeed = std::trunc(v);
          rest = next == std::string_view::npos ? std::string_view() : rest.substr(next);
        }
      }
      auto parts = splitTop(a, ',');
      size_t need = c == code("VP") ? 2 : 3;
      if (parts.size() > need) fail(tc::kOperand);
      if (parts.size() < need) fail(tc::kNotEnoughFields);
      std::array<double, 3> v{};
      for (size_t i = 0; i < need; ++i) {
        std::string_view f = trim(parts[i]);
        if (f.empty()) fail(tc::kNotEnoughFields);
        if (f == "?") fail(tc::kQuestionMark);
        v[i] = evaluate(f);
      }
      if (static_cast<int>(cs.buffer.size()) >= CoordSystem::kCapacity) fail(tc::kSequenceFull);
      Segment seg;
      seg.x0 = cs.endX;
      seg.y0 = cs.endY;
      if (c == code("VP")) {
        seg.x1 = checkedCount(v[0]);
        seg.y1 = checkedCount(v[1]);
        seg.length = std::hypot(seg.x1 - seg.x0, seg.y1 - seg.y0);
      } else {
        double r = std::trunc(v[0]);
        if (!(r >= 10 && r <= 6000000)) fail(tc::kOutOfRange);
        double theta = std::round(v[1] * 256.0) / 256.0;
        double delta = std::round(v[2] * 256.0) / 256.0;
        if (!(std::fabs(theta) <= 32000) || !(std::fabs(delta) <= 32000)) fail(tc::kOutOfRange);
        if (delta == 0) fail(tc::kOutOfRange);
        seg.arc = true;
        seg.r = r;
        seg.a0 = theta * kPi / 180.0;
        seg.da = delta * kPi / 180.0;
        seg.cx = seg.x0 - r * std::cos(seg.a0);
        seg.cy = seg.y0 - r * std::sin(seg.a0);
        seg.x1 = seg.cx + r * std::cos(seg.a0 + seg.da);
        seg.y1 = seg.cy + r * std::sin(seg.a0 + seg.da);
        seg.length = r * std::fabs(seg.da);
      }
      if (segmentSpeed) seg.speed = *segmentSpeed;
      cs.endX = seg.x1;
      cs.endY = seg.y1;
      cs.totalLength += seg.length;
      if (!cs.active && cs.buffer.empty()) {
        cs.lastX = seg.x0;
        cs.lastY = seg.y0;
      }
      cs.buffer.push_back(seg);
      return;
    }
    case code("VE"):
      if (!a.empty() && a != "0") fail(tc::kOperand);
      cs.ended = true;
      return;
    case code("VS"): case code("VA"): case code("VD"): {
      auto parts = splitTop(a, ',');
      if (a.empty() || parts.size() > 2) fail(tc::kOperand);
      std::array<std::optional<double>, 2> values{};
      std::string answer;
      for (size_t i = 0; i < parts.size(); ++i) {
        std::string_view f = trim(parts[i]);
        if (f.empty()) continue;
        // One value sets the system chosen with CA; two set S and T.
        int sys = parts.size() == 1 ? currentSystem_ : static_cast<int>(i);
        CoordSystem& target = systems_[sys];
        double& field = c == code("VS") ? target.vs : c == code("VA") ? target.va : target.vd;
        if (f == "?") {
          if (!answer.empty()) answer += ',';
          answer += formatPosition(field);
          continue;
        }
        double v = evaluate(f);
        if (c == code("VS")) {
          if (!(v >= 2 && v <= 12000000)) fail(tc::kOutOfRange);
          v = std::trunc(v);
        } else {
          if (!(v >= 1024 && v <= 68431360)) fail(tc::kOutOfRange);
          v = std::floor(v / 1024.0) * 1024.0;
        }
        values[sys] = v;
      }
      for (int sys = 0; sys < 2; ++sys) {
        if (!values[sys]) continue;
        CoordSystem& target = systems_[sys];
        (c == code("VS") ? target.vs : c == code("VA") ? target.va : target.vd) = *values[sys];
      }
      if (!answer.empty()) out += answer + "\r\n";
      return;
    }
    case code("ES"): {
      auto parts = splitTop(a, ',');
      if (parts.size() != 2) fail(parts.size() < 2 ? tc::kNotEnoughFields : tc::kOperand);
      double m = evaluate(trim(parts[0]));
      double n = evaluate(trim(parts[1]));
      if (!(m >= 1 && m <= 65535) || !(n >= 1 && n <= 65535)) fail(tc::kOutOfRange);
      if (systemMoving(cs)) fail(tc::kWhileRunning);
      cs.esM = std::trunc(m);
      cs.esN = std::trunc(n);
      return;
    }
    case code("CS"): {
      int sys = currentSystem_;
      if (a == "S") sys = 0;
      else if (a == "T") sys = 1;
      else if (!a.empty()) fail(tc::kBadSOperand);
      CoordSystem& target = systems_[sys];
      if (systemMoving(target)) fail(tc::kWhileRunning);
      if (target.active) finishSystem(sys, 4);
      target.buffer.clear();
      target.totalLength = 0;
      target.ended = false;
      target.endX = target.endY = target.lastX = target.lastY = 0;
      return;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// BG, ST, AB.

void SimController::begin(std::string_view args) {
  int systems = 0;
  int mask = axisLetters(args, &systems, true);
  if (trim(args).empty()) mask = 0xF;

  struct Start {
    int axis;
    AxisMode mode;
    double target;
    int direction;
  };
  std::vector<Start> starts;
  for (int i = 0; i < kAxisCount; ++i) {
    if (!(mask >> i & 1)) continue;
    const AxisState& a = axes_[i];
    if (a.motorOff) fail(tc::kBeginMotorOff);
    if (moving(i)) fail(tc::kBeginWhileRunning);
    Start s{i, AxisMode::Position, 0, 1};
    if (a.findEdgePending || a.homePending) {
      bool high = homeInput(i);
      // CN n = -1: a high home input searches in reverse; n = 1 searches forward.
      s.direction = (cnHome_ < 0) == high ? -1 : 1;
      s.mode = a.homePending ? AxisMode::Home : AxisMode::FindEdge;
    } else if (a.jogMode) {
      s.mode = AxisMode::Jog;
      s.direction = a.jg < 0 ? -1 : 1;
    } else {
      s.target = a.relative ? std::round(reported(i)) + a.pr : a.pa;
      s.direction = s.target < reported(i) ? -1 : 1;
    }
    bool intoLimit = s.direction > 0 ? forwardLimit(i) : reverseLimit(i);
    bool hasTravel = s.mode != AxisMode::Position || s.target != std::round(reported(i));
    if (intoLimit && hasTravel) fail(tc::kBeginLimit);
    starts.push_back(s);
  }
  for (int sys = 0; sys < 2; ++sys) {
    if (!(systems >> sys & 1)) continue;
    CoordSystem& cs = systems_[sys];
    if (cs.active) {
      if (cs.v > 0 || !cs.buffer.empty()) fail(tc::kBeginWhileRunning);
      continue;  // waiting for segments: already begun
    }
    if (cs.buffer.empty()) fail(tc::kNoSequence);
    for (int axis : {cs.axisA, cs.axisB}) {
      if (axes_[axis].motorOff) fail(tc::kBeginMotorOff);
      if (moving(axis)) fail(tc::kBeginWhileRunning);
    }
  }

  for (const Start& s : starts) {
    AxisState& a = axes_[s.axis];
    a.mode = s.mode;
    a.target = s.target;
    a.direction = s.direction;
    a.speed = 0;
    a.stopCode = 0;
    a.homeInitial = homeInput(s.axis);
    a.homeStage = s.mode == AxisMode::Home ? 1 : 0;
    a.findEdgePending = a.homePending = false;
    a.moveStart = reported(s.axis);
  }
  for (int sys = 0; sys < 2; ++sys) {
    if (!(systems >> sys & 1)) continue;
    CoordSystem& cs = systems_[sys];
    if (cs.active) continue;
    cs.runA = cs.axisA;
    cs.runB = cs.axisB;
    // ES m,n: with m > n the first axis's resolution is multiplied by m/n, with m < n the
    // second axis's by n/m.
    cs.scaleA = cs.esM > cs.esN ? cs.esM / cs.esN : 1.0;
    cs.scaleB = cs.esN > cs.esM ? cs.esN / cs.esM : 1.0;
    const Segment& first = cs.buffer.front();
    cs.originA = reported(cs.runA) - first.x0 * cs.scaleA;
    cs.originB = reported(cs.runB) - first.y0 * cs.scaleB;
    cs.lastX = first.x0;
    cs.lastY = first.y0;
    cs.s = 0;
    cs.v = 0;
    cs.travelled = 0;
    cs.segmentsDone = 0;
    cs.active = true;
    cs.stopping = false;
    for (int axis : {cs.runA, cs.runB}) {
      axes_[axis].moveStart = reported(axis);
      axes_[axis].mode = AxisMode::Vector;
      axes_[axis].speed = 0;
      axes_[axis].stopCode = 100;
    }
  }
}

void SimController::stop(std::string_view args, bool abort) {
  std::string_view a = trim(args);
  int mask = 0xF, systems = 3;
  if (abort) {
    // "AB" and "AB 0" abort motion and programs; "AB 1" motion only.
    if (!a.empty()) {
      double n = evaluate(a);
      if (n != 0 && n != 1) fail(tc::kOutOfRange);
      if (n == 0) haltPrograms();
    } else {
      haltPrograms();
    }
  } else if (!a.empty()) {
    mask = axisLetters(a, &systems, true);
  }
  for (int sys = 0; sys < 2; ++sys) {
    CoordSystem& cs = systems_[sys];
    if (!cs.active) continue;
    bool named = (systems >> sys & 1) || (mask >> cs.runA & 1) || (mask >> cs.runB & 1);
    if (!named) continue;
    if (abort || cs.v == 0) {
      // Nothing to decelerate: the sequence ends here with its segments.
      cs.buffer.clear();
      cs.totalLength = 0;
      cs.ended = false;
      finishSystem(sys, abort ? 7 : 4);
    } else if (!cs.stopping) {
      cs.stopping = true;
      cs.stopDiscard = cs.buffer.size();
      cs.stopCodeAfter = 4;
      cs.ended = false;
    }
  }
  for (int i = 0; i < kAxisCount; ++i) {
    if (!(mask >> i & 1)) continue;
    AxisState& ax = axes_[i];
    if (ax.mode == AxisMode::Idle || ax.mode == AxisMode::Vector) continue;
    if (abort) {
      ax.mode = AxisMode::Idle;
      ax.speed = 0;
      ax.velocity = 0;
      ax.stopCode = 7;
      ax.homeStage = 0;
    } else {
      ax.homeStage = 0;
      startStop(i, 4);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// MG and arrays.

void SimController::message(std::string_view args, std::string& out) {
  std::string text;
  bool newline = true;
  for (std::string_view item : splitTop(args, ',')) {
    item = trim(item);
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
      text += formatNumber(evaluate(item));
    }
  }
  out += text;
  if (newline) out += "\r\n";
}

void SimController::defineArrays(std::string_view args) {
  if (trim(args).empty()) fail(tc::kOperand);
  for (std::string_view item : splitTop(args, ',')) {
    item = trim(item);
    size_t open = item.find('[');
    if (open == std::string_view::npos || item.back() != ']') fail(tc::kBrackets);
    std::string_view name = trim(item.substr(0, open));
    if (name.empty() || name.size() > 8 || !isLetter(name.front())) fail(tc::kBadFunction);
    for (char ch : name)
      if (!isAlnum(ch)) fail(tc::kBadFunction);
    double n = evaluate(item.substr(open + 1, item.size() - open - 2));
    if (n != std::trunc(n) || n < 1) fail(tc::kOutOfRange);
    if (n > static_cast<double>(kArraySpace)) fail(tc::kArraySpace);
    size_t used = 0;
    for (const auto& [key, values] : arrays_)
      if (key != name) used += values.size();
    if (used + static_cast<size_t>(n) > kArraySpace) fail(tc::kArraySpace);
    auto it = arrays_.find(std::string(name));
    if (it == arrays_.end() && static_cast<int>(arrays_.size()) >= kMaxArrays) fail(tc::kTooManyVariables);
    arrays_[std::string(name)].assign(static_cast<size_t>(n), 0.0);
  }
}

// ---------------------------------------------------------------------------------------------
// Expressions: evaluated strictly left to right, parentheses group.

double SimController::evaluate(std::string_view text) {
  Cursor c(text);
  double v = expression(c);
  c.skipBlanks();
  if (!c.eof()) fail(c.peek() == ')' ? tc::kParentheses : tc::kOperand);
  return v;
}

double SimController::expression(Cursor& c) {
  double v = term(c);
  for (;;) {
    c.skipBlanks();
    char op = c.peek();
    if (op == '+' || op == '-' || op == '*' || op == '/' || op == '&' || op == '|' || op == '%') {
      c.get();
      double r = term(c);
      switch (op) {
        case '+': v += r; break;
        case '-': v -= r; break;
        case '*': v *= r; break;
        case '/':
          if (r == 0) fail(tc::kOutOfRange);
          v /= r;
          break;
        case '%':
          if (r == 0) fail(tc::kOutOfRange);
          v = std::fmod(v, r);
          break;
        case '&': v = static_cast<double>(checkedInteger(v) & checkedInteger(r)); break;
        case '|': v = static_cast<double>(checkedInteger(v) | checkedInteger(r)); break;
      }
      v = roundFixed(v);
    } else if (op == '<' || op == '>' || op == '=') {
      c.get();
      std::string cmp(1, op);
      if ((op == '<' && (c.peek() == '=' || c.peek() == '>')) || (op == '>' && c.peek() == '=')) cmp += c.get();
      double r = term(c);
      bool result = cmp == "<"    ? v < r
                    : cmp == ">"  ? v > r
                    : cmp == "="  ? v == r
                    : cmp == "<=" ? v <= r
                    : cmp == ">=" ? v >= r
                                  : v != r;
      v = result ? 1 : 0;
    } else {
      return v;
    }
  }
}

double SimController::term(Cursor& c) {
  c.skipBlanks();
  char ch = c.peek();
  if (ch == '(') {
    c.get();
    double v = expression(c);
    c.expect(')', tc::kParentheses);
    return v;
  }
  if (ch == '-') { c.get(); return -term(c); }
  if (ch == '+') { c.get(); return term(c); }
  if (isDigit(ch) || ch == '.') {
    std::string_view digits = c.number();
    if (digits == "." || std::count(digits.begin(), digits.end(), '.') > 1) fail(tc::kNotANumber);
    return roundFixed(std::strtod(std::string(digits).c_str(), nullptr));
  }
  if (ch == '$') {
    c.get();
    std::string_view hex = c.word();
    if (hex.empty() || hex.size() > 8) fail(tc::kNotANumber);
    double v = 0;
    for (char h : hex) {
      if (!std::isxdigit(static_cast<unsigned char>(h))) fail(tc::kNotANumber);
      v = v * 16 + (isDigit(h) ? h - '0' : (std::toupper(static_cast<unsigned char>(h)) - 'A' + 10));
    }
    return v;
  }
  if (ch == '@') {
    c.get();
    std::string_view name = c.word();
    c.expect('[', tc::kBrackets);
    double arg = expression(c);
    c.expect(']', tc::kBrackets);
    return function(name, arg);
  }
  if (ch == '_') {
    c.get();
    std::string_view name = c.word();
    if (name.size() < 2) fail(tc::kOperand);
    return operand(name);
  }
  if (isLetter(ch)) {
    std::string_view name = c.word();
    c.skipBlanks();
    if (c.peek() == '[') {
      c.get();
      double index = expression(c);
      c.expect(']', tc::kBrackets);
      return lvalue(name, index, false);
    }
    if (name == "TIME") return std::floor(static_cast<double>(timeUs_) / 1024.0);
    return lvalue(name, std::nullopt, false);
  }
  fail(tc::kOperand);
}

double SimController::function(std::string_view name, double arg) {
  if (name == "ABS") return std::fabs(arg);
  if (name == "INT") return std::floor(arg);
  if (name == "FRAC") return arg - std::trunc(arg);
  if (name == "RND") return std::round(arg);
  if (name == "SQR") {
    if (arg < 0) fail(tc::kOutOfRange);
    return roundFixed(std::sqrt(arg));
  }
  if (name == "SIN") return roundFixed(std::sin(arg * kPi / 180));
  if (name == "COS") return roundFixed(std::cos(arg * kPi / 180));
  if (name == "TAN") return roundFixed(std::tan(arg * kPi / 180));
  if (name == "COM") return static_cast<double>(~static_cast<int32_t>(checkedInteger(arg)));
  if (name == "IN") {
    if (!(arg >= 1 && arg <= 8)) fail(tc::kOutOfRange);
    return (inputs_ >> (static_cast<int>(arg) - 1)) & 1;
  }
  if (name == "OUT") {
    if (!(arg >= 1 && arg <= 8)) fail(tc::kOutOfRange);
    return (outputs_ >> (static_cast<int>(arg) - 1)) & 1;
  }
  fail(tc::kBadFunction);
}

double SimController::operand(std::string_view name) {
  std::string_view op = name.substr(0, 2);
  std::string_view suffix = name.substr(2);
  if (op == "BN" && suffix.empty()) return config_.serialNumber;
  if (op == "TC" && suffix.empty()) return lastError_;
  if (op == "TB" && suffix.empty()) return generalStatusByte();
  if (op == "TM" && suffix.empty()) return 1000;
  if (op == "ED" && suffix.empty()) return errorLine_;
  if (op == "TI") return inputs_;
  if (op == "OP") return outputs_;
  if (op == "HX") {
    double n = suffix.empty() ? 0 : std::strtod(std::string(suffix).c_str(), nullptr);
    return n >= 0 && n <= 7 && threadRunning(static_cast<int>(n)) ? 1 : 0;
  }
  // System operands: _LMS, _BGS, _AVS, _VSS ...; "_LM" alone is the CA system.
  int sys = -1;
  if (suffix == "S") sys = 0;
  if (suffix == "T") sys = 1;
  if (op == "LM" && suffix.empty()) sys = currentSystem_;
  if (sys >= 0) {
    const CoordSystem& cs = systems_[sys];
    if (op == "LM") return CoordSystem::kCapacity - static_cast<int>(cs.buffer.size());
    if (op == "BG") return cs.active ? 1 : 0;
    if (op == "AV") return std::round(cs.travelled);
    if (op == "VS") return cs.vs;
    if (op == "VA") return cs.va;
    if (op == "VD") return cs.vd;
    if (op == "CS") return static_cast<double>(cs.segmentsDone);
    fail(tc::kOperand);
  }
  if (suffix.size() != 1 || axisIndex(suffix[0]) < 0) fail(tc::kOperand);
  int i = axisIndex(suffix[0]);
  const AxisState& a = axes_[i];
  if (op == "TP" || op == "RP") return std::round(reported(i));
  if (op == "TV") return std::round(a.velocity);
  if (op == "TE" || op == "TD") return 0;
  if (op == "SP") return a.sp;
  if (op == "AC") return a.ac;
  if (op == "DC") return a.dc;
  if (op == "PA") return a.pa;
  if (op == "PR") return a.pr;
  if (op == "JG") return a.jg;
  if (op == "BG") return moving(i) ? 1 : 0;
  if (op == "MO") return a.motorOff ? 1 : 0;
  if (op == "SC") return a.stopCode;
  if (op == "LF") return forwardLimit(i) ? 0 : 1;
  if (op == "LR") return reverseLimit(i) ? 0 : 1;
  if (op == "HM") return homeInput(i) ? 1 : 0;
  if (op == "MT") return a.mt;
  if (op == "CE") return a.ce;
  if (op == "OF") return a.of;
  if (op == "KP") return a.kp;
  if (op == "KI") return a.ki;
  if (op == "KD") return a.kd;
  if (op == "TS") return switchWord(i);
  fail(tc::kOperand);
}

// ---------------------------------------------------------------------------------------------
// Program and array download.

int32_t SimController::downloadProgram(const std::string& path) {
  std::lock_guard guard(mutex_);
  catchUp();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    record("DL " + path);
    return dmc::kFileError;
  }
  std::stringstream text;
  text << in.rdbuf();
  if (in.bad()) {
    record("DL " + path);
    return dmc::kFileError;
  }
  return downloadProgramText(text.str(), path);
}

int32_t SimController::downloadProgramText(std::string_view text, std::string_view transcriptName) {
  std::lock_guard guard(mutex_);
  catchUp();
  record("DL " + std::string(transcriptName));
  if (anyProgramRunning()) {
    lastError_ = 17;
    return dmc::kError;
  }
  std::vector<std::string> lines;
  std::map<std::string, int> labels;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  while (!lines.empty() && trim(lines.back()).empty()) lines.pop_back();
  auto refuse = [&](int tcCode) {
    lastError_ = tcCode;
    return dmc::kError;
  };
  if (lines.size() > kMaxProgramLines) return refuse(tc::kDownloadLine);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.size() > kMaxLineLength) return refuse(tc::kDownloadLine);
    for (char ch : line)
      if (!(ch == '\t' || (ch >= 0x20 && ch < 0x7F))) return refuse(tc::kDownloadLine);
    std::string_view t = trim(line);
    if (!t.empty() && t.front() == '#') {
      size_t n = 1;
      while (n < t.size() && isAlnum(t[n])) ++n;
      std::string name(t.substr(1, n - 1));
      if (name.empty() || name.size() > 8 || !isLetter(name.front())) return refuse(tc::kDuplicateLabel);
      if (labels.count(name)) return refuse(tc::kDuplicateLabel);
      if (labels.size() >= kMaxLabels) return refuse(tc::kTooManyLabels);
      labels[name] = static_cast<int>(i);
    }
  }
  program_ = std::move(lines);
  labels_ = std::move(labels);
  programChanged();
  return dmc::kOk;
}

int32_t SimController::arrayDownload(std::string_view name, int first, int last, std::string_view data,
                                     uint32_t* written) {
  std::lock_guard guard(mutex_);
  catchUp();
  record("QD " + std::string(name) + "[]," + std::to_string(first) + "," + std::to_string(last));
  record(data);
  if (written) *written = 0;
  if (arrayBusyOnce_) {
    arrayBusyOnce_ = false;
    lastError_ = 5;  // input buffer full: try again
    return dmc::kError;
  }
  auto it = arrays_.find(std::string(name));
  if (it == arrays_.end()) {
    lastError_ = tc::kUndefinedArray;
    return kArrayRefused;
  }
  std::vector<double>& values = it->second;
  if (first < 0 || last < first || first >= static_cast<int>(values.size())) {
    lastError_ = tc::kArrayIndex;
    return kArrayRefused;
  }
  // Values are separated by commas (blanks, CR and LF are tolerated); read them all before
  // storing so that a bad value leaves the array as it was.
  std::vector<double> parsed;
  size_t i = 0;
  while (i < data.size()) {
    while (i < data.size() && (data[i] == ' ' || data[i] == '\r' || data[i] == '\n')) ++i;
    size_t end = i;
    while (end < data.size() && data[end] != ',' && data[end] != '\r' && data[end] != '\n') ++end;
    std::string_view item = trim(data.substr(i, end - i));
    if (!item.empty()) {
      std::string s(item);
      char* stop = nullptr;
      double v = std::strtod(s.c_str(), &stop);
      if (stop == s.c_str() || *stop != '\0' || !std::isfinite(v) || std::fabs(v) >= 2147483648.0) {
        lastError_ = tc::kNotANumber;
        return kArrayRefused;
      }
      parsed.push_back(roundFixed(v));
    }
    i = end + 1;
  }
  size_t slots = std::min<size_t>(static_cast<size_t>(last) + 1, values.size()) - static_cast<size_t>(first);
  size_t count = std::min(slots, parsed.size());
  std::copy(parsed.begin(), parsed.begin() + static_cast<long>(count), values.begin() + first);
  if (written) *written = static_cast<uint32_t>(data.size());
  return dmc::kOk;
}

// ---------------------------------------------------------------------------------------------
// Status.

void SimController::refreshRecord() {
  std::lock_guard guard(mutex_);
  catchUp();
  record_.general = generalStatusByte();
  for (int i = 0; i < kAxisCount; ++i) {
    record_.status[i] = statusWord(i);
    record_.switches[i] = switchWord(i);
    record_.position[i] = static_cast<int32_t>(std::llround(reported(i)));
    double v = axes_[i].velocity * 64.3;
    record_.velocity[i] = static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
  }
}

bool SimController::recordItem(uint16_t item, uint16_t axis, int32_t* value) const {
  if (item == dmc::kItemGeneralStatus) {
    *value = record_.general;
    return true;
  }
  if (axis < 1 || axis > kAxisCount) return false;
  switch (item) {
    case dmc::kItemAxisStatus: *value = record_.status[axis - 1]; return true;
    case dmc::kItemAxisSwitches: *value = record_.switches[axis - 1]; return true;
    case dmc::kItemPosition: *value = record_.position[axis - 1]; return true;
    case dmc::kItemVelocity: *value = record_.velocity[axis - 1]; return true;
    default: return false;
  }
}

bool SimController::forwardLimit(int axis) const {
  const AxisState& a = axes_[axis];
  return a.forcedForward || a.machine >= config_.axisLengthInches[axis] * config_.countsPerInch[axis];
}

bool SimController::reverseLimit(int axis) const {
  const AxisState& a = axes_[axis];
  return a.forcedReverse || a.machine <= 0;
}

bool SimController::homeInput(int axis) const {
  return axes_[axis].machine > config_.homeSwitchInches * config_.countsPerInch[axis];
}

int32_t SimController::statusWord(int axis) const {
  const AxisState& a = axes_[axis];
  int32_t w = 0;
  if (a.mode != AxisMode::Idle) w |= 1 << 15;
  if (a.mode == AxisMode::Position && a.homeStage == 0) w |= 1 << 14;
  if (a.mode == AxisMode::FindEdge) w |= 1 << 12;
  if (a.homeStage > 0) w |= 1 << 11;
  if (a.mode == AxisMode::Vector) w |= 1 << 8;
  if (a.negative) w |= 1 << 7;
  if ((a.mode == AxisMode::Jog && a.speed == a.jg && a.jg != 0) ||
      (a.mode == AxisMode::Position && std::fabs(a.speed) == a.sp && a.sp > 0))
    w |= 1 << 5;
  if (a.mode == AxisMode::Stopping) w |= (1 << 4) | (1 << 3);
  if (a.motorOff) w |= 1;
  return w;
}

int32_t SimController::switchWord(int axis) const {
  int32_t w = 0;
  if (!forwardLimit(axis)) w |= 1 << 3;
  if (!reverseLimit(axis)) w |= 1 << 2;
  if (homeInput(axis)) w |= 1 << 1;
  return w;
}

int32_t SimController::position(int axis) {
  std::lock_guard guard(mutex_);
  catchUp();
  return static_cast<int32_t>(std::llround(reported(axis)));
}

double SimController::machinePosition(int axis) {
  std::lock_guard guard(mutex_);
  catchUp();
  return axes_[axis].machine;
}

double SimController::velocity(int axis) {
  std::lock_guard guard(mutex_);
  catchUp();
  return axes_[axis].velocity;
}

int32_t SimController::axisStatus(int axis) {
  std::lock_guard guard(mutex_);
  catchUp();
  return statusWord(axis);
}

int32_t SimController::axisSwitches(int axis) {
  std::lock_guard guard(mutex_);
  catchUp();
  return switchWord(axis);
}

int32_t SimController::generalStatus() {
  std::lock_guard guard(mutex_);
  catchUp();
  return generalStatusByte();
}

bool SimController::output(int bit) {
  std::lock_guard guard(mutex_);
  catchUp();
  return bit >= 1 && bit <= 8 && (outputs_ >> (bit - 1) & 1);
}

int SimController::freeSegments(int system) {
  std::lock_guard guard(mutex_);
  catchUp();
  return CoordSystem::kCapacity - static_cast<int>(systems_[system].buffer.size());
}

bool SimController::sequenceActive(int system) {
  std::lock_guard guard(mutex_);
  catchUp();
  return systems_[system].active;
}

int SimController::stopCode(int axis) {
  std::lock_guard guard(mutex_);
  catchUp();
  return axes_[axis].stopCode;
}

std::optional<double> SimController::variable(const std::string& name) const {
  auto it = variables_.find(name);
  if (it == variables_.end()) return std::nullopt;
  return it->second;
}

const std::vector<double>* SimController::array(const std::string& name) const {
  auto it = arrays_.find(name);
  return it == arrays_.end() ? nullptr : &it->second;
}

void SimController::injectServoFault(int axis, Clock::Duration at) {
  std::lock_guard guard(mutex_);
  catchUp();
  axes_[axis].servoFaultAtUs = at.count();
}

void SimController::rejectPattern(std::string pattern) {
  std::lock_guard guard(mutex_);
  rejectPattern_ = std::move(pattern);
}

void SimController::forceLimit(int axis, bool forward, bool active) {
  std::lock_guard guard(mutex_);
  catchUp();
  (forward ? axes_[axis].forcedForward : axes_[axis].forcedReverse) = active;
}

// ---------------------------------------------------------------------------------------------
// Motion, one servo sample at a time.

bool SimController::anythingToDo() const {
  for (const AxisState& a : axes_)
    if (a.mode != AxisMode::Idle || a.velocity != 0 || a.servoFaultAtUs >= 0) return true;
  for (const CoordSystem& cs : systems_)
    if (cs.active) return true;
  return anyProgramRunning();
}

void SimController::catchUp() {
  const int64_t now = clock_->now().count();
  const int64_t period = config_.servoPeriodUs;
  while (timeUs_ + period <= now) {
    if (!anythingToDo()) {
      // Nothing moves and nothing waits on time: jump.
      timeUs_ += (now - timeUs_) / period * period;
      break;
    }
    step();
  }
}

void SimController::step() {
  const double dt = static_cast<double>(config_.servoPeriodUs) * 1e-6;
  timeUs_ += config_.servoPeriodUs;
  std::array<double, kAxisCount> before{};
  for (int i = 0; i < kAxisCount; ++i) {
    before[i] = reported(i);
    AxisState& a = axes_[i];
    if (a.servoFaultAtUs >= 0 && timeUs_ >= a.servoFaultAtUs) {
      a.servoFaultAtUs = -1;
      a.motorOff = true;
      if (a.mode == AxisMode::Vector) {
        for (int sys = 0; sys < 2; ++sys) {
          CoordSystem& cs = systems_[sys];
          if (cs.active && (cs.runA == i || cs.runB == i)) {
            cs.buffer.clear();
            cs.totalLength = 0;
            cs.ended = false;
            finishSystem(sys, 8);
          }
        }
      }
      a.mode = AxisMode::Idle;
      a.speed = 0;
      a.velocity = 0;
      a.homeStage = 0;
      a.stopCode = 8;
    }
  }
  for (int sys = 0; sys < 2; ++sys)
    if (systems_[sys].active) stepSystem(sys, dt);
  for (int i = 0; i < kAxisCount; ++i)
    if (axes_[i].mode != AxisMode::Idle && axes_[i].mode != AxisMode::Vector) stepAxis(i, dt);
  for (int i = 0; i < kAxisCount; ++i) {
    AxisState& a = axes_[i];
    a.velocity = (reported(i) - before[i]) / dt;
    if (a.velocity != 0) a.negative = a.velocity < 0;
    if (a.mode == AxisMode::Idle) a.velocity = 0;  // came to rest within this sample
    // A limit switch in the direction of travel stops the axis with its deceleration.
    bool fwd = a.velocity > 0 && forwardLimit(i);
    bool rev = a.velocity < 0 && reverseLimit(i);
    if (!fwd && !rev) continue;
    int stopCode = fwd ? 2 : 3;
    if (a.mode == AxisMode::Vector) {
      for (int sys = 0; sys < 2; ++sys) {
        CoordSystem& cs = systems_[sys];
        if (cs.active && (cs.runA == i || cs.runB == i) && !cs.stopping) {
          cs.stopping = true;
          cs.stopDiscard = cs.buffer.size();
          cs.stopCodeAfter = stopCode;
          cs.ended = false;
        }
      }
    } else if (a.mode != AxisMode::Stopping && a.mode != AxisMode::Idle) {
      a.homeStage = 0;
      startStop(i, stopCode);
    }
  }
  stepPrograms();
  afterStep();
}

void SimController::startStop(int axis, int stopCode) {
  AxisState& a = axes_[axis];
  if (a.mode == AxisMode::Idle) return;
  a.mode = AxisMode::Stopping;
  a.pendingStopCode = stopCode;
}

void SimController::stepAxis(int axis, double dt) {
  AxisState& a = axes_[axis];
  switch (a.mode) {
    case AxisMode::Position: {
      const double remaining = (a.target - reported(axis)) * a.direction;
      double u = std::max(0.0, a.speed * a.direction);
      double uNew = u < a.sp ? std::min(u + a.ac * dt, a.sp) : std::max(a.sp, u - a.dc * dt);
      const double brake = brakeSpeed(u, std::max(remaining, 0.0), a.dc, dt);
      if (uNew > brake) uNew = brake;
      const double ds = 0.5 * (u + uNew) * dt;
      if (remaining <= 0 || uNew <= 0 || ds >= remaining || remaining - ds < 1e-6) {
        setReported(axis, a.target);
        a.speed = 0;
        a.mode = AxisMode::Idle;
        if (a.homeStage == 3) {
          // Homing ends at the edge, which becomes position 0.
          a.shift = -a.machine;
          a.homeStage = 0;
          a.stopCode = 10;
        } else {
          a.stopCode = 1;
        }
      } else {
        setReported(axis, reported(axis) + a.direction * ds);
        a.speed = a.direction * uNew;
      }
      return;
    }
    case AxisMode::Jog:
    case AxisMode::FindEdge:
    case AxisMode::Home: {
      const double target = a.mode == AxisMode::Jog ? a.jg : a.direction * a.sp;
      const double v = a.speed;
      const bool speedingUp = std::fabs(target) > std::fabs(v) && (v == 0 || (v > 0) == (target > 0));
      const double vNew = approach(v, target, (speedingUp ? a.ac : a.dc) * dt);
      setReported(axis, reported(axis) + 0.5 * (v + vNew) * dt);
      a.speed = vNew;
      if (a.mode != AxisMode::Jog && homeInput(axis) != a.homeInitial) {
        if (a.mode == AxisMode::Home) {
          a.homeEdge = reported(axis);
          a.homeStage = 2;
          startStop(axis, 10);
        } else {
          startStop(axis, 9);
        }
      }
      return;
    }
    case AxisMode::Stopping: {
      const double v = a.speed;
      const double vNew = approach(v, 0.0, a.dc * dt);
      setReported(axis, reported(axis) + 0.5 * (v + vNew) * dt);
      a.speed = vNew;
      if (vNew == 0) {
        if (a.homeStage == 2) {
          // Return to the edge at a quarter of the search speed.
          a.mode = AxisMode::Position;
          a.homeStage = 3;
          a.target = a.homeEdge;
          a.direction = a.homeEdge < reported(axis) ? -1 : 1;
        } else {
          a.mode = AxisMode::Idle;
          a.stopCode = a.pendingStopCode;
        }
      }
      return;
    }
    default:
      return;
  }
}

namespace {
void pointOn(const Segment& seg, double s, double* x, double* y) {
  if (seg.length <= 0) {
    *x = seg.x1;
    *y = seg.y1;
    return;
  }
  double f = std::clamp(s / seg.length, 0.0, 1.0);
  if (seg.arc) {
    double angle = seg.a0 + seg.da * f;
    *x = seg.cx + seg.r * std::cos(angle);
    *y = seg.cy + seg.r * std::sin(angle);
  } else {
    *x = seg.x0 + (seg.x1 - seg.x0) * f;
    *y = seg.y0 + (seg.y1 - seg.y0) * f;
  }
}
}  // namespace

void SimController::frameTo(int system, double x, double y) {
  CoordSystem& cs = systems_[system];
  setReported(cs.runA, cs.originA + x * cs.scaleA);
  setReported(cs.runB, cs.originB + y * cs.scaleB);
}

void SimController::stepSystem(int system, double dt) {
  CoordSystem& cs = systems_[system];
  const double remaining = std::max(0.0, cs.totalLength - cs.s);
  const double segmentSpeed = cs.buffer.empty() ? 0.0 : cs.buffer.front().speed;
  const double vmax = cs.stopping ? 0.0 : segmentSpeed > 0 ? segmentSpeed : cs.vs;
  const double v = cs.v;
  double vNew = v < vmax ? std::min(v + cs.va * dt, vmax) : std::max(vmax, v - cs.vd * dt);
  const double brake = brakeSpeed(v, remaining, cs.vd, dt);
  if (vNew > brake) vNew = brake;
  double ds = 0.5 * (v + vNew) * dt;
  if (ds >= remaining || remaining - ds < 1e-6 || (vNew <= 0 && !cs.stopping)) {
    ds = remaining;
    vNew = 0;
  }
  cs.s += ds;
  cs.travelled += ds;
  cs.v = vNew;
  // Finished segments leave the buffer (LM rises as they do).
  bool popped = false;
  while (!cs.buffer.empty()) {
    const Segment& front = cs.buffer.front();
    const bool arrived = vNew == 0 && cs.buffer.size() == 1 && cs.s >= front.length - 1e-6;
    const bool done = arrived || cs.s > front.length || (cs.s >= front.length && cs.buffer.size() > 1);
    if (!done) break;
    cs.s = std::max(0.0, cs.s - front.length);
    cs.lastX = front.x1;
    cs.lastY = front.y1;
    if (cs.stopDiscard > 0) --cs.stopDiscard;
    cs.buffer.pop_front();
    ++cs.segmentsDone;
    popped = true;
  }
  if (popped) {
    // Summed afresh so that rounding never leaves a sliver of path that cannot be run.
    cs.totalLength = 0;
    for (const Segment& seg : cs.buffer) cs.totalLength += seg.length;
  }
  if (cs.buffer.empty()) {
    cs.totalLength = 0;
    cs.s = 0;
  }
  double x = cs.lastX, y = cs.lastY;
  if (!cs.buffer.empty()) pointOn(cs.buffer.front(), cs.s, &x, &y);
  frameTo(system, x, y);

  if (cs.stopping && cs.v == 0) {
    size_t drop = std::min(cs.stopDiscard, cs.buffer.size());
    for (size_t k = 0; k < drop; ++k) {
      cs.totalLength -= cs.buffer.front().length;
      cs.buffer.pop_front();
    }
    if (cs.buffer.empty()) cs.totalLength = 0;
    cs.s = 0;
    cs.stopping = false;
    finishSystem(system, cs.stopCodeAfter);
  } else if (cs.buffer.empty() && cs.v == 0 && cs.ended) {
    cs.ended = false;
    finishSystem(system, 101);
  }
}

void SimController::finishSystem(int system, int stopCode) {
  CoordSystem& cs = systems_[system];
  cs.active = false;
  cs.stopping = false;
  cs.v = 0;
  cs.s = 0;
  for (int axis : {cs.runA, cs.runB}) {
    AxisState& a = axes_[axis];
    if (a.mode == AxisMode::Vector) {
      a.mode = AxisMode::Idle;
      a.speed = 0;
      if (stopCode == 7 || stopCode == 8) a.velocity = 0;
      a.stopCode = stopCode;
    }
  }
  if (cs.buffer.empty()) {
    cs.totalLength = 0;
    cs.endX = cs.endY = cs.lastX = cs.lastY = 0;
  }
}

}  // namespace vorn::sim
