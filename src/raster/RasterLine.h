// RasterLine - the text of one raster line as the controller's line array receives it: one
// element per picture column, "2" (laser on) or "0" (laser off), each followed by a comma.
// Zig lines list a row left to right, zag lines the same row right to left (element k holds
// column N - 1 - k); built in one pass into a fixed buffer, never allocating.
#pragma once

#include <array>
#include <cstddef>

#include "raster/Dither.h"
#include "raster/Picture.h"

namespace vorn {

class RasterLine {
 public:
  static constexpr int kMaxLineLength = 1000;  // elements: 5 inches at 200 pixels per inch
  static constexpr size_t kBufferSize = 2 * kMaxLineLength + 1;

  // What decides the elements of a line.
  struct Params {
    int lineLength = 0;       // N, elements in the line (at most kMaxLineLength)
    int window = 0;           // W, picture columns that can feed the line
    double threshold = 0;     // gray levels up to and including this burn
    bool columnTest = false;  // every tenth column on instead of the picture
    const BurnMask* dithered = nullptr;  // the burned pixels of a dithered picture; null: threshold
  };

  // Builds the line for picture row `row` (counted from the bottom). Returns whether any
  // element is "2". A line length past the buffer is cut to kMaxLineLength.
  bool build(const Picture& picture, int row, bool zig, const Params& params);

  const char* text() const { return buffer_.data(); }
  size_t length() const { return length_; }  // characters, 2N
  bool anyOn() const { return anyOn_; }

 private:
  std::array<char, kBufferSize> buffer_{};
  size_t length_ = 0;
  bool anyOn_ = false;
};

}  // namespace vorn
