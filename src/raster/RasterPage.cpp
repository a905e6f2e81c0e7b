#include "raster/RasterPage.h"

#include "core/Format.h"

namespace vorn {

bool RasterPage::fileChosen(const std::string& path, int filterIndex) {
  model_.pathField = path;
  model_.clearPlot();
  model_.fileFilterIndex = filterIndex;
  if (!picture_.load(path)) return false;
  ++model_.pictureGeneration;
  model_.infoLine = picture_.infoText();
  model_.currentLineMaximum = picture_.height();
  return true;
}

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

void RasterPage::thresholdChanged(double value) {
  model_.threshold = value;
  model_.thresholdCaption = format("pixel gray scale threshold: %d", static_cast<int>(value));
}

void RasterPage::preview() {
  const int threshold = static_cast<int>(model_.threshold);
  points_.clear();
  if (!picture_.isValid()) return;

  model_.clearPlot();
  model_.previewNote.clear();
  const Clock::Duration start = clock_.now();
  // A dithered picture previews the pixels the engraving will burn.
  const BurnMask dithered = model_.dither == DitherMode::Threshold
                                ? BurnMask()
                                : DitherPicture(picture_, model_.dither, model_.threshold);
  bool full = false;
  for (int y = 0; y < picture_.height() && !full; ++y) {
    for (int x = 0; x < picture_.width(); ++x) {
      const int gray = picture_.gray(x, y);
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
  model_.plotZ.assign(points_.count(), -0.01);
  for (size_t i = 0; i < points_.count(); ++i) {
    model_.plotX[i] = points_[i].x;
    model_.plotY[i] = points_[i].y;
  }
  model_.taskTimerMs = std::chrono::duration<double, std::milli>(clock_.now() - start).count();
}

void RasterPage::widthChanged(double value) {
  model_.width = value;
  const int width = static_cast<int>(value);
  const int resolution = static_cast<int>(model_.resolution);
  const double span = static_cast<double>(width) * resolution;
  model_.axisXMin = 0;
  model_.axisXMax = span;
  model_.axisYMin = 0;
  model_.axisYMax = span;
  model_.axisZMin = -0.1;
  model_.axisZMax = 1.0;
  model_.widthCaption = format("H & W: %d", width);
}

}  // namespace vorn
