#include "workbench/MachineJobBound.h"

#include <algorithm>

#include "core/Format.h"
#include "workbench/Workbench.h"

namespace vorn {

void MachineJobBound::follow(Workbench& bench, std::optional<int64_t> pictureMs) {
  MachineJob job = enabled ? bench.panel().jobs().current() : MachineJob::None;
  // A run's bound lasts while the runner holds its place, paused or not.
  if (job == MachineJob::GcodeRun && !(bench.runner() && bench.runner()->active())) {
    job = MachineJob::None;
  }
  const int64_t now = bench.session().clock().nowMs();
  if (job != job_) {
    // Each job starts with a bound of its own.
    job_ = job;
    jobSinceMs_ = now;
    bound_ = JobBound{};
    firstPoint_ = true;
  }
  bool bound = false;
  switch (job) {
    case MachineJob::GcodeRun:
      bound = bindRun(bench, now);
      break;
    case MachineJob::Engraving:
      bound = bindWhole(pictureMs, "the engraving's start");
      break;
    case MachineJob::Frame:
      bound = bindWhole(bench.frame() ? bench.frame()->pathMs() : std::nullopt, "the frame's start");
      break;
    case MachineJob::AlignmentPattern:
    case MachineJob::None:
      break;
  }
  if (!bound || !bound_.overdue(now)) return;
  bench.panel().stopJobsOnFault(bound_.reason(now));
  job_ = MachineJob::None;
  bound_ = JobBound{};
  firstPoint_ = true;
}

bool MachineJobBound::bindRun(Workbench& bench, int64_t now) {
  if (!bench.timeLeft().known()) return false;
  const gcode::GcodeRunner& runner = *bench.runner();
  const int line = runner.lineReached();
  // The first stretch includes the move to a line started from part-way, and when the estimate
  // came after the start, whatever the machine did meanwhile: the whole program's time covers
  // both.
  const int64_t left =
      firstPoint_ ? bench.timeLeft().estimateMs() : std::max<int64_t>(0, bench.timeLeft().remainingMs);
  firstPoint_ = false;
  bound_.update(now, line, format("line %d", line + 1), left,
                runner.page().state == gcode::RunState::Paused);
  return true;
}

bool MachineJobBound::bindWhole(std::optional<int64_t> motionMs, const char* start) {
  if (!motionMs) return false;
  // Counted from the job's start, whenever its estimate came: the whole job is due by then.
  bound_.update(jobSinceMs_, 0, start, *motionMs, false);
  return true;
}

}  // namespace vorn
