#include "gcode/ProgramCheck.h"

#include <algorithm>
#include <cmath>

#include "core/Format.h"
#include "core/Units.h"

namespace vorn::gcode {

namespace {

// The interpreter's panel, kept apart: a check changes nothing the operator sees, but follows
// the program's own unit switches.
class CheckHost final : public InterpreterHost {
 public:
  CheckHost(const InterpreterInputs& inputs, int metric) : inputs_(inputs), metric_(metric) {}
  InterpreterInputs interpreterInputs() const override { return inputs_; }
  int metricUnits() const override { return metric_; }
  void setUnits(int metric) override { metric_ = metric; }
  void setXYVelocitySlide(double) override {}
  void setLaserPowerKnob(double) override {}
  void setZRange(float) override {}

 private:
  InterpreterInputs inputs_;
  int metric_;
};

constexpr double kDegreesToRadians = 3.14159265358979323846 / 180.0;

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

std::string ProgramCheck::summary() const {
  if (issues.empty()) return {};
  std::string text = vorn::format("line %d: %s", issues.front().fileLine,
                                  issues.front().reason.c_str());
  if (issueCount > 1) text += vorn::format(" (and %zu more)", issueCount - 1);
  return text;
}

double ProgramCheck::percentDoneBefore(size_t line) const {
  if (motionBefore.empty() || totalMotion <= 0) return 0;
  line = std::min(line, motionBefore.size() - 1);
  return std::min(100.0, motionBefore[line] / totalMotion * 100.0);
}

ProgramCheck checkProgram(const GcodeProgram& program, const InterpreterInputs& inputs,
                          const PathOffsets& offsets, int metricUnits,
                          const TravelLimits& travel) {
  ProgramCheck check;
  CheckHost host(inputs, metricUnits);
  GcodeInterpreter scan(host);
  scan.offsets() = offsets;
  GcodeWords words, previous;
  GcodeModal modal;
  const size_t lines = program.size();
  check.motionBefore.reserve(lines + 1);
  double motion = 0;
  std::string problem;

  auto issue = [&](const char* line, std::string reason) {
    if (check.issues.size() < ProgramCheck::kIssuesKept) {
      check.issues.push_back({listLineNumber(line), std::move(reason)});
    }
    ++check.issueCount;
  };
  auto beyond = [&](char axis, double value, double limit) {
    return limit > 0 && std::fabs(scan.toInches(value)) > limit
               ? vorn::format("%c%g lies beyond the %g in travel of the %c axis", axis, value,
                              inchesToDisplay(limit, host.metricUnits()), axis == 'Y' && inputs.latheMode ? 'A' : axis)
               : std::string();
  };

  for (size_t index = 0; index < lines; ++index) {
    check.motionBefore.push_back(static_cast<float>(motion));
    const char* line = program.line(index);
    problem.clear();
    if (!scan.parseLine(line, words, modal, true, &problem)) {
      issue(line, problem);
      continue;
    }
    std::string far = beyond('X', words.x, travel.x);
    if (far.empty()) far = beyond('Y', words.y, travel.y);
    if (far.empty()) far = beyond('Z', words.z, travel.z);
    if (!far.empty()) {
      issue(line, far);
      previous = words;
      continue;
    }
    const double dx = scan.toInches(words.x) - scan.toInches(previous.x);
    const double dy = scan.toInches(words.y) - scan.toInches(previous.y);
    switch (modal.motionMode) {
      case MotionMode::Rapid:
      case MotionMode::Feed:
        motion += std::hypot(dx, dy);
        break;
      case MotionMode::ArcClockwise:
      case MotionMode::ArcCounterClockwise: {
        const ArcPath arc =
            scan.arcPath(words, previous, modal.motionMode == MotionMode::ArcCounterClockwise);
        if (arc.defined) {
          motion += scan.toInches(arc.radius) * std::fabs(arc.travelDegrees) * kDegreesToRadians;
        }
        break;
      }
      case MotionMode::ProgramMark:
        break;
    }
    previous = words;
  }
  check.motionBefore.push_back(static_cast<float>(motion));
  check.totalMotion = motion;
  check.metricAtEnd = host.metricUnits();
  return check;
}

}  // namespace vorn::gcode
