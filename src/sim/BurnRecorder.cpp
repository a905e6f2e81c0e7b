// The burn record: the laser spot's track while output bit 2 is set, kept as strokes in inches,
// and its rendering as a picture of the machine's X/Y travel.
#include "sim/BurnRecorder.h"

#include <algorithm>
#include <cmath>

#include "sim/AxisMotion.h"
#include "sim/BurnPicture.h"
#include "sim/DigitalIo.h"

namespace vorn::sim {

namespace {
constexpr uint8_t kLaserBit = 0x02;     // output 2 gates the laser
constexpr double kStraightInches = 1e-5;  // a sample this close to the stroke's line extends it
constexpr size_t kStrokesPerDrawing = 4096;  // strokes gathered before they are drawn

// The travel's reverse ends in the reported frame, inches (DP moves that frame with the readout).
void frameOf(const AxisMotion& axes, const SimConfig& config, double lo[2], double hi[2]) {
  for (int i = 0; i < 2; ++i) {
    lo[i] = axes[i].shift / config.countsPerInch[i];
    hi[i] = lo[i] + config.axisLengthInches[i];
  }
}

}  // namespace

// A picture of the machine's X/Y travel being drawn as the strokes come.
struct BurnCanvas {
  double dotsPerInch = 0, spotInches = 0;
  double height = 0;
  double lo[2] = {0, 0};     // readout frame (inches) of the travel's reverse ends
  double shift[2] = {0, 0};  // the X and Y shifts of the readout that frame follows
  BurnPicture picture;

