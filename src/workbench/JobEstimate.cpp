/*
 * Estimates how long a G-code program or an engraving takes by running it whole on a private
 * simulated controller. Both estimates build the run from privateRun, start it with
 * startPrivateRun and apply the setup's timing. The program estimate records the machine time each
 * line was reached through the tick callback; the engraving estimate passes progress through
 * keepGoing. The result then names the first problem found, in a fixed order, or sets ok.
 * formatMachineTime writes the totals.
 */
#include "workbench/JobEstimate.h"

#include <algorithm>

#include "core/Format.h"

namespace vorn {

namespace {

// The run uses the simulated controller, keeps no burn record and no transcript lines, and prints
// nothing; only the data folder and settings come from the setup.
HeadlessOptions privateRun(const EstimateSetup& setup) {
  HeadlessOptions options;
  options.controller = "sim";
  options.paths.dataDir = setup.dataDir;
  options.settings = setup.settings;
  options.keepBurnRecord = false;
  options.transcriptLinesKept = 0;
  options.quiet = true;
  return options;
}

}  // namespace

EstimateSetup estimateSetupOf(Workbench& bench) {
  EstimateSetup setup;
  setup.settings = bench.doc().settings();
  setup.dataDir = bench.doc().paths().dataDir;
  setup.timing = timingOf(bench);
  // A real job runs armed: the estimate includes the laser's lead and hold-off waits.
  setup.timing.armed = true;
  return setup;
}

// Starts the private controller; false, with the reason in `estimate`, when it did not start.
static bool startPrivateRun(HeadlessRun& run, Estimate& estimate) {
  // Starting is not enough: the controller must also report ready. The fallback text covers a run
  // that failed without giving an error.
  if (run.start() && run.controllerReady()) return true;
  estimate.problem = run.error().empty() ? "the simulated controller did not start" : run.error();
  return false;
}

Estimate estimateProgram(const std::string& path, const EstimateSetup& setup,
                         const EstimateProgress& progress) {
  Estimate estimate;
  HeadlessRun run(privateRun(setup));
  if (!startPrivateRun(run, estimate)) return estimate;
  Workbench& bench = run.workbench();
  // Opening applies the setup's timing to the private workbench before the run.
  if (const Outcome opened = openProgramWith(bench, path, setup.timing); !opened.ok()) {
    estimate.problem = opened.reason();
    return estimate;
  }
  // The path page's offsets are those the program's own preview gives; nothing else to copy.
  ProgramRunControl control;
  const gcode::GcodeRunner& runner = *bench.runner();
  // Every tick records its line and machine time; progress is asked only on every 20th tick, and
  // its false return ends the run. percentDoneBefore gives 0 to 100, so 45 becomes 0.45.
  control.eachTick = [&](const ProgramRunTick& t) {
    estimate.timeline.reached(t.lineReached, t.machineMs);
    if (progress && t.tick % 20 == 0) {
      return progress(runner.check().percentDoneBefore(static_cast<size_t>(t.lineReached)) / 100.0);
    }
    return true;
  };
  const ProgramRunResult result = runProgramToEnd(run, control);
  estimate.machineMs = result.machineMs;
  estimate.cancelled = result.cancelled;
  // Checked in order: not started, cancelled, not finished, then a fault stop; ok only when none
  // applies.
  if (!result.started) {
    estimate.problem = "the run did not start: " + result.notStarted;
  } else if (result.cancelled) {
    estimate.problem = "cancelled";
  } else if (!result.finished) {
    estimate.problem = run.stopped() ? run.stopReason()
                                     : "the run did not end within ten days of machine time";
  } else if (!bench.panel().faultStop().empty()) {
    estimate.problem = bench.panel().faultStop();
  } else {
    estimate.ok = true;
  }
  return estimate;
}

Estimate estimateEngraving(const EngraveOptions& engrave, const EstimateSetup& setup,
                           const EstimateProgress& progress) {
  Estimate estimate;
  HeadlessRun run(privateRun(setup));
  if (!startPrivateRun(run, estimate)) return estimate;
  applyTiming(run.workbench(), setup.timing);
  EngraveOptions options = engrave;
  bool cancelled = false;
  // The fraction is row over rows, capped at 1; with zero rows progress is never asked. Once
  // cancelled, every later call also returns false.
  options.keepGoing = [&](const EngraveProgress& p) {
    if (progress && p.rows > 0 && !progress(std::min(1.0, double(p.row) / p.rows))) cancelled = true;
    return !cancelled;
  };
  const EngraveResult result = engraveHeadless(run, options);
  estimate.machineMs = result.machineMs;
  estimate.cancelled = cancelled;
  // An unreadable picture is reported first, with the picture's own reason appended when it gives
  // one.
  if (!result.pictureLoaded) {
    const std::string& why = run.workbench().picture().problem();
    estimate.problem = "cannot read the picture '" + engrave.picturePath + "'" +
                       (why.empty() ? "" : ": " + why);
  } else if (cancelled) {
    estimate.problem = "cancelled";
  } else if (!result.finished) {
    estimate.problem = "the engraving did not end within ten days of machine time";
  } else if (!run.workbench().panel().faultStop().empty()) {
    estimate.problem = run.workbench().panel().faultStop();
  } else {
    estimate.ok = true;
  }
  return estimate;
}

// Negative times show as zero and the milliseconds are cut to tenths: 3,723,456 ms is 37,234
// tenths, giving "01:02:03.4".
std::string formatMachineTime(int64_t ms) {
  if (ms < 0) ms = 0;
  const long long tenths = ms / 100;
  return format("%02lld:%02lld:%02lld.%lld", tenths / 36000, tenths / 600 % 60, tenths / 10 % 60,
                tenths % 10);
}

}  // namespace vorn
