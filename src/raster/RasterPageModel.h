// RasterPageModel - the values of the raster ("Digitizer") page: the engraving settings the
// operator sets, the read-outs the picture loader and the engraving write, and the state of
// the page's picture window and 3D preview graph. A plain struct: the Qt page mirrors it, the
// behaviour classes (RasterPage, RasterEngraver) read and write it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Format.h"
#include "core/Units.h"
#include "raster/Dither.h"

namespace vorn {

// A numeric control's range, step and default. Step 0: a slide, which gives real values.
struct ValueRange {
  double minimum;
  double maximum;
  double step;
  double initial;
  double clamp(double value) const { return std::clamp(value, minimum, maximum); }
};

struct RasterPageModel {
  // Operator settings, read at the moment they are used.
  static constexpr ValueRange kThresholdRange{0, 255, 0, 150};    // gray level
  static constexpr ValueRange kSizeRange{0.005, 5, 0, 5};         // inches, the engraving's width
  static constexpr ValueRange kSweepRange{2, 5, 1, 0};            // whole inches; 0: automatic
  static constexpr ValueRange kResolutionRange{50, 200, 1, 150};  // pixels per inch
  static constexpr ValueRange kHoldoffRange{0, 0.5, 0.001, 0};    // inches; defaults below
  // The hold-offs lead the laser's switching by its enable delay. This machine's laser answers
  // at once: any lead would move zig rows back and zag rows forward, apart from each other.
  static constexpr double kZigHoldoffDefault = 0;  // inches
  static constexpr double kZagHoldoffDefault = 0;  // inches

  double threshold = kThresholdRange.initial;    // gray level, slide 0-255
  // The engraving's width, inches: the picture is resampled to size x ppi columns (and as many
  // rows as keep its proportions). A picture loaded takes its own size at the current ppi.
  double size = kSizeRange.initial;
  // The X sweep of every line, whole inches: the controller program sweeps 2, 3, 4 or 5 inches.
  // 0 (the page's way): the shortest sweep that holds the engraving.
  int sweep = 0;
  double resolution = kResolutionRange.initial;  // pixels per inch, slide 50-200, whole
  double zigHoldoff = kZigHoldoffDefault;        // inches, edit "x1 holdoff", 3 decimals
  double zagHoldoff = kZagHoldoffDefault;        // inches, edit "x2 holdoff", 3 decimals
  bool columnTest = false;                       // toggle "Do Column Test"
  // How gray becomes burned pixels; read when a run starts and by the preview.
  DitherMode dither = DitherMode::Threshold;
  bool run = false;                              // toggle "RUN" / "Processing."
  // Whether RUN may start now, and why not (empty when it may): follows the machine's job and
  // the emergency stop (RasterEngraver::refreshStart).
  bool runEnabled = true;
  std::string runRefusal;
  // The units lengths show in (the panel's units switch).
  Units units = Units::Inches;

  // Setters for values that come from outside a control (command line, tests): a control
  // never goes past its range, so neither does the model.
  void setThreshold(double v) { threshold = kThresholdRange.clamp(v); }
  void setSize(double v) { size = kSizeRange.clamp(v); }
  void setSweep(double v) {
    sweep = v <= 0 ? 0 : static_cast<int>(std::lround(kSweepRange.clamp(v)));
  }
  void setResolution(double v) { resolution = std::round(kResolutionRange.clamp(v)); }
  void setZigHoldoff(double v) { zigHoldoff = kHoldoffRange.clamp(v); }
  void setZagHoldoff(double v) { zagHoldoff = kHoldoffRange.clamp(v); }

  int ppi() const { return static_cast<int>(resolution); }
  // The sweep in use: the one set, or the shortest whole inches (2 at least) that hold the size.
  int sweepInches() const {
    if (sweep > 0) return sweep;
    const int holding = static_cast<int>(std::ceil(size - 1e-9));
    return std::clamp(holding, static_cast<int>(kSweepRange.minimum),
                      static_cast<int>(kSweepRange.maximum));
  }
  // Elements of every line: one per picture column over the sweep.
  int lineLength() const { return sweepInches() * ppi(); }
  // The engraved picture's columns at this size, and its rows for a picture of `width` x
  // `height` pixels: its proportions kept.
  int columns() const { return std::max(1, static_cast<int>(std::lround(size * ppi()))); }
  int rowsFor(int width, int height) const {
    if (width <= 0 || height <= 0) return 0;
    return std::max(1,
                    static_cast<int>(std::lround(static_cast<double>(columns()) * height / width)));
  }

