// Picture - the raster picture that the operator loads for engraving: BMP, JPEG, GIF or PNG read
// through QImage, addressed the way the engraving counts (x from the left, y from the BOTTOM
// row), with the gray level, palette index, colour and alpha of a pixel. Transparent pixels
// count as laid on white paper: their gray level is that of their colour over white.
#pragma once

#include <QImage>
#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vorn {

// Red, green, blue and alpha of one pixel, 0-255 each.
struct PixelColor {
  int red = 0;
  int green = 0;
  int blue = 0;
  int alpha = 0;
};

class Picture {
 public:
  // The gray level of a colour: (306 R + 601 G + 117 B) / 1024, truncated, 0-255.
  static int grayOf(int red, int green, int blue) {
    return (306 * red + 601 * green + 117 * blue) >> 10;
  }
  // The gray level of a colour with its alpha laid over white (alpha ignored unless `alpha`).
  static int flatGrayOf(QRgb rgb, bool alpha) {
    const int a = alpha ? qAlpha(rgb) : 255;
    if (a == 255) return grayOf(qRed(rgb), qGreen(rgb), qBlue(rgb));
    auto over = [a](int c) { return (c * a + 255 * (255 - a) + 127) / 255; };
    return grayOf(over(qRed(rgb)), over(qGreen(rgb)), over(qBlue(rgb)));
  }

  // Reads a picture file: first as BMP, and when that fails in whatever format the content
  // shows (never by the file name's suffix). On failure the current picture is kept and false
  // is returned.
  bool load(const std::string& path);
  // The same from bytes in memory. A file that ends before its picture does (a BMP shorter
  // than its rows, a JPEG without its end marker after the last scan, a GIF without its
  // trailer) is refused: it would be engraved as if whole.
  bool loadFromData(const uint8_t* data, size_t size);
  // Why the last load failed, in a few words ("truncated: 2000 of 360054 bytes"); empty when
  // the decoder alone refused it.
  const std::string& problem() const { return problem_; }
  // Forgets the picture.
  void clear();
  // Takes a picture made in the program (`image`, top row first) with the given resolution.
  bool assign(const QImage& image, int xDpi, int yDpi);
  // The picture resampled to `columns` x `rows` by area averaging, as a gray picture; the
  // same picture when the size is its own. Empty when there is no picture.
  Picture resampled(int columns, int rows) const;

  bool isValid() const { return bits_ != nullptr; }
  int width() const { return width_; }
  int height() const { return height_; }
  // Bits per pixel as the file stores them: 1, 4 or 8 for palette and gray pictures, 24 for
  // every colour depth.
  int bitsPerPixel() const { return bitsPerPixel_; }
  // Resolution stored in the file, dots per inch (96 when the file gives none; GIF never does).
  int xDpi() const { return xDpi_; }
  int yDpi() const { return yDpi_; }
  // Layers are an editing feature; a picture read from a file has none.
  int layers() const { return 0; }

  // Picture coordinates from here on: x from 0 at the left, y from 0 at the bottom row.
  bool isInside(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
  // Gray level of the pixel; 0 outside the picture.
  int gray(int x, int y) const {
    if (!isInside(x, y)) return 0;
    const uchar* line = bits_ + static_cast<qsizetype>(qtRow(y)) * stride_;
    if (indexed_) return grayOfIndex_[line[x]];
    return flatGrayOf(reinterpret_cast<const QRgb*>(line)[x], hasAlpha_);
  }
  // Palette index of the pixel; 0 for a picture without a palette or outside it.
  int paletteIndex(int x, int y) const;
  // Colour of the pixel with its alpha: the alpha channel's value when the picture has one,
  // else the palette entry's reserved byte, which is 0 in every file we read.
  PixelColor color(int x, int y) const;
  bool hasAlpha() const { return hasAlpha_; }

  // "W:%d H:%d Bpp:%d Xdpi: %d, Ydpi: %d, Layers: %d".
  std::string infoText() const;

  // The decoded image, top row first, for drawing on screen.
  const QImage& image() const { return image_; }

 private:
  bool adopt(QImage decoded);
  int qtRow(int y) const { return height_ - 1 - y; }
  QRgb rgbAt(int x, int y) const;  // inside only

  std::string problem_;
  QImage image_;  // Indexed8, RGB32 or ARGB32; row 0 is the TOP row
  // Read straight from the image's pixels: the image is never changed once loaded, and its
  // copies share these pixels.
  const uchar* bits_ = nullptr;
  qsizetype stride_ = 0;  // bytes per row
  int width_ = 0;
  int height_ = 0;
  bool indexed_ = false;
  std::array<QRgb, 256> palette_{};         // Indexed8 only, padded with black
  std::array<uint8_t, 256> grayOfIndex_{};  // gray level of each palette entry
  int bitsPerPixel_ = 0;
  bool hasAlpha_ = false;
  int xDpi_ = 0;  // dots per inch
  int yDpi_ = 0;
};

}  // namespace vorn
