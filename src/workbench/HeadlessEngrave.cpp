#include "workbench/HeadlessEngrave.h"

#include "sim/SimController.h"

namespace vorn {

namespace {
constexpr int64_t kStartUpSettleMs = 5000;  // machine time from start-up to the first RUN
}

EngraveResult engraveHeadless(HeadlessRun& run, const EngraveOptions& options,
                              const std::function<void(const EngraveProgress&)>& progress) {
  EngraveResult result;
  Workbench& bench = run.workbench();
  DigitizerModel& model = bench.digitizerModel;
  // The file dialog's first filter ("bmp"): the picture loader recognises the format itself.
  result.pictureLoaded = bench.digitizer->fileChosen(options.picturePath, 1);
  if (!result.pictureLoaded) return result;

  if (options.width) model.setWidth(*options.width);
  if (options.resolution) model.setResolution(*options.resolution);
  if (options.threshold) model.setThreshold(*options.threshold);
  if (options.zigHoldoff) model.setZigHoldoff(*options.zigHoldoff);
  if (options.zagHoldoff) model.setZagHoldoff(*options.zagHoldoff);
  model.columnTest = options.columnTest;

  // The controller program's start-up fills the line array with end marks; a line downloaded
  // before it has done so would be overwritten. An operator never presses RUN that soon after
  // start-up, and the headless run waits as long.
  const int64_t settleUntil = run.controllerStartMs() + kStartUpSettleMs;
  while (run.clock().nowMs() < settleUntil) run.tick();

  const int rejectedBefore = bench.view.rejectedCount;
  const int64_t start = run.clock().nowMs();
  sim::SimController* sim = run.simulator();
  bench.engraver->runChanged(true);
  result.rows = bench.engraver->job().lastRow + 1;
  bool ended = false;
  for (long tick = 0; tick < options.limitTicks; ++tick) {
    run.tick();
    if (sim && sim->output(2)) result.laserOnMs += 100;
    if (progress && tick % 50 == 0) {
      progress({model.currentLine, result.rows, run.clock().nowMs() - start});
    }
    // The end of the run starts the home move on the tick that sends the last line; the
    // panel sees it moving from the next tick on.
    if (!model.run) {
      if (ended && !bench.view.anyAxisMoving) {
        result.finished = true;
        break;
      }
      ended = true;
    }
  }
  result.linesSent = bench.engraver->job().row;
  result.machineMs = run.clock().nowMs() - start;
  result.rejectedCommands = bench.view.rejectedCount - rejectedBefore;
  return result;
}

}  // namespace vorn
