#include "raster/Picture.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QImageReader>
#include <QList>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/Format.h"

namespace vorn {

namespace {

constexpr int kDefaultDpi = 96;

// The formats the engraving accepts. Qt can read more (SVG, ...), but those are not engraving
// pictures and each extra decoder is one more reader of outside input.
bool acceptedFormat(const QByteArray& format) {
  const QByteArray f = format.toLower();
  return f == "bmp" || f == "dib" || f == "jpeg" || f == "jpg" || f == "gif" || f == "png";
}

uint32_t le16(const QByteArray& b, qsizetype at) {
  return static_cast<uint8_t>(b[at]) | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8;
}
uint32_t le32(const QByteArray& b, qsizetype at) {
  return le16(b, at) | le16(b, at + 2) << 16;
}
uint32_t be16(const QByteArray& b, qsizetype at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) << 8 | static_cast<uint8_t>(b[at + 1]);
}

int dpiFromPelsPerMeter(int64_t perMeter) {
  return perMeter > 0
             ? static_cast<int>(std::floor(static_cast<double>(perMeter) * 254.0 / 10000.0 + 0.5))
             : kDefaultDpi;
}

// Bits per pixel as the file stores them: palette depths as they are, every colour depth as 24.
int paletteBits(int bits) {
  return bits <= 1 ? 1 : bits <= 4 ? 4 : bits <= 8 ? 8 : 24;
}

// What the decoder does not keep: the file's own depth, resolution, and for GIF the palette
// that its pixels index.
struct FileFacts {
  int bits = 0;  // 0: take it from the decoded picture
  int xDpi = kDefaultDpi;
  int yDpi = kDefaultDpi;
  std::vector<QRgb> gifPalette;  // global colour table
  int gifTransparent = -1;       // transparent index of the first picture, -1: none
};

FileFacts readFacts(const QByteArray& b, const QByteArray& format) {
  FileFacts facts;
  const qsizetype size = b.size();
  if (format == "bmp" || format == "dib") {
    if (size < 30 || b[0] != 'B' || b[1] != 'M') return facts;
    const uint32_t headerSize = le32(b, 14);
    if (headerSize == 12) {  // OS/2 header: no resolution
      facts.bits = paletteBits(static_cast<int>(le16(b, 24)));
    } else if (size >= 46) {
      facts.bits = paletteBits(static_cast<int>(le16(b, 28)));
      facts.xDpi = dpiFromPelsPerMeter(static_cast<int32_t>(le32(b, 38)));
      facts.yDpi = dpiFromPelsPerMeter(static_cast<int32_t>(le32(b, 42)));
    }
  } else if (format == "jpeg" || format == "jpg") {
    // A JFIF segment right after the start marker carries the density.
    if (size < 18 || static_cast<uint8_t>(b[2]) != 0xFF || static_cast<uint8_t>(b[3]) != 0xE0 ||
        b.mid(6, 5) != QByteArray("JFIF\0", 5))
      return facts;
    const int units = static_cast<uint8_t>(b[13]);
    const double x = be16(b, 14), y = be16(b, 16);
    if (units == 1 && x > 0 && y > 0) {
      facts.xDpi = static_cast<int>(x);
      facts.yDpi = static_cast<int>(y);
    } else if (units == 2 && x > 0 && y > 0) {
      facts.xDpi = static_cast<int>(std::floor(x * 2.54 + 0.5));
      facts.yDpi = static_cast<int>(std::floor(y * 2.54 + 0.5));
    }
  } else if (format == "gif") {
    if (size < 13) return facts;
    const int packed = static_cast<uint8_t>(b[10]);
    qsizetype pos = 13;
    facts.bits = 8;
    if (packed & 0x80) {
      const int entries = 2 << (packed & 7);
      facts.bits = paletteBits((packed & 7) + 1);
      if (pos + 3 * entries > size) return facts;
      for (int i = 0; i < entries; ++i, pos += 3)
        facts.gifPalette.push_back(qRgb(static_cast<uint8_t>(b[pos]),
                                        static_cast<uint8_t>(b[pos + 1]),
                                        static_cast<uint8_t>(b[pos + 2])));
    }
    // Extensions before the first picture: the graphic control block names the transparent index.
    while (pos + 2 < size && static_cast<uint8_t>(b[pos]) == 0x21) {
      const int label = static_cast<uint8_t>(b[pos + 1]);
      pos += 2;
      if (label == 0xF9 && pos + 5 < size && b[pos] == 4 && (b[pos + 1] & 1))
        facts.gifTransparent = static_cast<uint8_t>(b[pos + 4]);
      while (pos < size && b[pos] != 0) pos += static_cast<uint8_t>(b[pos]) + 1;
      ++pos;
    }
  }
  return facts;
}

// Qt hands a GIF over as 32-bit colour; its pixels are turned back into indices of the global
// colour table. A picture with colours outside that table (local tables) stays in colour.
QImage gifToIndexed(const QImage& colour, const FileFacts& facts) {
  if (facts.gifPalette.empty() || facts.gifPalette.size() > 256) return {};
  QHash<QRgb, int> indexOf;
  for (int i = static_cast<int>(facts.gifPalette.size()) - 1; i >= 0; --i)
    if (i != facts.gifTransparent)
      indexOf[facts.gifPalette[static_cast<size_t>(i)] | 0xFF000000u] = i;
  const QImage argb = colour.convertToFormat(QImage::Format_ARGB32);
  QImage indexed(argb.width(), argb.height(), QImage::Format_Indexed8);
  if (indexed.isNull()) return {};
  for (int y = 0; y < argb.height(); ++y) {
    const QRgb* in = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
    uchar* out = indexed.scanLine(y);
    for (int x = 0; x < argb.width(); ++x) {
      if (qAlpha(in[x]) == 0 && facts.gifTransparent >= 0) {
        out[x] = static_cast<uchar>(facts.gifTransparent);
        continue;
      }
      const auto found = indexOf.constFind(in[x] | 0xFF000000u);
      if (found == indexOf.constEnd()) return {};
      out[x] = static_cast<uchar>(found.value());
    }
  }
  QList<QRgb> table(facts.gifPalette.begin(), facts.gifPalette.end());
  for (qsizetype i = 0; i < table.size(); ++i)
    table[i] = i == facts.gifTransparent ? (table[i] & 0x00FFFFFFu) : (table[i] | 0xFF000000u);
  indexed.setColorTable(table);
  return indexed;
}

// Whether the bytes hold the whole picture their headers announce; a reason when they do not.
std::string truncation(const QByteArray& b, const QByteArray& format) {
  const qsizetype size = b.size();
  if (format == "bmp" || format == "dib") {
    if (size < 26 || b[0] != 'B' || b[1] != 'M') return {};
    const uint32_t offset = le32(b, 10), headerSize = le32(b, 14);
    int64_t width = 0, height = 0, bits = 0, compression = 0;
    if (headerSize == 12) {
      width = le16(b, 18), height = le16(b, 20), bits = le16(b, 24);
    } else if (size >= 34) {
      width = static_cast<int32_t>(le32(b, 18)), height = static_cast<int32_t>(le32(b, 22));
      bits = le16(b, 28), compression = le32(b, 30);
    } else {
      return "truncated: " + std::to_string(size) + " bytes, not even the header";
    }
    // Run-length pictures have no fixed size; the others are rows of whole 32-bit words.
    if (compression != 0 && compression != 3) return {};
    const int64_t rowBytes = (bits * std::abs(width) + 31) / 32 * 4;
    const int64_t needed = static_cast<int64_t>(offset) + rowBytes * std::abs(height);
    if (size < needed) {
      return "truncated: " + std::to_string(size) + " of " + std::to_string(needed) + " bytes";
    }
  } else if (format == "jpeg" || format == "jpg") {
    // The end marker must follow the last scan (markers are never found inside entropy-coded
    // data, where a 0xFF byte is always followed by 0x00).
    const qsizetype lastScan = b.lastIndexOf(QByteArray("\xFF\xDA", 2));
    const qsizetype end = b.lastIndexOf(QByteArray("\xFF\xD9", 2));
    if (lastScan < 0 || end < lastScan) return "truncated: the JPEG ends inside its picture data";
  } else if (format == "gif") {
    qsizetype last = size - 1;
    while (last >= 0 && b[last] == 0) --last;
    if (last < 0 || static_cast<uint8_t>(b[last]) != 0x3B) {
      return "truncated: the GIF has no trailer";
    }
  }
  return {};
}

}  // namespace

