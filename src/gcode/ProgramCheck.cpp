#include "gcode/ProgramCheck.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/Angles.h"
#include "core/Format.h"
#include "core/Units.h"

namespace vorn::gcode {

namespace {

// The interpreter's panel, kept apart: a check changes nothing the operator sees, but follows
// the program's own unit switches.
class CheckHost final : public InterpreterHost {
 public:
  CheckHost(const InterpreterInputs& inputs, Units units) : inputs_(inputs), units_(units) {}
  InterpreterInputs interpreterInputs() const override { return inputs_; }
  Units units() const override { return units_; }
  void setUnits(Units units) override { units_ = units; }
  // A feed the runner would apply: the line that gave it is checked against the speeds.
  void setXYVelocitySlide(double v) override {
    feedApplied = true;
    feed = v;
  }
  void setLaserPowerKnob(double) override {}
  void setZRange(float) override {}

  bool feedApplied = false;
  double feed = 0;  // in/s

 private:
  InterpreterInputs inputs_;
  Units units_;
};

}  // namespace

int listLineNumber(const char* listLine) {
  const char* p = listLine;
  while (*p == ' ') ++p;
  int number = 0;
  bool digits = false;
  while (*p >= '0' && *p <= '9') {
    if (number < 100000000) number = number * 10 + (*p - '0');
    ++p;
    digits = true;
  }
  return digits && *p == ':' ? number : 0;
}

std::string slowCutProblem(double speed, double cuttingMaximum) {
  const double slowest = slowestCutSpeed(cuttingMaximum);
  if (!(cuttingMaximum > 0) || speed >= slowest * (1 - 1e-9)) return {};
  return vorn::format("the XY velocity %g in/s is below the machine's slowest cut, %g in/s", speed,
                      slowest);
}

std::string ProgramCheck::summary() const {
  if (issues.empty()) return {};
  // An issue of the whole program (an empty one) has no line.
  std::string text = issues.front().fileLine > 0
                         ? vorn::format("line %d: %s", issues.front().fileLine,
                                        issues.front().reason.c_str())
                         : issues.front().reason;
  if (issueCount > 1) text += vorn::format(" (and %zu more)", issueCount - 1);
  return text;
}

double ProgramCheck::percentDoneBefore(size_t line) const {
  if (motionBefore.empty() || totalMotion <= 0) return 0;
  line = std::min(line, motionBefore.size() - 1);
  return std::min(100.0, motionBefore[line] / totalMotion * 100.0);
}

struct ProgramChecker::Scan {
  Scan(const InterpreterInputs& in, const PathOffsets& offsets, Units units,
       const TravelLimits& limits, bool keepTable, size_t listLines)
      : inputs(in), travel(limits), keepMotionTable(keepTable), host(in, units),
        interpreter(host) {
    interpreter.offsets() = offsets;
    if (keepMotionTable) check.motionBefore.reserve(listLines + 1);
  }

  void issue(const char* line, std::string reason) {
    if (check.issues.size() < ProgramCheck::kIssuesKept) {
      check.issues.push_back({listLineNumber(line), std::move(reason)});
    }
    ++check.issueCount;
  }

  std::string beyond(char axis, double value, double limit) const {
    return limit > 0 && std::fabs(interpreter.toInches(value)) > limit
               ? vorn::format("%c%g lies beyond the %g in travel of the %c axis", axis, value,
                              inchesToDisplay(limit, host.units()),
                              axis == 'Y' && inputs.latheMode ? 'A' : axis)
               : std::string();
  }

  // An applied F slower than the machine's slowest cut: with the laser on it would burn
  // through or take hours. A faster one is held to the cutting maximum, as every speed is (the
  // usual speeds of other tools' programs exceed a small machine's maximum). A little rounding
  // in the unit conversions does not count.
  std::string feedOutside(double perSecond) const {
    const double slowest = travel.slowestCut;
    if (!(travel.fastestCut > 0)) return {};
    if (std::isfinite(perSecond) && perSecond >= slowest * (1 - 1e-9)) return {};
    return vorn::format("F sets a cutting speed of %g in/s, below the machine's slowest cut, %g in/s",
                        perSecond, slowest);
  }

