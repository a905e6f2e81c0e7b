// The burn record: the laser spot's track while output bit 2 is set, kept as strokes in inches,
// and its rendering as a picture of the machine's X/Y travel.
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QSaveFile>
#include <cmath>

#include "sim/BurnRecorder.h"
#include "sim/AxisMotion.h"
#include "sim/DigitalIo.h"

namespace vorn::sim {

namespace {
constexpr uint8_t kLaserBit = 0x02;     // output 2 gates the laser
constexpr double kStraightInches = 1e-5;  // a sample this close to the stroke's line extends it
constexpr size_t kStrokesPerDrawing = 4096;  // strokes gathered before they are drawn
}  // namespace

// A picture of the machine's X/Y travel being drawn as the strokes come.
struct BurnCanvas {
  double dotsPerInch = 0, spotInches = 0;
  double height = 0;
  double lo[2] = {0, 0};  // readout frame (inches) of the travel's reverse ends
  QImage image;
};

namespace {

// The travel's reverse ends in the reported frame, inches (DP moves that frame with the readout).
void frameOf(const AxisMotion& axes, const SimConfig& config, double lo[2], double hi[2]) {
  for (int i = 0; i < 2; ++i) {
    lo[i] = axes[i].shift / config.countsPerInch[i];
    hi[i] = lo[i] + config.axisLengthInches[i];
  }
}

// A blank picture of the travel with its grey border; null when the size is out of reach.
QImage blankPicture(const double lo[2], const double hi[2], double dotsPerInch, double* height) {
  if (!(dotsPerInch > 0 && dotsPerInch <= 2400)) return {};
  const double width = std::ceil((hi[0] - lo[0]) * dotsPerInch);
  *height = std::ceil((hi[1] - lo[1]) * dotsPerInch);
  if (!(width >= 1 && *height >= 1 && width * *height <= 400e6)) return {};
  QImage image(static_cast<int>(width), static_cast<int>(*height), QImage::Format_Grayscale8);
  image.fill(255);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(QPen(QColor(160, 160, 160), 1));
  painter.drawRect(0, 0, image.width() - 1, image.height() - 1);
  return image;
}

// Draws strokes (inches of the frame whose reverse ends are `lo`) onto the picture.
void drawStrokes(QImage& image, const std::vector<BurnStroke>& strokes, const double lo[2],
                 double height, double dotsPerInch, double spotInches) {
  if (strokes.empty()) return;
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, false);
  QPen pen(QColor(0, 0, 0), std::max(1.0, spotInches * dotsPerInch), Qt::SolidLine, Qt::RoundCap);
  painter.setPen(pen);
  auto map = [&](double x, double y) {
    return QPointF((x - lo[0]) * dotsPerInch, height - (y - lo[1]) * dotsPerInch);
  };
  for (const BurnStroke& s : strokes) {
    if (s.x0 == s.x1 && s.y0 == s.y1) painter.drawPoint(map(s.x0, s.y0));
    else painter.drawLine(map(s.x0, s.y0), map(s.x1, s.y1));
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
  drawStrokes(canvas.image, burn_, canvas.lo, canvas.height, canvas.dotsPerInch,
              canvas.spotInches);
  burn_.clear();
}

void BurnRecorder::closeStroke() {
  if (!strokeOpen_) return;
  keepStroke({strokeX0_, strokeY0_, strokeX1_, strokeY1_});
  strokeOpen_ = false;
}

void BurnRecorder::sample() {
  if (!kept_) return;
  const bool on = io_->outputs & kLaserBit;
  if (!on && !strokeOpen_) return;
  if (canvas_) {
    // The readout frame moved (DP): what was burned so far is drawn in the frame it was burned in.
    BurnCanvas& canvas = *canvas_;
    const double loX = (*axes_)[0].shift / config_->countsPerInch[0];
    const double loY = (*axes_)[1].shift / config_->countsPerInch[1];
    if (loX != canvas.lo[0] || loY != canvas.lo[1]) {
      drawPendingStrokes();
      canvas.lo[0] = loX;
      canvas.lo[1] = loY;
    }
  }
  const double x = axes_->reported(0) / config_->countsPerInch[0];
  const double y = axes_->reported(1) / config_->countsPerInch[1];
  if (!strokeOpen_) {
    strokeOpen_ = true;
    strokeX0_ = strokeX1_ = x;
    strokeY0_ = strokeY1_ = y;
    return;
  }
  // The spot travelled here with the laser on, even when it goes off now.
  if (x != strokeX1_ || y != strokeY1_) {
    const double dx = strokeX1_ - strokeX0_, dy = strokeY1_ - strokeY0_;
    const double length = std::hypot(dx, dy);
    const double off = length > 0 ? std::fabs((x - strokeX0_) * dy - (y - strokeY0_) * dx) / length : 0;
    const double along = length > 0 ? ((x - strokeX0_) * dx + (y - strokeY0_) * dy) / length : 0;
    if (length > 0 && !(off < kStraightInches && along >= length)) {
      keepStroke({strokeX0_, strokeY0_, strokeX1_, strokeY1_});
      strokeX0_ = strokeX1_;
      strokeY0_ = strokeY1_;
    }
    strokeX1_ = x;
    strokeY1_ = y;
  }
  if (!on) closeStroke();
}

std::vector<BurnStroke> BurnRecorder::strokes() const {
  std::vector<BurnStroke> out = burn_;
  if (strokeOpen_) out.push_back({strokeX0_, strokeY0_, strokeX1_, strokeY1_});
  return out;
}

void BurnRecorder::clear() {
  burn_.clear();
  if (canvas_) {
    // The picture drawn so far goes with the record.
    BurnCanvas& canvas = *canvas_;
    double hi[2];
    frameOf(*axes_, *config_, canvas.lo, hi);
    canvas.image = blankPicture(canvas.lo, hi, canvas.dotsPerInch, &canvas.height);
  }
  if (strokeOpen_) {
    strokeX0_ = strokeX1_;
    strokeY0_ = strokeY1_;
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
  frameOf(*axes_, *config_, canvas->lo, hi);
  canvas->image = blankPicture(canvas->lo, hi, dotsPerInch, &canvas->height);
  if (canvas->image.isNull()) return;  // renderBurn refuses this resolution as well
  canvas->dotsPerInch = dotsPerInch;
  canvas->spotInches = spotInches;
  kept_ = true;
  canvas_ = std::move(canvas);
  // What was burned before is drawn at once.
  drawPendingStrokes();
}

namespace {

// Written beside and renamed when complete: a failed write leaves no empty picture behind.
bool savePicture(const QImage& image, const std::string& path) {
  QSaveFile file(QString::fromStdString(path));
  file.setDirectWriteFallback(true);  // a device such as /dev/stdout
  if (!file.open(QIODevice::WriteOnly)) return false;
  if (!image.save(&file, "PNG")) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

}  // namespace

bool BurnRecorder::render(const std::string& path, double dotsPerInch, double spotInches) {
  if (canvas_ && canvas_->dotsPerInch == dotsPerInch &&
      canvas_->spotInches == spotInches) {
    drawPendingStrokes();
    BurnCanvas& canvas = *canvas_;
    if (!strokeOpen_) return savePicture(canvas.image, path);
    // The stroke still burning is shown, but stays open for the strokes to come.
    QImage picture = canvas.image.copy();
    drawStrokes(picture, {{strokeX0_, strokeY0_, strokeX1_, strokeY1_}}, canvas.lo, canvas.height,
                canvas.dotsPerInch, canvas.spotInches);
    return savePicture(picture, path);
  }
  std::vector<BurnStroke> strokes = burn_;
  if (strokeOpen_) strokes.push_back({strokeX0_, strokeY0_, strokeX1_, strokeY1_});
  double lo[2], hi[2], height = 0;
  frameOf(*axes_, *config_, lo, hi);
  QImage image = blankPicture(lo, hi, dotsPerInch, &height);
  if (image.isNull()) return false;
  drawStrokes(image, strokes, lo, height, dotsPerInch, spotInches);
  return savePicture(image, path);
}

}  // namespace vorn::sim
