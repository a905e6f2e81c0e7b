#include "workbench/RunTimeLeft.h"

#include <algorithm>

namespace vorn {

namespace {
bool lineBefore(int line, const std::pair<int, int64_t>& point) { return line < point.first; }
}  // namespace

void EstimateTimeline::reached(int line, int64_t ms) {
  if (!points_.empty() && line <= points_.back().first) return;
  points_.emplace_back(line, ms);
}

int64_t EstimateTimeline::msAt(int line) const {
  auto after = std::upper_bound(points_.begin(), points_.end(), line, lineBefore);
  return after == points_.begin() ? 0 : std::prev(after)->second;
}

int64_t EstimateTimeline::msAfter(int line, int64_t end) const {
  auto after = std::upper_bound(points_.begin(), points_.end(), line, lineBefore);
  return after == points_.end() ? end : after->second;
}

void RunTimeLeft::setEstimate(int64_t totalMs, EstimateTimeline timeline) {
  known_ = true;
  totalMs_ = totalMs;
  timeline_ = std::move(timeline);
  line_ = -1;
}

void RunTimeLeft::clearEstimate() {
  known_ = false;
  totalMs_ = 0;
  timeline_ = {};
  line_ = -1;
}

void RunTimeLeft::update(const gcode::GcodeRunner& runner) {
  if (!runner.active()) {
    if (runner.page().state == gcode::RunState::Idle && line_ >= 0) remainingMs = 0;
    line_ = -1;
    return;
  }
  elapsedMs = runner.working().runMs;
  elapsedText = gcode::formatRunTime(elapsedMs / 1000);
  if (!known_) {
    remainingMs = -1;
    remainingText = "not known";
    return;
  }
  // Paused, the runner has read ahead of the machine: the point reached is where Run goes on.
  const bool paused = runner.page().state == gcode::RunState::Paused;
  const int line = paused && runner.resumeLine() >= 0 ? runner.resumeLine() : runner.lineReached();
  if (line != line_) {
    line_ = line;
    lineSince_ = elapsedMs;
  }
  // The time spent on the line counts, up to what the estimate gave the whole line.
  const int64_t reached = timeline_.msAt(line);
  const int64_t at =
      std::min(reached + (elapsedMs - lineSince_), timeline_.msAfter(line, totalMs_));
  remainingMs = std::max<int64_t>(0, totalMs_ - at);
  remainingText = gcode::formatRunTime((remainingMs + 999) / 1000);
}

}  // namespace vorn
