#include "raster/RasterEngraver.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/Format.h"
#include "core/Units.h"

namespace vorn {

void RasterEngraver::refreshStart() {
  // The engraving's own run keeps RUN usable: it is how the operator stops it.
  model_.runRefusal = model_.run ? std::string() : host_.startRefusal();
  model_.runEnabled = model_.runRefusal.empty();
  model_.countsPerInchX = host_.countsPerInchX();
  model_.countsPerInchY = host_.countsPerInchY();
  model_.showValuesInUse();
  if (model_.run && host_.rasterActive()) showTime();
}

void RasterEngraver::showTime() {
  model_.elapsedMs = host_.clock().nowMs() - startMs_;
  const int done = job_.row;
  const int rows = job_.lastRow + 1;
  model_.remainingMs = done > 0 ? model_.elapsedMs * std::max(0, rows - done) / done : -1;
}

void RasterEngraver::runChanged(bool on) {
  if (on && !model_.run && !host_.startRefusal().empty()) {
    host_.showRefusal(host_.startRefusal());
    refreshStart();
    return;
  }
  model_.run = on;
  model_.currentLine = 0;
  if (!on) {
    host_.setRasterActive(false);
    host_.showLaser(false);
    host_.sendCommand("CB2");
    host_.goToXYHome();
    return;
  }
  if (prepareRun) prepareRun();
  if (!picture_.isValid()) return;  // the button stays on, nothing runs

  host_.setRasterActive(true);
  if (!host_.rasterActive()) {  // refused: the emergency stop or another job has the machine
    model_.run = false;
    return;
  }
  job_ = plan(picture_, model_);
  dithered_ = model_.dither == DitherMode::Threshold
                  ? BurnMask()
                  : DitherPicture(picture_, model_.dither, model_.threshold);
  model_.laserCursor = 0;
  startMs_ = host_.clock().nowMs();
  model_.elapsedMs = 0;
  model_.remainingMs = -1;
  host_.markRunStart();
}

RasterJob RasterEngraver::plan(const Picture& picture, const RasterPageModel& model) {
  RasterJob job;
  job.sweepInches = model.sweepInches();
  job.ppi = model.ppi();
  // The ranges never give more than 5 in x 200 ppi; the cut keeps the fixed line buffer safe
  // against values set around them.
  job.lineLength = std::clamp(model.lineLength(), 0, RasterLine::kMaxLineLength);
  job.window = std::min(picture.width(), job.lineLength);
  // One line per picture row.
  job.lastRow = picture.height() - 1;
  return job;
}

LineDownloadResult RasterEngraver::download() {
  const auto length = static_cast<uint32_t>(line_.length());
  const auto last = static_cast<uint16_t>(std::min<uint32_t>(length, kLastElementLimit));
  LineDownloadResult result = host_.downloadArray(kLineArray, 0, last, line_.text(), length);
  written_ = result.written;
  return result;
}

void RasterEngraver::showTaskTimer(Clock::Duration start) {
  model_.taskTimerMs =
      std::chrono::duration<double, std::milli>(host_.clock().now() - start).count();
}

void RasterEngraver::sendRoutine(int widthInches, bool zig, float countsPerInchX) {
  if (widthInches < 2 || widthInches > 5) return;
  // Every sweep reads its hold-off, the 2-inch one as well.
  const double holdoff = zig ? model_.zigHoldoff : model_.zagHoldoff;  // inches
  const int holdoffCounts = truncCounts(holdoff * countsPerInchX);
  if (zig) {
    model_.zigHoldoffCounts = holdoffCounts;
    host_.sendCommand(format("X1Hdoff=%d", holdoffCounts));
  } else {
    model_.zagHoldoffCounts = holdoffCounts;
    host_.sendCommand(format("X2Hdoff=%d", holdoffCounts));
  }
  if (widthInches == 2) {
    host_.sendCommand(zig ? "XQ #ZIG2,1" : "XQ #ZAG2,1");
    return;
  }
  host_.sendCommand(format("Size=%d", widthInches));
  host_.sendCommand(zig ? "XQ #ZIG3,1" : "XQ #ZAG3,1");
}

void RasterEngraver::sendNextLine(bool busy) {
  if (busy || !picture_.isValid() || !host_.rasterActive()) return;
  if (job_.ending) {
    endRun();
    return;
  }

  Clock& clock = host_.clock();
  const Clock::Duration start = clock.now();
  const int widthInches = job_.sweepInches;
  const float countsPerInchX = host_.countsPerInchX();
  const float countsPerInchY = host_.countsPerInchY();
  const int xMove = truncCounts(static_cast<float>(widthInches) * countsPerInchX);  // counts
  const int resolution = job_.ppi;  // pixels per inch

  const RasterLine::Params params{job_.lineLength, job_.window, model_.threshold,
                                  model_.columnTest, dithered_.empty() ? nullptr : &dithered_};
  const bool anyOn = line_.build(picture_, job_.row, job_.zigNext, params);

  int32_t status = 0;
  int32_t status2 = 0;
  if (job_.zigNext && !anyOn) {
    // Nothing to burn: step Y to the next row; the next line is again a zig line.
    host_.sendCommand(format("PR,%d;BGY", truncCounts(countsPerInchY / static_cast<float>(resolution))));
    status = xMove;
  } else if (job_.zigNext) {
    const LineDownloadResult first = download();
    status = first.status;
    showTaskTimer(start);
    host_.sendCommand("CB2");
    if (first.outcome == LineDownload::Busy) {
      clock.sleepMs(1);
      status2 = download().status;
    }
    host_.sendCommand(format("Xmove=%d", xMove));
    const float yStep = countsPerInchY / static_cast<float>(resolution);  // counts per line
    host_.sendCommand(format("YDelta=%d", truncCounts(yStep)));
    // The line step the machine makes, inches.
    if (countsPerInchY > 0)
      model_.deltaYMove = truncCounts(yStep) / static_cast<double>(countsPerInchY);
    sendRoutine(widthInches, true, countsPerInchX);
    job_.zigNext = false;
  } else {
    // Zag lines go out even when blank: the sweep back keeps the lines paired. Xmove and
    // YDelta from the zig line stay in force.
    const LineDownloadResult first = download();
    status = first.status;
    host_.sendCommand("CB2");
    showTaskTimer(start);
    if (first.outcome == LineDownload::Busy) {
      clock.sleepMs(1);
      status2 = download().status;
    }
    sendRoutine(widthInches, false, countsPerInchX);
    job_.zigNext = true;
  }

  // The routine gates the laser over this line's burned elements.
  host_.showLaser(anyOn);
  const int sentRow = job_.row;
  host_.logLine(format("raster line: %d zig: %d, status: %d, status2: %d, written: %d", sentRow,
                       job_.zigNext ? 1 : 0, status, status2, static_cast<int>(written_)));
  job_.row = sentRow + 1;
  if (sentRow >= job_.lastRow) job_.ending = true;
  model_.currentLine = job_.row;
  showTime();
}

void RasterEngraver::endRun() {
  job_.ending = false;
  host_.setRasterActive(false);
  host_.showLaser(false);
  model_.run = false;
  host_.sendCommand("CB2");
  host_.goToXYHome();
}

}  // namespace vorn
