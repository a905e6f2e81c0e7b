#include "workbench/RunBound.h"

#include <algorithm>

#include "core/Format.h"
#include "workbench/Workbench.h"

namespace vorn {

void RunBound::follow(Workbench& bench) {
  const gcode::GcodeRunner* runner = bench.runner();
  if (!enabled || !runner || !runner->active() || !bench.timeLeft().known()) {
    // Each run starts with a bound of its own.
    if (!runner || !runner->active()) {
      bound_ = JobBound{};
      firstPoint_ = true;
    }
    return;
  }
  const int line = runner->lineReached();
  // Started part-way, the first stretch includes the move to that line: the whole program's
  // time covers it.
  const int64_t left =
      firstPoint_ ? bench.timeLeft().estimateMs() : std::max<int64_t>(0, bench.timeLeft().remainingMs);
  firstPoint_ = false;
  const int64_t now = bench.session().clock().nowMs();
  bound_.update(now, line, format("line %d", line + 1), left,
                runner->page().state == gcode::RunState::Paused);
  if (!bound_.overdue(now)) return;
  bench.panel().stopJobsOnFault(bound_.reason(now));
  bound_ = JobBound{};
  firstPoint_ = true;
}

}  // namespace vorn
