#include "raster/Picture.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImageReader>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/Format.h"

namespace vorn {

namespace {

constexpr double kInchesPerMeter = 0.0254;
constexpr int kDefaultDpi = 96;

// The formats the engraving accepts. Qt can read more (PNG, SVG, ...), but those are not
// engraving pictures and each extra decoder is one more reader of outside input.
bool acceptedFormat(const QByteArray& format) {
  const QByteArray f = format.toLower();
  return f == "bmp" || f == "dib" || f == "jpeg" || f == "jpg" || f == "gif";
}

// Reads one picture from `device`: BMP first, then whatever its content says it is.
QImage readPicture(QIODevice& device) {
  {
    QImageReader asBmp(&device, "bmp");
    asBmp.setAutoDetectImageFormat(false);
    QImage image = asBmp.read();
    if (!image.isNull()) return image;
  }
  device.seek(0);
  const QByteArray format = QImageReader::imageFormat(&device);
  if (!acceptedFormat(format)) return {};
  device.seek(0);
  QImageReader reader(&device, format);
  reader.setAutoDetectImageFormat(false);
  return reader.read();
}

}  // namespace

bool Picture::load(const std::string& path) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) return false;
  return adopt(readPicture(file));
}

bool Picture::loadFromData(const uint8_t* data, size_t size) {
  QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data),
                                             static_cast<qsizetype>(size));
  QBuffer buffer(&bytes);
  if (!buffer.open(QIODevice::ReadOnly)) return false;
  return adopt(readPicture(buffer));
}

void Picture::clear() {
  image_ = QImage();
  bitsPerPixel_ = 0;
  hasAlpha_ = false;
}

// Brings every decoded picture to one of two layouts (8-bit palette, or 32-bit colour) so that
// pixel reads are a plain lookup; remembers the depth the file had.
bool Picture::adopt(QImage decoded) {
  if (decoded.isNull() || decoded.width() <= 0 || decoded.height() <= 0) return false;

  int bits = 0;
  switch (decoded.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
      bits = 1;
      decoded = decoded.convertToFormat(QImage::Format_Indexed8);
      break;
    case QImage::Format_Indexed8: {
      const int colours = decoded.colorCount();
      bits = colours <= 2 ? 1 : colours <= 16 ? 4 : 8;
      break;
    }
    case QImage::Format_Grayscale8: {
      // A gray JPEG is a palette picture whose index is its gray level.
      QImage indexed(decoded.width(), decoded.height(), QImage::Format_Indexed8);
      if (indexed.isNull()) return false;
      QList<QRgb> ramp(256);
      for (int i = 0; i < 256; ++i) ramp[i] = qRgb(i, i, i);
      indexed.setColorTable(ramp);
      for (int row = 0; row < decoded.height(); ++row) {
        std::memcpy(indexed.scanLine(row), decoded.constScanLine(row),
                    static_cast<size_t>(decoded.width()));
      }
      indexed.setDotsPerMeterX(decoded.dotsPerMeterX());
      indexed.setDotsPerMeterY(decoded.dotsPerMeterY());
      decoded = indexed;
      bits = 8;
      break;
    }
    default:
      if (decoded.hasAlphaChannel()) {
        decoded = decoded.convertToFormat(QImage::Format_ARGB32);
        bits = 32;
      } else {
        decoded = decoded.convertToFormat(QImage::Format_RGB32);
        bits = 24;
      }
      break;
  }
  if (decoded.isNull()) return false;

  image_ = decoded;
  bitsPerPixel_ = bits;
  hasAlpha_ = image_.hasAlphaChannel();
  if (image_.format() == QImage::Format_Indexed8) {
    // Indices past the colour table (a damaged file) read as black, opaque-less.
    palette_.fill(0);
    grayOfIndex_.fill(0);
    const int colours = std::min(image_.colorCount(), 256);
    for (int i = 0; i < colours; ++i) {
      palette_[static_cast<size_t>(i)] = image_.color(i);
      grayOfIndex_[static_cast<size_t>(i)] = static_cast<uint8_t>(
          grayOf(qRed(palette_[static_cast<size_t>(i)]), qGreen(palette_[static_cast<size_t>(i)]),
                 qBlue(palette_[static_cast<size_t>(i)])));
    }
  }
  return true;
}

int Picture::xDpi() const {
  const int dpm = image_.dotsPerMeterX();
  return dpm > 0 ? static_cast<int>(std::lround(dpm * kInchesPerMeter)) : kDefaultDpi;
}

int Picture::yDpi() const {
  const int dpm = image_.dotsPerMeterY();
  return dpm > 0 ? static_cast<int>(std::lround(dpm * kInchesPerMeter)) : kDefaultDpi;
}

QRgb Picture::rgbAt(int x, int y) const {
  const uchar* line = image_.constScanLine(qtRow(y));
  if (image_.format() == QImage::Format_Indexed8) return palette_[line[x]];
  return reinterpret_cast<const QRgb*>(line)[x];
}

int Picture::gray(int x, int y) const {
  if (!isInside(x, y)) return 0;
  const uchar* line = image_.constScanLine(qtRow(y));
  if (image_.format() == QImage::Format_Indexed8) return grayOfIndex_[line[x]];
  const QRgb rgb = reinterpret_cast<const QRgb*>(line)[x];
  return grayOf(qRed(rgb), qGreen(rgb), qBlue(rgb));
}

int Picture::paletteIndex(int x, int y) const {
  if (!isInside(x, y) || image_.format() != QImage::Format_Indexed8) return 0;
  return image_.constScanLine(qtRow(y))[x];
}

PixelColor Picture::color(int x, int y) const {
  if (!isInside(x, y)) return {};
  const QRgb rgb = rgbAt(x, y);
  return PixelColor{qRed(rgb), qGreen(rgb), qBlue(rgb), hasAlpha_ ? qAlpha(rgb) : 0};
}

std::string Picture::infoText() const {
  return format("W:%d H:%d Bpp:%d Xdpi: %d, Ydpi: %d, Layers: %d", width(), height(),
                bitsPerPixel(), xDpi(), yDpi(), layers());
}

}  // namespace vorn
