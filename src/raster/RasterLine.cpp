#include "raster/RasterLine.h"

#include <algorithm>

namespace vorn {

bool RasterLine::build(const Picture& picture, int row, bool zig, const Params& params) {
  const int n = std::clamp(params.lineLength, 0, kMaxLineLength);
  const int w = params.window;
  // Compared as reals: a pixel exactly at the threshold burns.
  auto burns = [&](int column) {
    if (params.dithered) return params.dithered->burns(column, row);
    return picture.isInside(column, row) &&
           static_cast<double>(picture.gray(column, row)) <= params.threshold;
  };

  bool anyOn = false;
  char* out = buffer_.data();
  for (int k = 0; k < n; ++k) {
    bool on = false;
    if (zig) {
      if (k < w) on = params.columnTest ? k % 10 == 0 : burns(k);
    } else {
      // The zag line is the zig line mirrored: swept back from the line's end, its element k
      // lies over column N - 1 - k, so every column burns in the same place both ways.
      const int column = n - 1 - k;
      if (column < w) on = params.columnTest ? column % 10 == 0 : burns(column);
    }
    anyOn |= on;
    *out++ = on ? '2' : '0';
    *out++ = ',';
  }
  *out = '\0';
  length_ = static_cast<size_t>(out - buffer_.data());
  anyOn_ = anyOn;
  return anyOn;
}

}  // namespace vorn
