// HeadlessEngrave - a raster engraving driven as the raster page's RUN button drives it, on a
// headless run's virtual clock: load the picture, set the page's values, switch RUN on and
// beat the panel until the last line has gone out and the machine rests. The command line's
// "engrave" and the end-to-end tests share it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "raster/Dither.h"
#include "workbench/HeadlessRun.h"

namespace vorn {

struct EngraveProgress;

struct EngraveOptions {
  std::string picturePath;
  // The engraving's width, inches: the picture is resampled to it. Unset: the picture's own
  // width at the resolution (one pixel per line element).
  std::optional<double> size;
  std::optional<int> sweep;          // whole inches (2-5) of every line's X sweep; unset: automatic
  std::optional<double> resolution;  // pixels per inch (50-200)
  std::optional<double> threshold;   // gray level (0-255)
  std::optional<double> zigHoldoff;  // inches, "x1 holdoff"
  std::optional<double> zagHoldoff;  // inches, "x2 holdoff"
  bool columnTest = false;
  DitherMode dither = DitherMode::Threshold;
  long limitTicks = 10L * 24 * 3600 * 10;  // ten days of machine time
  // Asked after every tick; false ends the loop with the engraving left as it is.
  std::function<bool(const EngraveProgress&)> keepGoing;
};

struct EngraveProgress {
  int row = 0;          // the current line (rows sent)
  int rows = 0;         // lines of the run: lastRow + 1
  int64_t machineMs = 0;
};

struct EngraveResult {
  bool pictureLoaded = false;
  bool finished = false;  // the run ended within the limit and the machine rests
  int linesSent = 0;
  int rows = 0;
  int64_t machineMs = 0;
  int64_t laserOnMs = 0;  // simulated controller only
  int rejectedCommands = 0;
  std::string notStarted;  // why RUN was refused (nothing was sent); empty when it ran
};

// Loads the picture onto the raster page and sets the page's values; false when the picture
// cannot be read.
bool loadPictureWith(Workbench& bench, const EngraveOptions& options);

// Runs the engraving on a started run with its controller ready. `progress` is called about
// every five seconds of machine time.
EngraveResult engraveHeadless(HeadlessRun& run, const EngraveOptions& options,
                              const std::function<void(const EngraveProgress&)>& progress = {});

}  // namespace vorn
