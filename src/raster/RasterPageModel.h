// RasterPageModel - the values of the raster ("Digitizer") page: the engraving settings the
// operator sets, the read-outs the picture loader and the engraving write, and the state of
// the page's picture window and 3D preview graph. A plain struct: the Qt page mirrors it, the
// behaviour classes (RasterPage, RasterEngraver) read and write it.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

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
  static constexpr ValueRange kWidthRange{2, 5, 0, 5};            // inches
  static constexpr ValueRange kResolutionRange{50, 200, 0, 150};  // pixels per inch
  static constexpr ValueRange kHoldoffRange{0, 0.5, 0.001, 0};    // inches; defaults below
  static constexpr double kZigHoldoffDefault = 0.012;             // inches
  static constexpr double kZagHoldoffDefault = 0.001;             // inches

  double threshold = kThresholdRange.initial;    // gray level, slide 0-255
  double width = kWidthRange.initial;            // inches, slide 2-5
  double resolution = kResolutionRange.initial;  // pixels per inch, slide 50-200
  double zigHoldoff = kZigHoldoffDefault;        // inches, edit "x1 holdoff", 3 decimals
  double zagHoldoff = kZagHoldoffDefault;        // inches, edit "x2 holdoff", 3 decimals
  bool columnTest = false;                       // toggle "Do Column Test"
  // How gray becomes burned pixels; read when a run starts and by the preview.
  DitherMode dither = DitherMode::Threshold;
  bool run = false;                              // toggle "RUN" / "Processing."
  bool runEnabled = true;  // the panel disables RUN while a G-code program runs

  // Setters for values that come from outside a control (command line, tests): a control
  // never goes past its range, so neither does the model.
  void setThreshold(double v) { threshold = kThresholdRange.clamp(v); }
  void setWidth(double v) { width = kWidthRange.clamp(v); }
  void setResolution(double v) { resolution = kResolutionRange.clamp(v); }
  void setZigHoldoff(double v) { zigHoldoff = kHoldoffRange.clamp(v); }
  void setZagHoldoff(double v) { zagHoldoff = kHoldoffRange.clamp(v); }

  // Captions.
  std::string thresholdCaption = "Gray scale threshold: 150";
  std::string widthCaption = "width (in)";
  std::string resolutionCaption = "pixels per inch: 150";

  // Picture side.
  int fileFilterIndex = 1;    // 1-based filter of the last file dialog: 1 bmp, 2 jpg, 3 gif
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
  double deltaYMove = 0;     // "deltaY move", 4 decimals
  double taskTimerMs = 0;    // "task timer", milliseconds, 3 decimals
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

  void clearPlot() {
    plotX.clear();
    plotY.clear();
    plotZ.clear();
  }
};

}  // namespace vorn
