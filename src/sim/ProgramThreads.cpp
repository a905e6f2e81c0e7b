// The program side: threads running the downloaded program (XQ, HX, labels, JP, JS, EN,
// IF/ELSE/ENDIF, trippoints), and the commands that only a program may use.
#include "sim/ProgramThreads.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "sim/AxisMotion.h"
#include "sim/CommandReader.h"
#include "sim/CommandText.h"
#include "sim/ControllerNumbers.h"
#include "sim/CoordinatedMotion.h"
#include "sim/DigitalIo.h"
#include "sim/ExpressionEvaluator.h"
#include "sim/SimErrors.h"
#include "sim/VariableStore.h"

namespace vorn::sim {

namespace {

constexpr size_t kMaxProgramLines = 1000;
constexpr size_t kMaxLineLength = 80;
constexpr size_t kMaxLabels = 254;

bool isComment(std::string_view s) {
  return !s.empty() && (s.front() == '\'' || startsWord(s, "NO") || startsWord(s, "REM"));
}

// A program line split into statements at ";" outside quotes; a comment takes the rest.
std::vector<std::string> splitStatements(const std::string& line) {
  std::vector<std::string> out;
  size_t start = 0;
  bool quoted = false;
  for (size_t i = 0; i <= line.size(); ++i) {
    if (i < line.size() && line[i] == '"') quoted = !quoted;
    if (i < line.size() && (quoted || line[i] != ';')) {
      if (!quoted && i == start) {
        std::string_view rest = trimmed(std::string_view(line).substr(start));
        if (isComment(rest)) {
          out.emplace_back(rest);
          return out;
        }
      }
      continue;
    }
    std::string_view piece = trimmed(std::string_view(line).substr(start, i - start));
    if (isComment(piece)) {
      out.emplace_back(trimmed(std::string_view(line).substr(start)));
      return out;
    }
    if (!piece.empty()) out.emplace_back(piece);
    start = i + 1;
  }
  return out;
}

}  // namespace

int ProgramThreads::load(std::string_view text) {
  if (anyRunning()) return 17;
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
  while (!lines.empty() && trimmed(lines.back()).empty()) lines.pop_back();
  if (lines.size() > kMaxProgramLines) return tc::kDownloadLine;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.size() > kMaxLineLength) return tc::kDownloadLine;
    for (char ch : line)
      if (!(ch == '\t' || (ch >= 0x20 && ch < 0x7F))) return tc::kDownloadLine;
    std::string_view t = trimmed(line);
    if (!t.empty() && t.front() == '#') {
      size_t n = 1;
      while (n < t.size() && isAlnum(t[n])) ++n;
      std::string name(t.substr(1, n - 1));
      if (name.empty() || name.size() > 8 || !isLetter(name.front())) return tc::kDuplicateLabel;
      if (labels.count(name)) return tc::kDuplicateLabel;
      if (labels.size() >= kMaxLabels) return tc::kTooManyLabels;
      labels[name] = static_cast<int>(i);
    }
  }
  program_ = std::move(lines);
  labels_ = std::move(labels);
  std::vector<std::vector<std::string>> split;
  split.reserve(program_.size());
  for (const std::string& line : program_) split.push_back(splitStatements(line));
  statements_ = CompileProgram(split, labels_, &isComment);
  for (ProgramThread& th : threads_) th = ProgramThread{};
  return 0;
}

std::vector<std::string> ProgramThreads::takeMessages() {
  std::vector<std::string> out;
  out.swap(messages_);
  return out;
}

// Bit 7: a program thread is busy. The thread started at #AUTO counts while it works through
// its set-up, but not while it waits (WT, AM, a trippoint), which is all an idle loop does; so
// the host can wait both for the start-up set-up and for a routine it started.
int32_t ProgramThreads::generalStatusByte() const {
  for (const ProgramThread& t : threads_) {
    if (t.running && (!t.fromAuto || t.wait == ProgramThread::Wait::None)) return 0x80;
  }
  return 0;
}