  // Captions.
  std::string thresholdCaption = "Gray scale threshold: 150";
  std::string sizeCaption = "width (in)";
  std::string resolutionCaption = "pixels per inch: 150";
  // The engraving's width and height in the panel's units, and the sweep in use.
  std::string sizeReadout;
  std::string sweepReadout;

  // Picture side.
  int fileFilterIndex = 1;  // 1-based filter of the last file dialog: bmp, jpg, gif, png
  std::string pathField;      // full path of the last file chosen
  std::string infoLine;       // the picture's properties after a load
  int pictureGeneration = 0;  // counts successful loads: the page redraws its picture on change
  static constexpr int kPictureLeft = 10, kPictureTop = 85;  // page pixels
  static constexpr int kPictureWidth = 300, kPictureHeight = 300;
  static constexpr int kReadoutOffsetX = 10, kReadoutOffsetY = 100;  // page pixels

  // Current-line slide beside the picture and its numeric read-out.
  int currentLine = 0;
  int currentLineMaximum = 0;  // picture height after a load

  // Read-outs.
  int zigHoldoffCounts = 0;  // X counts
  int zagHoldoffCounts = 0;  // X counts
  double deltaYMove = 0;     // "deltaY move": the line step, inches, 4 decimals
  double taskTimerMs = 0;    // "task timer", milliseconds, 3 decimals
  // The engraving's machine time so far and still to come (from the pace of the lines so far;
  // -1 until a line has gone out), while it runs.
  int64_t elapsedMs = 0;
  int64_t remainingMs = -1;
  int totalPixels = 0;       // "total pixels": points of the last preview
  double zoom = 0;           // "Zoom:" read-out of the 3D graph
  // Said on the page when a preview filled the point store and stopped early; empty otherwise.
  std::string previewNote;

  // 3D graph: one plot of the preview points (X column, Y row, Z height) and the "Laser" cursor.
  std::vector<double> plotX, plotY, plotZ;
  double axisXMin = 0, axisXMax = 300;
  double axisYMin = 0, axisYMax = 300;
  double axisZMin = -0.25, axisZMax = 0.25;
  double laserCursor = 0;
  int resetPerspectiveCount = 0;  // counts "reset XY perspective" requests for the page

  // The machine's encoder counts per inch, as the last status tick read them: the counts and
  // line step the read-outs show.
  float countsPerInchX = 0;
  float countsPerInchY = 0;
  // Rows of the engraved (resampled) picture; 0 without a picture.
  int engravedRows = 0;

  // Every caption and read-out from the values in use now.
  void showValuesInUse() {
    const std::string threshold =
        format("pixel gray scale threshold: %d", static_cast<int>(this->threshold));
    if (thresholdCaption.size() < 3 || thresholdCaption.substr(thresholdCaption.rfind(' ') + 1) !=
                                           threshold.substr(threshold.rfind(' ') + 1)) {
      thresholdCaption = threshold;
    }
    resolutionCaption = format("pixels per inch: %d", ppi());
    const bool metric = isMetric(units);
    sizeCaption = metric ? "width (mm)" : "width (in)";
    const double unit = unitsPerInch(units);
    const char* name = unitSymbol(units);
    const int decimals = metric ? 1 : 3;
    const double wide = static_cast<double>(columns()) / ppi() * unit;
    sizeReadout = engravedRows > 0 ? format("%.*f x %.*f %s", decimals, wide, decimals,
                                            static_cast<double>(engravedRows) / ppi() * unit, name)
                                   : format("%.*f %s wide", decimals, wide, name);
    sweepReadout = format("sweep: %d in", sweepInches());
    if (countsPerInchX > 0) {
      zigHoldoffCounts = static_cast<int>(zigHoldoff * countsPerInchX);
      zagHoldoffCounts = static_cast<int>(zagHoldoff * countsPerInchX);
    }
    if (countsPerInchY > 0) {
      // The step the machine makes: whole counts per line.
      deltaYMove = std::trunc(countsPerInchY / static_cast<float>(ppi())) / countsPerInchY;
    }
  }

  void clearPlot() {
    plotX.clear();
    plotY.clear();
    plotZ.clear();
  }
};

}  // namespace vorn
