/*
 * Loads the operator's picture, keeps a resampled copy for the engraving, and turns control
 * changes into model values, captions and a point-cloud preview. The resampled copy is cached and
 * rebuilt only when the load generation, the column count or the row count differs from the one it
 * was made from. Each size or resolution change goes through resample(), which refreshes that copy
 * before the captions, because the size read-out uses its row count. resample() then redoes the
 * preview only if one is already on show. The preview fills the fixed point store in row order and
 * stops when the store is full.
 */
#include "raster/RasterPage.h"

#include <algorithm>

#include "core/Format.h"

namespace vorn {

// The path, the filter and the cleared plot change before the load is tried, so a failed load
// still shows the new path and an empty plot. The generation, the info line and the size change
// only after a successful load.
bool RasterPage::fileChosen(const std::string& path, int filterIndex) {
  model_.pathField = path;
  model_.clearPlot();
  model_.fileFilterIndex = filterIndex;
  if (!picture_.load(path)) return false;
  // Bumping the generation forces engraved() to resample even when the new picture gives the same
  // columns and rows as the old one.
  ++model_.pictureGeneration;
  model_.infoLine = picture_.infoText();
  // A picture comes at its own size: one pixel per line element at the current ppi.
  model_.setSize(static_cast<double>(picture_.width()) / model_.ppi());
  resample();
  return true;
}

// Every call, cached or not, rewrites engravedRows and currentLineMaximum from the picture it
// returns. Without a valid picture both become 0 and an empty picture is returned.
const Picture& RasterPage::engraved() {
  if (!picture_.isValid()) {
    engraved_.clear();
    model_.engravedRows = 0;
    return engraved_;
  }
  const int columns = model_.columns();
  const int rows = model_.rowsFor(picture_.width(), picture_.height());
  // Example: size 2 in at 150 ppi gives 300 columns, and a 600x400 picture gives
  // lround(300*400/600) = 200 rows. Changing either value rebuilds the copy.
  if (engravedGeneration_ != model_.pictureGeneration || engravedColumns_ != columns ||
      engravedRows_ != rows || !engraved_.isValid()) {
    engraved_ = picture_.resampled(columns, rows);
    engravedGeneration_ = model_.pictureGeneration;
    engravedColumns_ = columns;
    engravedRows_ = rows;
  }
  model_.engravedRows = engraved_.height();
  model_.currentLineMaximum = engraved_.height();
  return engraved_;
}

void RasterPage::resample() {
  engraved();
  // The graph spans the line and every row.
  const double span = model_.lineLength();
  model_.axisXMin = 0;
  model_.axisXMax = span;
  model_.axisYMin = 0;
  // The Y axis is the larger of line length and rows. A 2-inch sweep at 150 ppi gives 300
  // elements; with 200 rows, axisYMax is 300.
  model_.axisYMax = std::max(span, static_cast<double>(model_.engravedRows));
  model_.axisZMin = -0.1;
  model_.axisZMax = 1.0;
  model_.showValuesInUse();
  // A preview on show follows the picture it previews.
  if (!model_.plotX.empty() || model_.totalPixels > 0) preview();
}

void RasterPage::sizeChanged(double inches) {
  model_.setSize(inches);
  resample();
}

void RasterPage::resolutionChanged(double ppi) {
  model_.setResolution(ppi);
  resample();
}

// Hold-offs do not touch the picture, so only captions and counts are refreshed, with no resample.
void RasterPage::zigHoldoffChanged(double inches) {
  model_.setZigHoldoff(inches);
  model_.showValuesInUse();
}

void RasterPage::zagHoldoffChanged(double inches) {
  model_.setZagHoldoff(inches);
  model_.showValuesInUse();
}

void RasterPage::columnTestChanged(bool on) {
  model_.columnTest = on;
}

void RasterPage::unitsChanged(Units units) {
  model_.units = units;
  model_.showValuesInUse();
}

// The pixel under the mouse: page y grows downward, while picture rows count from the bottom. With
// height 300, y 0 reads row 299; the text still shows the downward y.
std::string RasterPage::pixelReadout(int pageX, int pageY) const {
  const int x = pageX - RasterPageModel::kReadoutOffsetX;
  const int y = pageY - RasterPageModel::kReadoutOffsetY;
  if (!picture_.isInside(x, y)) return " ";
  const int row = picture_.height() - 1 - y;
  const PixelColor c = picture_.color(x, row);
  return format("x: %d y: %d gray:%d idx: %d", x, y, picture_.gray(x, row),
                picture_.paletteIndex(x, row)) +
         format("  RGBA: (%d, %d, %d, %d)", c.red, c.green, c.blue, c.alpha);
}

void RasterPage::mouseMoved(int pageX, int pageY) {
  if (!picture_.isValid()) return;
  notifier_.statusText(pixelReadout(pageX, pageY));
}

// The value is stored unclamped. The preview waits for the slide's release (preview()).
void RasterPage::thresholdChanged(double value) {
  model_.threshold = value;
  model_.thresholdCaption = format("pixel gray scale threshold: %d", static_cast<int>(value));
}

void RasterPage::preview() {
  // The threshold is truncated, and a pixel shows when its gray is strictly below it: 150.7
  // previews grays 0 to 149.
  const int threshold = static_cast<int>(model_.threshold);
  // The store is emptied even when there is no picture, but in that case the model's plot arrays
  // are left as they were.
  points_.clear();
  if (!picture_.isValid()) return;
  // The preview shows what the engraving burns: the resampled picture.
  const Picture& picture = engraved();

  model_.clearPlot();
  model_.previewNote.clear();
  const Clock::Duration start = clock_.now();
  // A dithered picture previews the pixels the engraving will burn.
  const BurnMask dithered = model_.dither == DitherMode::Threshold
                                ? BurnMask()
                                : DitherPicture(picture, model_.dither, model_.threshold);
  // The first failed append ends both loops and sets the note, so totalPixels equals the store's
  // capacity in that case.
  bool full = false;
  for (int y = 0; y < picture.height() && !full; ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      const int gray = picture.gray(x, y);
      if (dithered.empty() ? gray >= threshold : !dithered.burns(x, y)) continue;
      if (!points_.append(PreviewPoint{gray, x, y})) {
        full = true;
        break;
      }
    }
  }
  if (full) model_.previewNote = kPreviewFullNote;
  model_.totalPixels = static_cast<int>(points_.count());

  model_.plotX.resize(points_.count());
  model_.plotY.resize(points_.count());
  // Every point sits at height -0.01, inside the -0.1 to 1.0 Z range that resample sets.
  model_.plotZ.assign(points_.count(), -0.01);
  for (size_t i = 0; i < points_.count(); ++i) {
    model_.plotX[i] = points_[i].x;
    model_.plotY[i] = points_[i].y;
  }
  // The timer covers the dithering and the point collection, not the plot copy before it.
  model_.taskTimerMs = std::chrono::duration<double, std::milli>(clock_.now() - start).count();
}

}  // namespace vorn
