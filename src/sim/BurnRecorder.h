// BurnRecorder - what the laser burned: the spot's track while output 2 is set, kept as strokes
// in inches of the reported frame, and its picture of the machine's X/Y travel (white, burned
// dark, origin at the bottom left), either drawn at the end or as the strokes come.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sim/SimConfig.h"

namespace vorn::sim {

class AxisMotion;
struct BurnCanvas;
struct DigitalIo;

struct BurnStroke {
  double x0, y0, x1, y1;  // inches (kept strokes); a dot has both ends equal
};

class BurnRecorder {
 public:
  BurnRecorder(const SimConfig& config, const AxisMotion& axes, const DigitalIo& io);

  // Follows the spot to where it is now (after every servo sample and output change).
  void sample();

  // The strokes kept (and the one burning now).
  std::vector<BurnStroke> strokes() const;
  void clear();
  // Keeps no record at all.
  void stop();
  // Draws the strokes into a picture of this resolution and spot as they are burned, keeping
  // only the few not yet drawn.
  void drawAsItComes(double dotsPerInch, double spotInches);
  // Saves the picture; false when the file cannot be written or the size is out of reach.
  bool render(const std::string& path, double dotsPerInch, double spotInches);

 private:
  void closeStroke();
  void keepStroke(const BurnStroke& stroke);
  void drawPendingStrokes();

  const SimConfig* config_;
  const AxisMotion* axes_;
  const DigitalIo* io_;
  std::vector<BurnStroke> burn_;
  bool kept_ = true;                    // stop clears it
  std::shared_ptr<BurnCanvas> canvas_;  // drawAsItComes
  // The stroke burning now, in reported counts: inches are worked out only for the strokes kept,
  // not at every sample.
  BurnStroke openInInches() const;
  bool strokeOpen_ = false;
  BurnStroke open_{};
};

}  // namespace vorn::sim
