// BurnPicture - the picture of what the laser burned on the machine's X/Y travel: white, with a
// grey border, and black wherever the spot passed. A stroke burns every pixel whose centre lies
// within the spot's radius of it (the spot's disc swept along the stroke, round at both ends), so
// a stroke costs a few rows of arithmetic and a run of bytes set per row, whatever its length.
// The pixels sit on 2 MiB pages where the system gives them: a picture of the travel at 200 dpi
// is 41 megapixels.
#pragma once

#include <cstdint>
#include <string>

#include "core/LargeTable.h"

namespace vorn::sim {

class BurnPicture {
 public:
  static constexpr uint8_t kBlank = 255, kBorder = 160, kBurned = 0;
  static constexpr double kMostPixels = 400e6;

  BurnPicture() = default;  // a null picture
  // A blank picture with its border; null when either side is below one pixel or the picture
  // would have more than kMostPixels.
  BurnPicture(double width, double height);

  bool isNull() const { return width_ == 0; }
  int width() const { return width_; }
  int height() const { return height_; }
  uint8_t pixel(int x, int y) const { return pixels_[index(x, y)]; }

  // Burns the stroke from (x0, y0) to (x1, y1) (pixels from the top left corner; both ends the
  // same: a dot) with a spot of `radius` pixels. What falls outside the picture is left out.
  void burn(double x0, double y0, double x1, double y1, double radius);

  // Saves it as a PNG file; false when the file cannot be written or the picture is null.
  bool save(const std::string& path) const;

 private:
  size_t index(int x, int y) const { return static_cast<size_t>(y) * width_ + x; }

  int width_ = 0, height_ = 0;
  LargeTable<uint8_t> pixels_;
};

}  // namespace vorn::sim