  void add(const char* line, bool understood, const std::string& problem,
           const GcodeWords& words, const GcodeModal& modal) {
    const bool fed = host.feedApplied;
    host.feedApplied = false;
    if (keepMotionTable) check.motionBefore.push_back(static_cast<float>(motion));
    const char* text = std::strchr(line, ':');
    text = text ? text + 1 : line;
    while (*text == ' ' || *text == '\t' || *text == '\v' || *text == '\f') ++text;
    if (*text) ++linesWithText;
    if (words.lettersOnLine & ((1 << ('F' - 'A')) | (1 << ('P' - 'A')))) {
      if (!check.firstF && (words.lettersOnLine & (1 << ('F' - 'A')))) check.firstF = listLineNumber(line);
      if (!check.firstP && (words.lettersOnLine & (1 << ('P' - 'A'))) &&
          words.action != LineAction::Dwell) {
        check.firstP = listLineNumber(line);
      }
    }
    // The M code stays in the record until the runner takes it: its first appearance is the
    // line that gives it.
    if (!check.firstM04 && modal.mCode == MCode::M04) check.firstM04 = listLineNumber(line);
    if (!check.firstM05 && modal.mCode == MCode::M05) check.firstM05 = listLineNumber(line);
    if (!understood) {
      issue(line, problem);
      return;
    }
    // Only the line that writes a coordinate is at fault for it: the lines after it carry
    // the same words without giving them.
    std::string far;
    if (words.axesOnLine & 1) far = beyond('X', words.x, travel.x);
    if (far.empty() && (words.axesOnLine & 2)) far = beyond('Y', words.y, travel.y);
    if (far.empty() && (words.axesOnLine & 4)) far = beyond('Z', words.z, travel.z);
    if (far.empty() && fed) far = feedOutside(host.feed);
    if (!far.empty()) {
      issue(line, far);
      previous = words;
      return;
    }
    const Units units = host.units();
    const double dx = displayToInches(words.x, units) - displayToInches(previous.x, units);
    const double dy = displayToInches(words.y, units) - displayToInches(previous.y, units);
    switch (modal.motionMode) {
      case MotionMode::Rapid:
      case MotionMode::Feed:
        motion += std::hypot(dx, dy);
        break;
      case MotionMode::ArcClockwise:
      case MotionMode::ArcCounterClockwise: {
        const ArcPath arc = interpreter.arcPath(
            words, previous, modal.motionMode == MotionMode::ArcCounterClockwise);
        if (arc.defined) {
          motion += displayToInches(arc.radius, units) * std::fabs(arc.travelDegrees) *
                    kRadiansPerDegree;
        }
        break;
      }
      case MotionMode::ProgramMark:
        break;
    }
    previous = words;
  }

  ProgramCheck finish() {
    if (keepMotionTable) check.motionBefore.push_back(static_cast<float>(motion));
    // The list's own end line ("M0") is the only line with text: the file holds nothing.
    if (linesWithText <= 1) {
      check.issues.insert(check.issues.begin(), {0, "the program is empty"});
      ++check.issueCount;
    }
    check.totalMotion = motion;
    check.unitsAtEnd = host.units();
    return std::move(check);
  }

  const InterpreterInputs inputs;
  const TravelLimits travel;
  const bool keepMotionTable;
  CheckHost host;
  GcodeInterpreter interpreter;
  ProgramCheck check;
  GcodeWords previous;
  double motion = 0;
  size_t linesWithText = 0;
};

ProgramChecker::ProgramChecker(const InterpreterInputs& inputs, const PathOffsets& offsets,
                               Units units, const TravelLimits& travel,
                               bool keepMotionTable, size_t listLines)
    : scan_(std::make_unique<Scan>(inputs, offsets, units, travel, keepMotionTable,
                                   listLines)) {}

ProgramChecker::~ProgramChecker() = default;

GcodeInterpreter& ProgramChecker::interpreter() { return scan_->interpreter; }

void ProgramChecker::add(const char* line, bool understood, const std::string& problem,
                         const GcodeWords& words, const GcodeModal& modal) {
  scan_->add(line, understood, problem, words, modal);
}

ProgramCheck ProgramChecker::finish() { return scan_->finish(); }

ProgramCheck checkProgram(const GcodeProgram& program, const InterpreterInputs& inputs,
                          const PathOffsets& offsets, Units units,
                          const TravelLimits& travel) {
  const size_t lines = program.size();
  ProgramChecker checker(inputs, offsets, units, travel, true, lines);
  GcodeInterpreter& scan = checker.interpreter();
  GcodeWords words;
  GcodeModal modal;
  std::string problem;
  for (size_t index = 0; index < lines; ++index) {
    const char* line = program.line(index);
    problem.clear();
    const bool understood = scan.parseLine(line, words, modal, true, &problem);
    checker.add(line, understood, problem, words, modal);
  }
  return checker.finish();
}

}  // namespace vorn::gcode
