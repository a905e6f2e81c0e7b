/*
 * Builds the texts the G-code page shows of a run and holds the runner methods that fill them in.
 * The clock comes from the run's milliseconds. Progress comes from the check's motion table, plus
 * the part of the executing segment already behind the machine. The Z and A feed captions are
 * rebuilt by refreshFeedCaptions from the machine's nominal feeds whenever a slide's percent
 * changes or the page opens.
 */
#include "gcode/RunCaptions.h"

#include "core/Format.h"
#include "core/Units.h"
#include "gcode/GcodeRunner.h"

namespace vorn::gcode {

std::string formatRunTime(int64_t seconds) {
  // A negative time is shown as zero, so the clock never shows a minus sign.
  if (seconds < 0) seconds = 0;
  // " HH:MM:SS", hours in as many digits as they take; written by hand, not through printf, as
  // the run's clock is shown at every status tick.
  std::string text = " ";
  const auto put = [&text](int64_t value) {
    // Values under 10 get a leading zero: 3725 s gives " 01:02:05", and 100 hours or more simply
    // take more digits.
    if (value < 10) text += '0';
    text += std::to_string(value);
  };
  put(seconds / 3600);
  text += ':';
  put(seconds / 60 % 60);
  text += ':';
  put(seconds % 60);
  return text;
}

std::string progressCaption(double percent) {
  return vorn::formatCut(kRunTextBuffer, "%3.f%% processed", percent);
}

std::string feedCaption(char axis, float inchesPerSecond, Units units) {
  return isMetric(units) ? vorn::formatCut(kRunTextBuffer, "%c-axis 'G1' feed rate: %3.3f mm/s",
                                           axis, inchesToMm(inchesPerSecond))
                         : vorn::formatCut(kRunTextBuffer, "%c-axis 'G1' feed rate: %3.3f ip/s",
                                           axis, double(inchesPerSecond));
}

std::string laserTurnOnCaption(int ms) {
  return vorn::formatCut(kRunTextBuffer, "laser will turn on  %3d ms befor motion starts", ms);
}

// ---- the runner's captions ----

void GcodeRunner::showProgress() {
  // The share of the program's motion the machine has finished: the lines before the one it
  // is on, and of that line the part behind the machine.
  const size_t line = static_cast<size_t>(lineReached());
  // An idle runner shows the whole program done; otherwise the count starts at the motion of the
  // lines before the current one.
  double percent = page_.state == RunState::Idle ? 100.0 : check_.percentDoneBefore(line);
  const long index = page_.state == RunState::Idle ? -1 : stream_.executingSegment();
  if (index >= 0) {
    const size_t segment = static_cast<size_t>(index);
    // Shapes of segments already passed are dropped first, so that the front shape can be the
    // executing one.
    stream_.dropShapesBefore(segment);
    const VectorSequence& sequence = stream_.sequence();
    // Only when the front shape is the executing segment is the line's share added: with 40%
    // before the line, 50% after it and the machine halfway along, the result is 45%.
    if (!sequence.shapes.empty() && sequence.shapesFront == segment) {
      const PositionReadouts o = host_.positionReadouts();
      const double share = shareAlong(sequence.shapes.front(), o.x, axes().second(o));
      percent += share * (check_.percentDoneBefore(line + 1) - percent);
    }
  }
  host_.showProgress(percent, progressCaption(percent));
}

void GcodeRunner::showRunTime() {
  host_.showRunTime(formatRunTime(work_.runMs / 1000));
}

void GcodeRunner::setZFeedPercent(float percent) {
  page_.zFeedPercent = percent;
  refreshFeedCaptions();
}

void GcodeRunner::setAFeedPercent(float percent) {
  page_.aFeedPercent = percent;
  refreshFeedCaptions();
}

void GcodeRunner::refreshFeedCaptions() {
  const RunnerMachine m = host_.machine();
  const Units units = host_.units();
  // Each rate is a percent of the nominal feed: a nominal 2 in/s at 50% gives 1 in/s.
  page_.zFeedRate = m.feedNominalZ * page_.zFeedPercent * 0.01f;
  page_.aFeedRate = m.feedNominalW * page_.aFeedPercent * 0.01f;
  page_.zFeedCaption = feedCaption('Z', page_.zFeedRate, units);
  page_.aFeedCaption = feedCaption('A', page_.aFeedRate, units);
}

void GcodeRunner::setLaserTurnOnMs(double ms) {
  page_.laserTurnOnMs = ms;
  // The slide keeps the milliseconds as a double, while the caption shows the whole number
  // truncCounts gives.
  page_.laserTurnOnCaption = laserTurnOnCaption(truncCounts(ms));
}

void GcodeRunner::openPage() {
  // Opening the page puts both slides back at 100%, so the captions show the nominal rates.
  page_.zFeedPercent = 100.0f;
  page_.aFeedPercent = 100.0f;
  refreshFeedCaptions();
}

}  // namespace vorn::gcode
