#include "workbench/ProgramRun.h"

#include <algorithm>

#include "app/LaserGate.h"
#include "gcode/ProgramCheck.h"
#include "sim/SimController.h"

namespace vorn {

JobTiming timingOf(Workbench& bench) {
  ControlPanel& panel = bench.panel();
  JobTiming t;
  t.units = panel.units();
  t.constraints = panel.constraints();
  t.xyVelocity = panel.model().xyVelocity;
  t.gcodeSetsXYVelocity = panel.model().gcodeSetsXYVelocity;
  t.gcodeSetsPower = panel.model().gcodeSetsPower;
  t.armed = panel.model().armed;
  t.dialect = bench.gcodePage().dialect;
  if (bench.runner()) t.laserTurnOnMs = bench.runner()->page().laserTurnOnMs;
  if (bench.motion()) {
    const JogModel& jog = bench.motion()->jog.model;
    t.jogXYPercent = jog.xyPercent;
    t.jogZPercent = jog.zPercent;
    t.jogAPercent = jog.aPercent;
    const LaserPathModel& path = bench.motion()->path.model;
    t.scalerX = path.scalerX;
    t.scalerY = path.scalerY;
    t.centerXY = path.centerXY;
    t.removeOffsets = path.removeOffsets;
  }
  return t;
}

void applyTiming(Workbench& bench, const JobTiming& t) {
  ControlPanel& panel = bench.panel();
  if (t.units != panel.units()) panel.setUnits(t.units);
  panel.constraints() = t.constraints;
  bench.gcodePage().dialect = t.dialect;
  panel.model().gcodeSetsXYVelocity = t.gcodeSetsXYVelocity;
  panel.model().gcodeSetsPower = t.gcodeSetsPower;
  if (bench.runner()) bench.runner()->setLaserTurnOnMs(t.laserTurnOnMs);
  panel.setXYVelocity(t.xyVelocity > 0 ? t.xyVelocity : bench.doc().settings().cuttingVelocityXY);
  if (bench.motion()) {
    JogPanel& jog = bench.motion()->jog;
    jog.feedSlideChanged(JogPanel::kSlideXY, t.jogXYPercent);
    jog.feedSlideChanged(JogPanel::kSlideZ, t.jogZPercent);
    jog.feedSlideChanged(JogPanel::kSlideA, t.jogAPercent);
    LaserPathModel& path = bench.motion()->path.model;
    path.scalerX = t.scalerX;
    path.scalerY = t.scalerY;
    path.centerXY = t.centerXY;
    path.removeOffsets = t.removeOffsets;
  }
}

Outcome openProgramWith(Workbench& bench, const std::string& path, const JobTiming& timing) {
  if (timing.xyVelocity > 0) {
    const std::string slow =
        gcode::slowCutProblem(timing.xyVelocity, bench.doc().settings().cuttingVelocityXY);
    if (!slow.empty()) return Outcome::failed(slow);
  }
  applyTiming(bench, timing);
  if (!bench.gcodePage().openProgram(path)) return Outcome::failed("cannot read '" + path + "'");
  if (!bench.runner()->check().ok()) {
    return Outcome::failed("'" + path + "' cannot run: " + bench.runner()->check().summary());
  }
  if (timing.armed) bench.panel().laser().setArmed(true);
  return Outcome::done();
}

ProgramRunResult runProgramToEnd(HeadlessRun& run, const ProgramRunControl& control) {
  ProgramRunResult result;
  Workbench& bench = run.workbench();
  ControlPanel& panel = bench.panel();
  gcode::GcodeRunner& runner = *bench.runner();
  std::vector<int64_t> pauses = control.pausesMs;
  std::sort(pauses.begin(), pauses.end());

  const int64_t start = run.clock().nowMs();
  sim::SimController* sim = run.simulator();
  if (control.fromLine > 0) {
    bench.runFromLine(control.fromLine);
  } else {
    panel.runSwitched(true);
  }
  if (runner.page().state != gcode::RunState::Starting) {
    result.notStarted = panel.model().messageLine;
    return result;
  }
  result.started = true;
  size_t nextPause = 0;
  int64_t resumeAt = -1;
  ProgramRunTick seen;
  seen.lines = static_cast<int>(bench.gcodePage().program.size());
  for (long ticks = 0; ticks < control.limitTicks && !run.stopped(); ++ticks) {
    run.tick();
    if (sim && sim->output(2)) result.laserOnMs += 100;
    const int64_t now = run.clock().nowMs() - start;
    const gcode::RunState state = runner.page().state;
    if (nextPause < pauses.size() && now >= pauses[nextPause]) {
      ++nextPause;
      panel.pauseClicked();
      if (runner.page().state == gcode::RunState::Pausing) resumeAt = now + 1000;
    }
    if (resumeAt >= 0 && now >= resumeAt && state == gcode::RunState::Paused) {
      resumeAt = -1;
      panel.runSwitched(true);
    }
    seen.tick = ticks;
    seen.machineMs = now;
    seen.lineReached = runner.lineReached();
    if (control.eachTick && !control.eachTick(seen)) {
      result.cancelled = true;
      break;
    }
    // The run is over only on a tick that found the machine still after its last motion.
    if (state == gcode::RunState::Idle && !panel.anyAxisMoving()) {
      result.finished = true;
      break;
    }
    if (state == gcode::RunState::Paused && resumeAt < 0) {
      // Stopped at an M00 with nobody to press Run: the headless run goes on, as an operator
      // would after a program stop.
      panel.runSwitched(true);
    }
  }
  result.machineMs = run.clock().nowMs() - start;
  return result;
}

}  // namespace vorn
