#include "sim/BurnPicture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/GrayPng.h"

namespace vorn::sim {

BurnPicture::BurnPicture(double width, double height) {
  if (!(width >= 1 && height >= 1 && width * height <= kMostPixels)) return;
  width_ = static_cast<int>(width);
  height_ = static_cast<int>(height);
  pixels_.assign(static_cast<size_t>(width_) * height_, kBlank);
  // The border: the outermost ring of pixels.
  std::memset(&pixels_[index(0, 0)], kBorder, width_);
  std::memset(&pixels_[index(0, height_ - 1)], kBorder, width_);
  for (int y = 0; y < height_; ++y) {
    pixels_[index(0, y)] = kBorder;
    pixels_[index(width_ - 1, y)] = kBorder;
  }
}

namespace {

// The pixels [first, last] whose centres (i + 0.5) lie in [lo, hi], kept within [0, size).
bool centresWithin(double lo, double hi, int size, int* first, int* last) {
  const double from = std::max(0.0, std::ceil(lo - 0.5));
  const double to = std::min(size - 1.0, std::floor(hi - 0.5));
  if (!(from <= to)) return false;
  *first = static_cast<int>(from);
  *last = static_cast<int>(to);
  return true;
}

// Cuts the segment down to the part within the box [lo, hi]² (Liang-Barsky); false when none is.
bool clipToBox(double* x0, double* y0, double* x1, double* y1, const double lo[2], const double hi[2]) {
  const double d[2] = {*x1 - *x0, *y1 - *y0};
  const double start[2] = {*x0, *y0};
  double enter = 0, leave = 1;
  for (int axis = 0; axis < 2; ++axis) {
    if (d[axis] == 0) {
      if (start[axis] < lo[axis] || start[axis] > hi[axis]) return false;
      continue;
    }
    double a = (lo[axis] - start[axis]) / d[axis], b = (hi[axis] - start[axis]) / d[axis];
    if (a > b) std::swap(a, b);
    enter = std::max(enter, a);
    leave = std::min(leave, b);
  }
  if (!(enter <= leave)) return false;
  *x0 = start[0] + enter * d[0];
  *y0 = start[1] + enter * d[1];
  *x1 = start[0] + leave * d[0];
  *y1 = start[1] + leave * d[1];
  return true;
}

}  // namespace

void BurnPicture::burn(double x0, double y0, double x1, double y1, double radius) {
  if (isNull() || !(radius > 0) || !std::isfinite(x0) || !std::isfinite(y0) ||
      !std::isfinite(x1) || !std::isfinite(y1)) {
    return;
  }
  // Only what lies within the spot's reach of the picture can burn a pixel of it; cutting the
  // rest off keeps the arithmetic below within the picture's scale.
  const double reachLo[2] = {-radius - 1, -radius - 1};
  const double reachHi[2] = {width_ + radius + 1, height_ + radius + 1};
  if (!clipToBox(&x0, &y0, &x1, &y1, reachLo, reachHi)) return;
  int rowFirst, rowLast;
  if (!centresWithin(std::min(y0, y1) - radius, std::max(y0, y1) + radius, height_, &rowFirst,
                     &rowLast)) {
    return;
  }
  constexpr double kNone = std::numeric_limits<double>::infinity();
  const double r2 = radius * radius;
  const double dx = x1 - x0, dy = y1 - y0;
  const double length2 = dx * dx + dy * dy;
  const double halfWidth = radius * std::sqrt(length2);  // the side rule below, scaled by length
  for (int row = rowFirst; row <= rowLast; ++row) {
    const double c = row + 0.5;
    // The stroke is the union of the disc at each end and the band between them; a row meets
    // each in an interval and, the stroke being convex, meets the stroke in their hull.
    double lo = kNone, hi = -kNone;
    for (const auto& [px, py] : {std::pair{x0, y0}, std::pair{x1, y1}}) {
      const double h = r2 - (c - py) * (c - py);
      if (h < 0) continue;
      const double s = std::sqrt(h);
      lo = std::min(lo, px - s);
      hi = std::max(hi, px + s);
    }
    if (length2 > 0) {
      // The band: 0 <= (p - p0) . d <= |d|² and |d x (p - p0)| <= radius |d|, for p = (x, c).
      const double e = c - y0;
      double bandLo = -kNone, bandHi = kNone;
      if (dx != 0) {
        double a = -e * dy / dx, b = (length2 - e * dy) / dx;
        if (a > b) std::swap(a, b);
        bandLo = std::max(bandLo, x0 + a);
        bandHi = std::min(bandHi, x0 + b);
      } else if (e * dy < 0 || e * dy > length2) {
        bandLo = kNone;
      }
      if (dy != 0) {
        double a = (dx * e - halfWidth) / dy, b = (dx * e + halfWidth) / dy;
        if (a > b) std::swap(a, b);
        bandLo = std::max(bandLo, x0 + a);
        bandHi = std::min(bandHi, x0 + b);
      } else if (std::fabs(dx * e) > halfWidth) {
        bandLo = kNone;
      }
      if (bandLo <= bandHi) {
        lo = std::min(lo, bandLo);
        hi = std::max(hi, bandHi);
      }
    }
    int first, last;
    if (lo <= hi && centresWithin(lo, hi, width_, &first, &last)) {
      std::memset(&pixels_[index(first, row)], kBurned, static_cast<size_t>(last - first + 1));
    }
  }
}

bool BurnPicture::save(const std::string& path) const {
  return !isNull() && writeGrayPng(path, pixels_.data(), width_, height_, width_);
}

}  // namespace vorn::sim