  // Takes the readout frame as it is now; `hi` gets the travel's forward ends in it.
  void follow(const AxisMotion& axes, const SimConfig& config, double hi[2]) {
    frameOf(axes, config, lo, hi);
    shift[0] = axes[0].shift;
    shift[1] = axes[1].shift;
  }
};

namespace {

// A blank picture of the travel; null when the size is out of reach.
BurnPicture blankPicture(const double lo[2], const double hi[2], double dotsPerInch, double* height) {
  if (!(dotsPerInch > 0 && dotsPerInch <= 2400)) return {};
  const double width = std::ceil((hi[0] - lo[0]) * dotsPerInch);
  *height = std::ceil((hi[1] - lo[1]) * dotsPerInch);
  return BurnPicture(width, *height);
}

// Burns strokes (inches of the frame whose reverse ends are `lo`) into the picture, the origin
// at the bottom left; a spot narrower than a pixel still burns one pixel wide.
void drawStrokes(BurnPicture& picture, const std::vector<BurnStroke>& strokes, const double lo[2],
                 double height, double dotsPerInch, double spotInches) {
  const double radius = std::max(1.0, spotInches * dotsPerInch) / 2;
  for (const BurnStroke& s : strokes) {
    picture.burn((s.x0 - lo[0]) * dotsPerInch, height - (s.y0 - lo[1]) * dotsPerInch,
                 (s.x1 - lo[0]) * dotsPerInch, height - (s.y1 - lo[1]) * dotsPerInch, radius);
  }
}

}  // namespace

BurnRecorder::BurnRecorder(const SimConfig& config, const AxisMotion& axes, const DigitalIo& io)
    : config_(&config), axes_(&axes), io_(&io) {}

void BurnRecorder::keepStroke(const BurnStroke& stroke) {
  burn_.push_back(stroke);
  if (canvas_ && burn_.size() >= kStrokesPerDrawing) drawPendingStrokes();
}

void BurnRecorder::drawPendingStrokes() {
  BurnCanvas& canvas = *canvas_;
  drawStrokes(canvas.picture, burn_, canvas.lo, canvas.height, canvas.dotsPerInch,
              canvas.spotInches);
  burn_.clear();
}

void BurnRecorder::closeStroke() {
  if (!strokeOpen_) return;
  keepStroke(openInInches());
  strokeOpen_ = false;
}

void BurnRecorder::sample() {
  if (!kept_) return;
  const bool on = io_->outputs & kLaserBit;
  if (!on && !strokeOpen_) return;
  if (canvas_) {
    // The readout frame moved (DP): what was burned so far is drawn in the frame it was burned in.
    BurnCanvas& canvas = *canvas_;
    if ((*axes_)[0].shift != canvas.shift[0] || (*axes_)[1].shift != canvas.shift[1]) {
      drawPendingStrokes();
      double hi[2];
      canvas.follow(*axes_, *config_, hi);
    }
  }
  const double x = axes_->reported(0), y = axes_->reported(1);
  if (!strokeOpen_) {
    strokeOpen_ = true;
    open_ = {x, y, x, y};
    return;
  }
  // The spot travelled here with the laser on, even when it goes off now.
  if (x != open_.x1 || y != open_.y1) {
    // The stroke grows while the spot goes on past its end within kStraightInches of its line.
    // Both tests are in inches, multiplied through by the squares of the counts per inch so that
    // they need no division (and, scaled by the stroke's length, no square root).
    const double cx = config_->countsPerInch[0], cy = config_->countsPerInch[1];
    const double wx = cy * cy, wy = cx * cx;
    const double dx = open_.x1 - open_.x0, dy = open_.y1 - open_.y0;
    const double length2 = dx * dx * wx + dy * dy * wy;
    const double across = (x - open_.x0) * dy - (y - open_.y0) * dx;
    const double along = (x - open_.x0) * dx * wx + (y - open_.y0) * dy * wy;
    const bool straightOn =
        across * across < kStraightInches * kStraightInches * length2 && along >= length2;
    if (length2 > 0 && !straightOn) {
      keepStroke(openInInches());
      open_.x0 = open_.x1;
      open_.y0 = open_.y1;
    }
    open_.x1 = x;
    open_.y1 = y;
  }
  if (!on) closeStroke();
}

BurnStroke BurnRecorder::openInInches() const {
  const double cx = config_->countsPerInch[0], cy = config_->countsPerInch[1];
  return {open_.x0 / cx, open_.y0 / cy, open_.x1 / cx, open_.y1 / cy};
}

std::vector<BurnStroke> BurnRecorder::strokes() const {
  std::vector<BurnStroke> out = burn_;
  if (strokeOpen_) out.push_back(openInInches());
  return out;
}

void BurnRecorder::clear() {
  burn_.clear();
  if (canvas_) {
    // The picture drawn so far goes with the record.
    BurnCanvas& canvas = *canvas_;
    double hi[2];
    canvas.follow(*axes_, *config_, hi);
    canvas.picture = blankPicture(canvas.lo, hi, canvas.dotsPerInch, &canvas.height);
  }
  if (strokeOpen_) {
    open_.x0 = open_.x1;
    open_.y0 = open_.y1;
  }
}

void BurnRecorder::stop() {
  kept_ = false;
  canvas_.reset();
  burn_.clear();
  burn_.shrink_to_fit();
  strokeOpen_ = false;
}

void BurnRecorder::drawAsItComes(double dotsPerInch, double spotInches) {
  auto canvas = std::make_shared<BurnCanvas>();
  double hi[2];
  canvas->follow(*axes_, *config_, hi);
  canvas->picture = blankPicture(canvas->lo, hi, dotsPerInch, &canvas->height);
  if (canvas->picture.isNull()) return;  // renderBurn refuses this resolution as well
  canvas->dotsPerInch = dotsPerInch;
  canvas->spotInches = spotInches;
  kept_ = true;
  canvas_ = std::move(canvas);
  // What was burned before is drawn at once.
  drawPendingStrokes();
}

bool BurnRecorder::render(const std::string& path, double dotsPerInch, double spotInches) {
  if (canvas_ && canvas_->dotsPerInch == dotsPerInch &&
      canvas_->spotInches == spotInches) {
    drawPendingStrokes();
    BurnCanvas& canvas = *canvas_;
    if (!strokeOpen_) return canvas.picture.save(path);
    // The stroke still burning is shown, but stays open for the strokes to come.
    BurnPicture picture = canvas.picture;
    drawStrokes(picture, {openInInches()}, canvas.lo, canvas.height,
                canvas.dotsPerInch, canvas.spotInches);
    return picture.save(path);
  }
  std::vector<BurnStroke> strokes = burn_;
  if (strokeOpen_) strokes.push_back(openInInches());
  double lo[2], hi[2], height = 0;
  frameOf(*axes_, *config_, lo, hi);
  BurnPicture picture = blankPicture(lo, hi, dotsPerInch, &height);
  drawStrokes(picture, strokes, lo, height, dotsPerInch, spotInches);
  return picture.save(path);
}

}  // namespace vorn::sim