bool Picture::assign(const QImage& image, int xDpi, int yDpi) {
  problem_.clear();
  if (!adopt(image)) return false;
  xDpi_ = xDpi;
  yDpi_ = yDpi;
  return true;
}

// Area averaging: each new pixel is the mean gray level of the part of the picture it covers,
// each old pixel weighted by how much of it lies under the new one. Shrinking blends every old
// pixel into the result; enlarging repeats each pixel, blending only where a new pixel straddles
// two old ones, so that edges stay where they were and no gray appears that was not there.
Picture Picture::resampled(int columns, int rows) const {
  Picture out;
  if (!isValid() || columns <= 0 || rows <= 0) return out;
  if (columns == width_ && rows == height_) return *this;
  // One pass along each axis: the weights of old cells [0, from) under new cells [0, to).
  auto pass = [](int from, int to, const auto& read, const auto& write) {
    const double scale = static_cast<double>(from) / to;  // old cells per new cell
    for (int n = 0; n < to; ++n) {
      const double lo = n * scale, hi = (n + 1) * scale;
      double sum = 0;
      for (int o = static_cast<int>(lo); o < from && o < hi; ++o) {
        sum += read(o) * (std::min<double>(o + 1, hi) - std::max<double>(o, lo));
      }
      write(n, sum / scale);
    }
  };
  // Rows of the picture as the engraving counts them (from the bottom), columns resampled.
  std::vector<double> wide(static_cast<size_t>(columns) * height_);
  for (int y = 0; y < height_; ++y) {
    pass(
        width_, columns, [&](int x) { return static_cast<double>(gray(x, y)); },
        [&](int x, double v) { wide[static_cast<size_t>(y) * columns + x] = v; });
  }
  QImage image(columns, rows, QImage::Format_Grayscale8);
  if (image.isNull()) return out;
  for (int x = 0; x < columns; ++x) {
    pass(
        height_, rows, [&](int y) { return wide[static_cast<size_t>(y) * columns + x]; },
        [&](int y, double v) {
          image.scanLine(rows - 1 - y)[x] =
              static_cast<uchar>(std::clamp(static_cast<int>(std::lround(v)), 0, 255));
        });
  }
  out.assign(image, xDpi_ * columns / width_, yDpi_ * rows / height_);
  return out;
}

