// Dither - decides which pixels of the gray picture an engraving burns. Besides the plain gray
// threshold (the default), error diffusion (Floyd-Steinberg, Jarvis-Judice-Ninke) and ordered
// 8x8 Bayer dithering turn gray levels into a share of burned pixels: black burns fully, white
// not at all, 50 % gray about every other pixel.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "raster/Picture.h"

namespace vorn {

enum class DitherMode { Threshold, FloydSteinberg, Jarvis, Bayer };

inline constexpr DitherMode kDitherModes[] = {DitherMode::Threshold, DitherMode::FloydSteinberg,
                                             DitherMode::Jarvis, DitherMode::Bayer};

// "threshold", "floyd-steinberg", "jarvis", "bayer".
const char* DitherModeName(DitherMode mode);
std::optional<DitherMode> DitherModeNamed(std::string_view name);

// One flag per picture pixel, addressed like the picture (y from the bottom row).
class BurnMask {
 public:
  BurnMask() = default;
  BurnMask(int width, int height)
      : width_(width), height_(height), bits_(static_cast<size_t>(width) * height, 0) {}

  bool empty() const { return bits_.empty(); }
  int width() const { return width_; }
  int height() const { return height_; }
  // False outside the picture.
  bool burns(int x, int y) const {
    return x >= 0 && y >= 0 && x < width_ && y < height_ && bits_[index(x, y)] != 0;
  }
  void set(int x, int y, bool burn) { bits_[index(x, y)] = burn ? 1 : 0; }

 private:
  size_t index(int x, int y) const { return static_cast<size_t>(y) * width_ + x; }
  int width_ = 0;
  int height_ = 0;
  std::vector<uint8_t> bits_;
};

// The pixels that `mode` burns. Threshold burns the gray levels up to and including
// `threshold`; the dithered modes ignore it. Empty for an empty picture.
BurnMask DitherPicture(const Picture& picture, DitherMode mode, double threshold);

}  // namespace vorn
