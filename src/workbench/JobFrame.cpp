/*
 * Works out the box a job covers and traces it on the machine with the laser off. cutsBox and
 * engravingBox give the box, framePathMs the time the trace may take. start checks every refusal,
 * builds the corner list and takes the machine as a Frame job; each still status tick then calls
 * step, which sends one corner, until the list is used up and stop gives the machine back.
 */
#include "workbench/JobFrame.h"

#include <algorithm>
#include <cmath>

#include "app/ControlPanel.h"
#include "app/LaserGate.h"
#include "app/MachineDocument.h"
#include "core/Format.h"
#include "motion/JogPanel.h"
#include "core/Units.h"
#include "raster/RasterEngraver.h"
#include "workbench/JobTravel.h"
#include "raster/RasterLine.h"

namespace vorn {

// Every point of every cut is scaled to inches and added; no cuts leave the box empty.
FrameBox cutsBox(const gcode::PreviewPaths& paths, double inchesPerUnit) {
  FrameBox box;
  for (const gcode::PreviewPath& cut : paths.cuts) {
    for (size_t k = 0; k < cut.size(); ++k) box.add(cut.x[k] * inchesPerUnit, cut.y[k] * inchesPerUnit);
  }
  return box;
}

FrameBox engravingBox(const Picture& picture, const RasterPageModel& model, double countsPerInchX,
                      double countsPerInchY, double x, double y) {
  FrameBox box;
  // An invalid picture or a plan with no line length gives an empty box.
  if (!picture.isValid()) return box;
  const RasterJob job = RasterEngraver::plan(picture, model);
  if (job.lineLength <= 0) return box;
  // Each line sweeps X by the width; element k burns over [k, k + 1) pitches from the line's
  // start, the laser switched a hold-off early. Row r lies r Y steps up.
  const int widthInches = job.sweepInches;
  // The sweep is cut to whole counts before the pitch is taken: 4 inches at 1000 counts per inch
  // is 4000 counts, and 800 elements give a pitch of 0.005 inch. The Y step is also whole counts:
  // 1000 / 300 gives 3 counts, 0.003 inch.
  const double xMove = std::trunc(static_cast<float>(widthInches) * static_cast<float>(countsPerInchX));
  const double pitch = xMove / job.lineLength / countsPerInchX;  // inches
  const double yStep =
      std::trunc(static_cast<float>(countsPerInchY) / static_cast<float>(job.ppi)) /
      countsPerInchY;  // inches
  // Threshold mode passes no mask; every other dither mode passes the dithered picture to each
  // line.
  const BurnMask dithered = model.dither == DitherMode::Threshold
                                ? BurnMask()
                                : DitherPicture(picture, model.dither, model.threshold);
  const RasterLine::Params params{job.lineLength, job.window, model.threshold, model.columnTest,
                                  dithered.empty() ? nullptr : &dithered};
  int firstColumn = -1, lastColumn = -1, firstRow = -1, lastRow = -1;
  RasterLine line;
  for (int row = 0; row <= job.lastRow; ++row) {
    if (!line.build(picture, row, true, params)) continue;
    const char* text = line.text();
    for (int k = 0; k < job.window; ++k) {
      // Element k is read from character 2k of the line text; only elements shown as '2' widen the
      // column range.
      if (text[2 * k] != '2') continue;
      if (firstColumn < 0 || k < firstColumn) firstColumn = k;
      lastColumn = std::max(lastColumn, k);
    }
    // Every row the line builds widens the row range, whether or not one of its columns matched.
    if (firstRow < 0) firstRow = row;
    lastRow = row;
  }
  if (firstRow < 0) return box;
  // The left edge moves back by the larger hold-off, since the laser switches that much early; the
  // right edge is the end of the last column.
  const double hold = std::max(model.zigHoldoff, model.zagHoldoff);
  box.add(x + firstColumn * pitch - hold, y + firstRow * yStep);
  box.add(x + (lastColumn + 1) * pitch, y + lastRow * yStep);
  return box;
}

// The speed is the rapid velocity scaled by the jog percentage, in lathe mode no more than the
// scaled W feed. A zero, negative or NaN speed gives no time.
std::optional<int64_t> framePathMs(const FrameBox& box, double hereX, double hereY, bool lathe,
                                   const MachineSettings& settings, const JogModel& jog) {
  double speed = settings.rapidVelocityXY * jog.xyPercent / 100;
  if (lathe) speed = std::min(speed, settings.feedNominalW * jog.aPercent / 100);
  if (!(speed > 0)) return std::nullopt;
  double farthest = 0;
  for (double x : {box.xMin, box.xMax}) {
    for (double y : {box.yMin, box.yMax})
      farthest = std::max(farthest, std::hypot(x - hereX, y - hereY));
  }
  // Out to the farthest corner and back, plus one perimeter: a 2 by 1 box traced from 0,0 is 2 x
  // 2.236 + 6 = 10.472, which at speed 2 is 5237 ms once rounded up.
  const double path = 2 * farthest + 2 * (box.xMax - box.xMin + box.yMax - box.yMin);
  return static_cast<int64_t>(std::ceil(path / speed * 1000));
}

// Refused in order: another job busy, movement not allowed, axes moving, an empty box, a box
// outside the travel; each but the second writes its reason on the message line.
bool JobFrame::start(const FrameBox& box, bool lathe) {
  if (panel_.jobs().busy()) {
    panel_.model().messageLine = std::string("Frame refused: the machine is busy with ") +
                              machineJobName(panel_.jobs().current());
    return false;
  }
  if (!panel_.mayMove(MachineJob::Frame)) return false;
  if (panel_.anyAxisMoving()) {
    panel_.model().messageLine = "Frame refused: the machine is moving";
    return false;
  }
  if (box.empty) {
    panel_.model().messageLine = "Frame refused: the job burns nothing";
    return false;
  }
  const MachineSettings& s = panel_.doc().settings();
  if (const Outcome inside = checkJobTravel(box, s, panel_.units(), lathe); !inside.ok()) {
    panel_.model().messageLine = "Frame refused: " + inside.reason();
    return false;
  }
  const auto& r = panel_.model().readouts;
  // The start point is the X readout and the Y readout, or the A readout in lathe mode, converted
  // from display units to inches.
  const Corner here{panel_.fromDisplay(r[0].value), panel_.fromDisplay(lathe ? r[3].value : r[1].value)};
  lathe_ = lathe;
  // Four corners, back to the first, then back to the start point: six moves in all.
  corners_ = {{box.xMin, box.yMin}, {box.xMax, box.yMin}, {box.xMax, box.yMax},
              {box.xMin, box.yMax}, {box.xMin, box.yMin}, here};
  next_ = 0;
  waiting_ = false;
  pathMs_ = framePathMs(box, here.x, here.y, lathe, s, jog_.model);
  // The corners and path time are set before the panel grants the Frame job.
  if (!panel_.beginJob(MachineJob::Frame)) return false;
  panel_.model().messageLine = format("Frame: X %.3f to %.3f, %s %.3f to %.3f in", box.xMin, box.xMax,
                                   lathe ? "A" : "Y", box.yMin, box.yMax);
  // The gate stays clear all along: it is cleared once here and never set.
  panel_.laser().setLaser(false);
  jog_.speedSetUp();
  return true;
}

// Inches are cut to whole counts; lathe mode sends the second value on the fourth position of PA
// and begins X and W, otherwise X and Y.
void JobFrame::moveTo(const Corner& c) {
  const MachineSettings& s = panel_.doc().settings();
  const int x = truncCounts(c.x * s.countsPerInchX);
  if (lathe_) {
    panel_.sendCommand(format("PA %d,,,%d;BGXW", x, truncCounts(c.y * s.countsPerInchW)));
  } else {
    panel_.sendCommand(format("PA %d,%d;BGXY", x, truncCounts(c.y * s.countsPerInchY)));
  }
}

bool JobFrame::active() const { return panel_.jobs().has(MachineJob::Frame); }

// Nothing happens while the axes move or when no frame is set; each still tick sends the next
// corner, and the first still tick after the last one ends the frame.
void JobFrame::step(bool moving) {
  if (corners_.empty()) return;
  if (moving) return;
  if (next_ < corners_.size()) {
    moveTo(corners_[next_++]);
    waiting_ = true;
    return;
  }
  // Still after the last move: the frame is done.
  stop();
}

// Clearing the corners makes later steps do nothing before the job is handed back.
void JobFrame::stop() {
  corners_.clear();
  next_ = 0;
  waiting_ = false;
  panel_.endJob(MachineJob::Frame);
}

}  // namespace vorn