bool Picture::load(const std::string& path) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray bytes = file.readAll();
  return loadFromData(reinterpret_cast<const uint8_t*>(bytes.constData()),
                      static_cast<size_t>(bytes.size()));
}

// BMP first, then whatever the content says it is.
bool Picture::loadFromData(const uint8_t* data, size_t size) {
  problem_.clear();
  if (data == nullptr || size == 0) {
    problem_ = "the file is empty";
    return false;
  }
  const QByteArray bytes =
      QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  QBuffer buffer;
  buffer.setData(bytes);
  if (!buffer.open(QIODevice::ReadOnly)) return false;
  QByteArray format = "bmp";
  QImage image;
  {
    QImageReader asBmp(&buffer, format);
    asBmp.setAutoDetectImageFormat(false);
    image = asBmp.read();
  }
  if (image.isNull()) {
    buffer.seek(0);
    format = QImageReader::imageFormat(&buffer).toLower();
    if (!acceptedFormat(format)) {
      problem_ = "not a BMP, JPEG, GIF or PNG picture";
      return false;
    }
    buffer.seek(0);
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
    image = reader.read();
  }
  if (image.isNull()) {
    problem_ = "the " + format.toUpper().toStdString() + " picture cannot be decoded";
    return false;
  }
  problem_ = truncation(bytes, format);
  if (!problem_.empty()) return false;
  FileFacts facts = readFacts(bytes, format);
  if (format == "png") {
    // Qt keeps the PNG's own resolution (its pHYs chunk).
    if (image.dotsPerMeterX() > 0) facts.xDpi = dpiFromPelsPerMeter(image.dotsPerMeterX());
    if (image.dotsPerMeterY() > 0) facts.yDpi = dpiFromPelsPerMeter(image.dotsPerMeterY());
  }
  if (format == "gif") {
    QImage indexed = gifToIndexed(image, facts);
    if (!indexed.isNull()) image = indexed;
  }
  if (!adopt(std::move(image))) return false;
  if (facts.bits != 0) bitsPerPixel_ = facts.bits;
  xDpi_ = facts.xDpi;
  yDpi_ = facts.yDpi;
  return true;
}

