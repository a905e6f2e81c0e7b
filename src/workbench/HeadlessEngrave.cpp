#include "workbench/HeadlessEngrave.h"

#include "sim/SimController.h"

namespace vorn {

bool loadPictureWith(Workbench& bench, const EngraveOptions& options) {
  RasterPageModel& model = bench.rasterModel();
  // The resolution first: a picture loads at its own size at that resolution.
  if (options.resolution) model.setResolution(*options.resolution);
  model.setSweep(options.sweep.value_or(0));
  // The file dialog's first filter ("bmp"): the picture loader recognises the format itself.
  if (!bench.rasterPage()->fileChosen(options.picturePath, 1)) return false;
  if (options.size) bench.rasterPage()->sizeChanged(*options.size);
  if (options.threshold) model.setThreshold(*options.threshold);
  if (options.zigHoldoff) model.setZigHoldoff(*options.zigHoldoff);
  if (options.zagHoldoff) model.setZagHoldoff(*options.zagHoldoff);
  model.columnTest = options.columnTest;
  model.dither = options.dither;
  return true;
}

EngraveResult engraveHeadless(HeadlessRun& run, const EngraveOptions& options,
                              const std::function<void(const EngraveProgress&)>& progress) {
  EngraveResult result;
  Workbench& bench = run.workbench();
  RasterPageModel& model = bench.rasterModel();
  result.pictureLoaded = loadPictureWith(bench, options);
  if (!result.pictureLoaded) return result;

  // RUN may come right after start-up: the controller reports busy until its set-up has
  // marked the line array, and the engraving waits for that like for any routine.
  const int rejectedBefore = bench.panel().rejectedCount();
  const int64_t start = run.clock().nowMs();
  sim::SimController* sim = run.simulator();
  bench.engraver()->runChanged(true);
  if (!bench.rasterHost()->rasterActive()) {
    result.notStarted = bench.panel().model().messageLine;
    return result;
  }
  result.rows = bench.engraver()->job().lastRow + 1;
  bool ended = false;
  for (long tick = 0; tick < options.limitTicks && !run.stopped(); ++tick) {
    run.tick();
    if (sim && sim->output(2)) result.laserOnMs += 100;
    if (progress && tick % 50 == 0) {
      progress({model.currentLine, result.rows, run.clock().nowMs() - start});
    }
    if (options.keepGoing &&
        !options.keepGoing({model.currentLine, result.rows, run.clock().nowMs() - start})) {
      break;
    }
    // The end of the run starts the home move on the tick that sends the last line; the
    // panel sees it moving from the next tick on.
    if (!model.run) {
      if (ended && !bench.panel().anyAxisMoving()) {
        result.finished = true;
        break;
      }
      ended = true;
    }
  }
  result.linesSent = bench.engraver()->job().row;
  result.machineMs = run.clock().nowMs() - start;
  result.rejectedCommands = bench.panel().rejectedCount() - rejectedBefore;
  return result;
}

}  // namespace vorn