void ProgramThreads::haltAll() {
  for (ProgramThread& th : threads_) {
    th.running = false;
    th.wait = ProgramThread::Wait::None;
  }
}

void ProgramThreads::startThread(int thread, int line, bool fromAuto) {
  ProgramThread& th = threads_[thread];
  th = ProgramThread{};
  th.running = true;
  th.fromAuto = fromAuto;
  th.line = line;
}

void ProgramThreads::command(int c, std::string_view args, std::string& out) {
  std::string_view a = trimmed(args);
  if (c == code('X', 'Q')) {
    std::string_view label = a;
    int thread = 0;
    size_t comma = a.find(',');
    if (comma != std::string_view::npos) {
      label = trimmed(a.substr(0, comma));
      double n = in_.eval.evaluate(trimmed(a.substr(comma + 1)));
      if (n != std::trunc(n) || n < 0 || n > 7) fail(tc::kOutOfRange);
      thread = static_cast<int>(n);
    }
    if (program_.empty()) fail(tc::kUndefinedLabel);
    int line = 0;
    bool fromAuto = false;
    if (!label.empty()) {
      std::string_view name = labelOf(label, nullptr);
      auto it = labels_.find(std::string(name));
      if (it == labels_.end()) fail(tc::kUndefinedLabel);
      line = it->second;
      fromAuto = name == "AUTO";
    }
    // XQ on a busy thread starts it afresh at the new label.
    startThread(thread, line, fromAuto);
    return;
  }
  if (c == code('H', 'X')) {
    if (a.empty()) {
      haltAll();
      return;
    }
    double n = in_.eval.evaluate(a);
    if (n != std::trunc(n) || n < 0 || n > 7) fail(tc::kOutOfRange);
    threads_[static_cast<size_t>(n)].running = false;
    return;
  }
  // LS: the program with its line numbers.
  for (size_t i = 0; i < program_.size(); ++i) out += std::to_string(i) + " " + program_[i] + "\r\n";
}

void ProgramThreads::jump(ProgramThread& th, std::string_view label) {
  auto it = labels_.find(std::string(label));
  if (it == labels_.end()) fail(tc::kUndefinedLabel);
  th.line = it->second;
  th.statement = 0;
}

// Moves past the IF's false branch: to the statement after the matching ELSE (toElse) or
// ENDIF.
void ProgramThreads::skipConditional(ProgramThread& th, bool toElse) {
  int depth = 0;
  while (th.line < static_cast<int>(statements_.size())) {
    const auto& line = statements_[th.line];
    while (th.statement < line.size()) {
      const ProgramStatement& s = line[th.statement++];
      if (s.opensIf) {
        ++depth;
      } else if (s.closesIf) {
        if (depth == 0) return;
        --depth;
      } else if (toElse && depth == 0 && s.isElse) {
        return;
      }
    }
    ++th.line;
    th.statement = 0;
  }
  fail(tc::kIfWithoutEndif);
}

void ProgramThreads::runStatement(ProgramThread& th, ProgramStatement& st, std::string& out) {
  using Kind = ProgramStatement::Kind;
  switch (st.kind) {
    case Kind::Comment:
    case Kind::Label:
    case Kind::Endif:
      return;
    case Kind::Text:
      in_.reader.execute(st.text, out);
      return;
    case Kind::Jump:
    case Kind::Call:
      if (st.conditional && in_.eval.evaluate(st.condition) == 0) return;
      if (st.kind == Kind::Call) {
        if (th.stack.size() >= 16) fail(tc::kSubroutineDepth);
        th.stack.emplace_back(th.line, th.statement);
      }
      if (st.target < 0) fail(tc::kUndefinedLabel);
      th.line = st.target;
      th.statement = 0;
      return;
    case Kind::If:
      if (in_.eval.evaluate(st.condition) == 0) skipConditional(th, true);
      return;
    case Kind::Else:
      skipConditional(th, false);  // the true branch ran: go past ENDIF
      return;
    case Kind::End:
      th.returnFromRoutine();
      return;
    case Kind::Assign: {
      double index = 0;
      if (st.indexed) index = in_.eval.evaluate(st.index);
      const double value = roundFixedQuick(in_.eval.evaluate(st.value));
      if (!(std::fabs(value) < 2147483648.0)) fail(tc::kOutOfRange);
      if (!st.indexed) {
        if (!st.slot) st.slot = &in_.variables.lvalue(st.name, std::nullopt, true);
        *st.slot = value;
        return;
      }
      std::vector<double>& values = in_.variables.arrayFor(st.name, st.array, st.arrayGeneration);
      if (!(index >= 0 && index < static_cast<double>(values.size()))) fail(tc::kArrayIndex);
      values[static_cast<size_t>(index)] = value;
      return;
    }
    case Kind::OutputBit:
      in_.reader.setOutputBit(st.setsBit, in_.eval.evaluate(st.value));
      return;
  }
}