void Picture::clear() {
  image_ = QImage();
  bits_ = nullptr;
  stride_ = 0;
  width_ = height_ = 0;
  indexed_ = false;
  bitsPerPixel_ = 0;
  hasAlpha_ = false;
  xDpi_ = yDpi_ = 0;
}

// Brings every decoded picture to one of two layouts (8-bit palette, or 32-bit colour) so that
// pixel reads are a plain lookup.
bool Picture::adopt(QImage decoded) {
  if (decoded.isNull() || decoded.width() <= 0 || decoded.height() <= 0) return false;

  int bits = 0;
  switch (decoded.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
      bits = 1;
      decoded = decoded.convertToFormat(QImage::Format_Indexed8);
      break;
    case QImage::Format_Indexed8:
      bits = 8;
      break;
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
      decoded = indexed;
      bits = 8;
      break;
    }
    default:
      decoded = decoded.convertToFormat(decoded.hasAlphaChannel() ? QImage::Format_ARGB32
                                                                  : QImage::Format_RGB32);
      bits = 24;
      break;
  }
  if (decoded.isNull()) return false;

  image_ = decoded;
  bits_ = image_.constBits();
  stride_ = image_.bytesPerLine();
  width_ = image_.width();
  height_ = image_.height();
  indexed_ = image_.format() == QImage::Format_Indexed8;
  bitsPerPixel_ = bits;
  hasAlpha_ = image_.hasAlphaChannel();
  if (indexed_) {
    // Indices past the colour table (a damaged file) read as black, opaque-less.
    palette_.fill(0);
    grayOfIndex_.fill(0);
    const int colours = std::min(image_.colorCount(), 256);
    for (int i = 0; i < colours; ++i) {
      palette_[static_cast<size_t>(i)] = image_.color(i);
      grayOfIndex_[static_cast<size_t>(i)] =
          static_cast<uint8_t>(flatGrayOf(palette_[static_cast<size_t>(i)], hasAlpha_));
    }
  }
  return true;
}

QRgb Picture::rgbAt(int x, int y) const {
  const uchar* line = bits_ + static_cast<qsizetype>(qtRow(y)) * stride_;
  if (indexed_) return palette_[line[x]];
  return reinterpret_cast<const QRgb*>(line)[x];
}

int Picture::paletteIndex(int x, int y) const {
  if (!isInside(x, y) || !indexed_) return 0;
  return bits_[static_cast<qsizetype>(qtRow(y)) * stride_ + x];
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
