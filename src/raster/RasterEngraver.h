// RasterEngraver - runs a raster engraving: one picture row per line, alternating zig (left to
// right) and zag (right to left) lines, each downloaded into the controller's line array and
// swept by a routine of the controller program. Paced by the control panel's 100 ms status
// tick: at most one line per tick, and only when the machine is at rest. Everything it needs
// from the panel goes through RasterHost.
#pragma once

#include <cstdint>
#include <functional>

#include "raster/Picture.h"
#include "raster/RasterHost.h"
#include "raster/RasterLine.h"
#include "raster/RasterPageModel.h"

namespace vorn {

// The state of one run. The geometry (sweep, ppi, line length, window, last row) is fixed when
// the run starts.
struct RasterJob {
  int row = 0;          // picture row of the next line, 0 = bottom row
  int lastRow = -1;     // last row that is sent (inclusive): the picture's top row
  int lineLength = 0;   // N, elements per line
  int window = 0;       // W, picture columns that can feed a line
  int sweepInches = 0;  // X sweep of every line
  int ppi = 0;          // line elements per inch, lines per inch
  bool zigNext = true;  // the next line is a zig line
  // The last line went out: the run ends on the next tick that finds the machine at rest, so
  // that the home move never starts while that line's moves still run.
  bool ending = false;
};

class RasterEngraver {
 public:
  static constexpr const char* kLineArray = "Rasterx";
  static constexpr uint16_t kLastElementLimit = 999;

  // The settings are read from `model` at every line; `picture` is the one the page loaded.
  RasterEngraver(RasterHost& host, const Picture& picture, RasterPageModel& model)
      : host_(host), picture_(picture), model_(model) {}

  // The tick's busy flag: X or Y moving, or bit 7 of the general status (a controller program
  // thread still running).
  static bool busyFrom(bool xMoving, bool yMoving, int32_t generalStatus) {
    return xMoving || yMoving || (generalStatus & 0x80) != 0;
  }

  // The lines a run of `picture` with the page's values sends: one per picture row, each of
  // sweep x ppi elements; row 0 and the first line a zig line.
  static RasterJob plan(const Picture& picture, const RasterPageModel& model);

  // The operator switched RUN on (start) or off (stop). Starting sends nothing: the first line
  // goes out on the next tick. Switching RUN off from code (end of run) must not call this.
  // RUN starts nothing while the host refuses a start.
  void runChanged(bool on);

  // Shows on the page whether RUN (and the column test) may start now, and why not: read from
  // the host on every status tick, so that no way of ending a job can leave RUN disabled.
  void refreshStart();

  // One step of the status tick: sends the next line unless `busy`, no picture is loaded or the
  // panel's raster flag is clear.
  void sendNextLine(bool busy);

  const RasterJob& job() const { return job_; }
  // Called as RUN starts, before the run reads the picture (the page brings its resampled
  // picture up to date).
  std::function<void()> prepareRun;
  const RasterLine& line() const { return line_; }  // the last line built

 private:
  LineDownloadResult download();
  void showTaskTimer(Clock::Duration start);
  void sendRoutine(int widthInches, bool zig, float countsPerInchX);
  void endRun();
  void showTime();

  RasterHost& host_;
  const Picture& picture_;
  RasterPageModel& model_;
  RasterJob job_;
  RasterLine line_;
  BurnMask dithered_;  // the run's burned pixels when it dithers; empty with the threshold
  uint32_t written_ = 0;  // bytes, the last download's out count
  int64_t startMs_ = 0;   // clock time the run started
};

}  // namespace vorn
