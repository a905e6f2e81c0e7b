// PreviewPoints - the fixed store of pixels that the gray-threshold preview selects, allocated
// once so that a preview never allocates per pixel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vorn {

struct PreviewPoint {
  int32_t gray;  // 0-255
  int32_t x;     // column
  int32_t y;     // row, counted from the bottom row
};

class PreviewPoints {
 public:
  static constexpr size_t kCapacity = 400000;

  // Left unset: only the points appended are ever read, and pages never written are never
  // mapped (a G-code job never previews a picture).
  PreviewPoints() : points_(std::make_unique_for_overwrite<PreviewPoint[]>(kCapacity)) {}

  void clear() { count_ = 0; }
  // False (and nothing stored) when the store is full.
  bool append(const PreviewPoint& point) {
    if (count_ >= kCapacity) return false;
    points_[count_++] = point;
    return true;
  }
  bool full() const { return count_ >= kCapacity; }
  size_t count() const { return count_; }
  const PreviewPoint& operator[](size_t i) const { return points_[i]; }
  const PreviewPoint* begin() const { return points_.get(); }
  const PreviewPoint* end() const { return points_.get() + count_; }

 private:
  std::unique_ptr<PreviewPoint[]> points_;
  size_t count_ = 0;
};

}  // namespace vorn
