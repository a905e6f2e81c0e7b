/*
 * Builds the import page's starting layer rows and keeps the conversion status text, cutting it to
 * the status buffer's size and passing it to the import state and the progress callback.
 */
#include "import/ImportTypes.h"

namespace vorn {

LayerRows initialLayerRows() {
  LayerRows rows(kLayerRowCount);
  const double velocities[kLayerRowCount] = {0.5, 0.75, 0.75, 0.75, 0.75};
  const double watts[kLayerRowCount] = {5.1, 7, 9, 11, 11};
  for (size_t i = 0; i < kLayerRowCount; ++i) {
    rows[i].xyVelocity = velocities[i];
    rows[i].watts = watts[i];
  }
  return rows;
}

void ensureLayerRows(LayerRows& rows, size_t count) {
  if (rows.size() >= count) return;
  // Every added row copies the fifth initial row: velocity 0.75, watts 11.
  LayerRow added = initialLayerRows().back();
  rows.resize(count, added);
}

void ConversionStatus::setQuiet(std::string_view text) {
  // At most 99 characters, leaving room for the terminator of a kStatusTextSize buffer.
  text_.assign(text.substr(0, kStatusTextSize - 1));
}

void ConversionStatus::set(std::string_view text) {
  setQuiet(text);
  if (progress_) progress_(text_, false);
}

void ConversionStatus::publish() {
  if (state_) state_->statusText = text_;
  if (progress_) progress_(text_, true);
}

}  // namespace vorn
