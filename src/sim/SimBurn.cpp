// The burn record: the laser spot's track while output bit 2 is set, kept as strokes in inches,
// and its rendering as a picture of the machine's X/Y travel.
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QSaveFile>
#include <cmath>

#include "sim/SimController.h"

namespace vorn::sim {

namespace {
constexpr uint8_t kLaserBit = 0x02;     // output 2 gates the laser
constexpr double kStraightInches = 1e-5;  // a sample this close to the stroke's line extends it
}  // namespace

void SimController::afterStep() { burnSample(); }

void SimController::closeStroke() {
  if (!strokeOpen_) return;
  burn_.push_back({strokeX0_, strokeY0_, strokeX1_, strokeY1_});
  strokeOpen_ = false;
}

void SimController::burnSample() {
  const bool on = outputs_ & kLaserBit;
  if (!on && !strokeOpen_) return;
  const double x = reported(0) / config_.countsPerInch[0];
  const double y = reported(1) / config_.countsPerInch[1];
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
      burn_.push_back({strokeX0_, strokeY0_, strokeX1_, strokeY1_});
      strokeX0_ = strokeX1_;
      strokeY0_ = strokeY1_;
    }
    strokeX1_ = x;
    strokeY1_ = y;
  }
  if (!on) closeStroke();
}

std::vector<BurnStroke> SimController::burnRecord() {
  std::lock_guard guard(mutex_);
  catchUp();
  std::vector<BurnStroke> out = burn_;
  if (strokeOpen_) out.push_back({strokeX0_, strokeY0_, strokeX1_, strokeY1_});
  return out;
}

void SimController::clearBurnRecord() {
  std::lock_guard guard(mutex_);
  catchUp();
  burn_.clear();
  if (strokeOpen_) {
    strokeX0_ = strokeX1_;
    strokeY0_ = strokeY1_;
  }
}

bool SimController::renderBurn(const std::string& path, double dotsPerInch, double spotInches) {
  std::vector<BurnStroke> strokes = burnRecord();
  std::lock_guard guard(mutex_);
  if (!(dotsPerInch > 0 && dotsPerInch <= 2400)) return false;
  // The frame is the machine's travel in the reported frame (DP moves it with the readout).
  double lo[2], hi[2];
  for (int i = 0; i < 2; ++i) {
    lo[i] = axes_[i].shift / config_.countsPerInch[i];
    hi[i] = lo[i] + config_.axisLengthInches[i];
  }
  const double width = std::ceil((hi[0] - lo[0]) * dotsPerInch);
  const double height = std::ceil((hi[1] - lo[1]) * dotsPerInch);
  if (!(width >= 1 && height >= 1 && width * height <= 400e6)) return false;
  QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_Grayscale8);
  image.fill(255);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(QPen(QColor(160, 160, 160), 1));
  painter.drawRect(0, 0, image.width() - 1, image.height() - 1);
  QPen pen(QColor(0, 0, 0), std::max(1.0, spotInches * dotsPerInch), Qt::SolidLine, Qt::RoundCap);
  painter.setPen(pen);
  auto map = [&](double x, double y) {
    return QPointF((x - lo[0]) * dotsPerInch, height - (y - lo[1]) * dotsPerInch);
  };
  for (const BurnStroke& s : strokes) {
    if (s.x0 == s.x1 && s.y0 == s.y1) painter.drawPoint(map(s.x0, s.y0));
    else painter.drawLine(map(s.x0, s.y0), map(s.x1, s.y1));
  }
  painter.end();
  // Written beside and renamed when complete: a failed write leaves no empty picture behind.
  QSaveFile file(QString::fromStdString(path));
  file.setDirectWriteFallback(true);  // a device such as /dev/stdout
  if (!file.open(QIODevice::WriteOnly)) return false;
  if (!image.save(&file, "PNG")) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

}  // namespace vorn::sim