namespace {

// Statements that change nothing but where the thread is: running them again from the same
// place within one servo sample takes the same way.
bool movesOnly(ProgramStatement::Kind kind) {
  using Kind = ProgramStatement::Kind;
  return kind == Kind::Comment || kind == Kind::Label || kind == Kind::Jump || kind == Kind::If ||
         kind == Kind::Else || kind == Kind::Endif;
}

}  // namespace

void ProgramThreads::step() {
  const int budget = std::max(1, in_.config.statementsPerSample);
  // Places the thread passed within this sample since it last changed anything. Coming back to
  // one of them means it loops, and every further round of the loop within the sample would take
  // the same way again: those rounds are skipped, only the part of a round the budget leaves at
  // the end is run. Every such loop goes back with a jump, so only the places jumps lead to
  // (and the first of the sample) are looked at.
  struct Place {
    int line;
    size_t statement;
    int n;
  };
  constexpr int kPlaces = 64;
  Place places[kPlaces];
  std::string out;
  for (size_t t = 0; t < threads_.size(); ++t) {
    ProgramThread& th = threads_[t];
    if (!th.running) continue;
    int placeCount = 0;
    bool looped = false;
    bool afterJump = true;
    for (int n = 0; n < budget && th.running; ++n) {
      if (th.wait != ProgramThread::Wait::None && blocked(th)) break;
      if (!looped && afterJump) {
        afterJump = false;
        for (int k = 0; k < placeCount; ++k) {
          if (places[k].line == th.line && places[k].statement == th.statement) {
            const int round = n - places[k].n;
            n += (budget - n) / round * round;
            looped = true;
            break;
          }
        }
        if (n >= budget) break;
        if (!looped) {
          if (placeCount < kPlaces) places[placeCount++] = {th.line, th.statement, n};
          else looped = true;  // no room to look further this sample
        }
      }
      if (th.line >= static_cast<int>(statements_.size())) {
        th.running = false;  // ran past the last line
        break;
      }
      auto& line = statements_[th.line];
      if (th.statement >= line.size()) {
        ++th.line;
        th.statement = 0;
        continue;
      }
      const int lineNumber = th.line;
      ProgramStatement& statement = line[th.statement++];
      // Comments and labels do nothing but take their turn.
      if (statement.kind == ProgramStatement::Kind::Comment ||
          statement.kind == ProgramStatement::Kind::Label) {
        continue;
      }
      const bool pure = movesOnly(statement.kind);
      afterJump = statement.kind == ProgramStatement::Kind::Jump;
      current_ = &th;
      try {
        out.clear();
        runStatement(th, statement, out);
        if (!out.empty()) {
          if (messages_.size() >= 10000) messages_.erase(messages_.begin(), messages_.begin() + 5000);
          messages_.push_back(out);
        }
      } catch (const CommandError& error) {
        // A program error stops its thread; TC tells the code, _ED the line.
        in_.lastError = error.code;
        errorLine_ = lineNumber;
        th.running = false;
        th.wait = ProgramThread::Wait::None;
      }
      current_ = nullptr;
      if (!pure) placeCount = 0;
    }
  }
}

}  // namespace vorn::sim
