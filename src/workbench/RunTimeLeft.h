// RunTimeLeft - the elapsed and remaining time of a G-code run, shown on the control panel.
// The remaining time is read from the program's estimate: the machine time at which the
// estimated run reached the point the machine has now reached, taken from the estimate's
// total. A pause stops both clocks; after a resume the point reached decides again, so the
// figure stays honest whatever the pause cost.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "gcode/GcodeRunner.h"

namespace vorn {

// Machine times at which an estimated run reached program lines, in the order it reached them.
class EstimateTimeline {
 public:
  // Notes that the run reached list line `line` at `ms`; lines it had already passed are
  // ignored.
  void reached(int line, int64_t ms);
  // Machine time at which the run reached `line` (the last point at or before it); 0 before
  // the first point.
  int64_t msAt(int line) const;
  // Machine time of the first point after `line`, or `end` when there is none.
  int64_t msAfter(int line, int64_t end) const;
  size_t size() const { return points_.size(); }
  bool empty() const { return points_.empty(); }

 private:
  std::vector<std::pair<int, int64_t>> points_;  // list line, ms; both increasing
};

class RunTimeLeft {
 public:
  // The estimate of the loaded program; cleared when the program or a setting that changes its
  // timing changes, until the new estimate is there.
  void setEstimate(int64_t totalMs, EstimateTimeline timeline);
  void clearEstimate();
  bool known() const { return known_; }
  int64_t estimateMs() const { return totalMs_; }

  // Every tick: the run's elapsed time and, with an estimate, its remaining time.
  void update(const gcode::GcodeRunner& runner);

  int64_t elapsedMs = 0;
  int64_t remainingMs = -1;  // -1: not known
  std::string elapsedText;    // " HH:MM:SS", empty while no run is under way
  std::string remainingText;  // " HH:MM:SS", "not known" without an estimate

 private:
  bool known_ = false;
  int64_t totalMs_ = 0;
  EstimateTimeline timeline_;
  int line_ = -1;         // the line reached at the last tick
  int64_t lineSince_ = 0;  // the run's time when it reached that line, ms
};

}  // namespace vorn
