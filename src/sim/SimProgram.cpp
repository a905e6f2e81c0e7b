// The controller's program side: XQ, HX and LS, and the statements only a program may use.
#include <string>

#include "sim/SimController.h"
#include "sim/SimErrors.h"

namespace vorn::sim {

namespace {
[[noreturn]] void fail(int tcCode) { throw CommandError{tcCode}; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}
}  // namespace

void SimController::programCommand(int code, std::string_view args, std::string& out) {
  std::string_view a = trimmed(args);
  if (code == (('X' << 8) | 'Q')) {
    std::string_view label = a;
    int thread = 0;
    size_t comma = a.find(',');
    if (comma != std::string_view::npos) {
      label = trimmed(a.substr(0, comma));
      double n = evaluate(trimmed(a.substr(comma + 1)));
      if (n != static_cast<int>(n) || n < 0 || n > 7) fail(tc::kOutOfRange);
      thread = static_cast<int>(n);
    }
    if (program_.empty()) fail(tc::kUndefinedLabel);
    if (!label.empty()) {
      if (label.front() != '#') fail(tc::kBadLabel);
      if (!labels_.count(std::string(label.substr(1)))) fail(tc::kUndefinedLabel);
    }
    (void)thread;
    return;
  }
  if (code == (('H' << 8) | 'X')) {
    if (!a.empty()) {
      double n = evaluate(a);
      if (n != static_cast<int>(n) || n < 0 || n > 7) fail(tc::kOutOfRange);
    }
    return;
  }
  // LS: the program with line numbers.
  for (size_t i = 0; i < program_.size(); ++i) {
    out += std::to_string(i) + " " + program_[i] + "\r\n";
  }
}

void SimController::programOnlyCommand(int, std::string_view, std::string&) {
  fail(tc::kOnlyInProgram);
}

void SimController::haltPrograms() {}
bool SimController::threadRunning(int) const { return false; }
bool SimController::anyProgramRunning() const { return false; }
void SimController::programChanged() {}
void SimController::stepPrograms() {}
void SimController::afterStep() {}
int32_t SimController::generalStatusByte() const { return anyProgramRunning() ? 0x80 : 0; }

}  // namespace vorn::sim
