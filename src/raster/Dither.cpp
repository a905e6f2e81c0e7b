#include "raster/Dither.h"

#include <array>

namespace vorn {

namespace {

struct Spread {
  int dx, dy;  // dy counts rows further down the picture (later in the scan)
  int weight;
};

// Error diffusion kernels: the share of a pixel's error handed to its not yet visited
// neighbours, weights over the divisor.
constexpr Spread kFloydSteinberg[] = {{1, 0, 7}, {-1, 1, 3}, {0, 1, 5}, {1, 1, 1}};
constexpr int kFloydSteinbergDivisor = 16;
constexpr Spread kJarvis[] = {{1, 0, 7},  {2, 0, 5},  {-2, 1, 3}, {-1, 1, 5}, {0, 1, 7}, {1, 1, 5},
                              {2, 1, 3},  {-2, 2, 1}, {-1, 2, 3}, {0, 2, 5},  {1, 2, 3}, {2, 2, 1}};
constexpr int kJarvisDivisor = 48;

template <size_t N>
BurnMask diffuse(const Picture& picture, const Spread (&kernel)[N], int divisor) {
  const int width = picture.width(), height = picture.height();
  BurnMask mask(width, height);
  // Visited top row first, left to right, as the picture is seen; three rows of pending levels
  // with two columns of margin on each side.
  const int stride = width + 4;
  std::vector<double> levels(static_cast<size_t>(stride) * 3, 0.0);
  auto level = [&](int x, int band) -> double& {
    return levels[static_cast<size_t>(band % 3) * stride + x + 2];
  };
  for (int band = 0; band < height; ++band) {
    const int y = height - 1 - band;  // picture row, counted from the bottom
    for (int x = 0; x < width; ++x) level(x, band) += picture.gray(x, y);
    for (int x = 0; x < width; ++x) {
      const double value = level(x, band);
      const bool burn = value < 128;
      mask.set(x, y, burn);
      const double error = value - (burn ? 0 : 255);
      for (const Spread& s : kernel) {
        if (x + s.dx < 0 || x + s.dx >= width || band + s.dy >= height) continue;
        level(x + s.dx, band + s.dy) += error * s.weight / divisor;
      }
    }
    for (int x = -2; x < width + 2; ++x) level(x, band) = 0;  // becomes the row two further down
  }
  return mask;
}

// The 8x8 Bayer index matrix, 0-63, built by doubling the 2x2 one.
std::array<std::array<int, 8>, 8> bayerMatrix() {
  std::array<std::array<int, 8>, 8> m{};
  for (int size = 1; size < 8; size *= 2) {
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        const int v = m[y][x] * 4;
        m[y][x] = v;
        m[y][x + size] = v + 2;
        m[y + size][x] = v + 3;
        m[y + size][x + size] = v + 1;
      }
    }
  }
  return m;
}

BurnMask ordered(const Picture& picture) {
  static const auto matrix = bayerMatrix();
  BurnMask mask(picture.width(), picture.height());
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      // A level below the cell's threshold burns: 0 burns in all 64 cells, 255 in none.
      const double cellThreshold = (matrix[y % 8][x % 8] + 0.5) * 4;
      mask.set(x, y, picture.gray(x, y) < cellThreshold);
    }
  }
  return mask;
}

}  // namespace

const char* DitherModeName(DitherMode mode) {
  switch (mode) {
    case DitherMode::Threshold: return "threshold";
    case DitherMode::FloydSteinberg: return "floyd-steinberg";
    case DitherMode::Jarvis: return "jarvis";
    case DitherMode::Bayer: return "bayer";
  }
  return "threshold";
}

std::optional<DitherMode> DitherModeNamed(std::string_view name) {
  for (DitherMode mode : kDitherModes) {
    if (name == DitherModeName(mode)) return mode;
  }
  return std::nullopt;
}

BurnMask DitherPicture(const Picture& picture, DitherMode mode, double threshold) {
  if (!picture.isValid()) return {};
  switch (mode) {
    case DitherMode::FloydSteinberg:
      return diffuse(picture, kFloydSteinberg, kFloydSteinbergDivisor);
    case DitherMode::Jarvis:
      return diffuse(picture, kJarvis, kJarvisDivisor);
    case DitherMode::Bayer:
      return ordered(picture);
    case DitherMode::Threshold:
      break;
  }
  BurnMask mask(picture.width(), picture.height());
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      mask.set(x, y, static_cast<double>(picture.gray(x, y)) <= threshold);
    }
  }
  return mask;
}

}  // namespace vorn
