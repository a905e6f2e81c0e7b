// Rgb - a control colour: red, green, blue, or the system's button-face colour.
#pragma once

#include <cstdint>

namespace vorn {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool buttonFace = false;  // the system's button-face colour instead of r, g, b
  bool operator==(const Rgb&) const = default;
};

namespace colors {
constexpr Rgb kGreen{0, 255, 0};
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kCyan{0, 255, 255};
constexpr Rgb kButtonFace{0, 0, 0, true};
}  // namespace colors

}  // namespace vorn
