// RasterPage - what the raster page does with the picture: loading it, resampling it to the
// engraving's size at the chosen ppi, the pixel read-out under the mouse, the gray-threshold
// preview as a point cloud, and the captions, read-outs and graph axes that follow the controls.
// The Qt page forwards its events here and mirrors the model; the engraving itself is
// RasterEngraver's, and it burns the resampled picture.
#pragma once

#include <string>

#include "core/Clock.h"
#include "core/Notifier.h"
#include "raster/RasterPageModel.h"
#include "raster/Picture.h"
#include "raster/PreviewPoints.h"

namespace vorn {

class RasterPage {
 public:
  // Text shown when a preview stopped because the point store was full.
  static constexpr const char* kPreviewFullNote = "preview stopped at 400000 points (store full)";

  // `picture` is the one loaded; `engraved` receives it resampled, for the engraving.
  RasterPage(Picture& picture, Picture& engraved, RasterPageModel& model, Clock& clock,
             Notifier& notifier)
      : picture_(picture), engraved_(engraved), model_(model), clock_(clock), notifier_(notifier) {}

  // The operator chose `path` with file-dialog filter `filterIndex` (1-based). Returns whether
  // a picture was loaded; a file that cannot be read leaves the previous picture, its info
  // line and its window as they were.
  bool fileChosen(const std::string& path, int filterIndex);

  // Mouse at page client position (x, y), y downward: puts the pixel read-out into the status
  // bar. Does nothing while no picture is loaded.
  void mouseMoved(int pageX, int pageY);
  // The read-out text for a page position (a single space outside the picture).
  std::string pixelReadout(int pageX, int pageY) const;

  // Threshold slide moved: caption only.
  void thresholdChanged(double value);
  // The engraving's width (inches) or resolution changed: the picture is resampled, the
  // preview and the read-outs follow.
  void sizeChanged(double inches);
  void resolutionChanged(double ppi);
  // The same width in the panel's units (millimetres when the model says so).
  void sizeEdited(double value) {
    sizeChanged(isMetric(model_.units) ? value / kMmPerInch : value);
  }
  void zigHoldoffChanged(double inches);
  void zagHoldoffChanged(double inches);
  void columnTestChanged(bool on);
  void unitsChanged(Units units);
  // The loaded picture resampled to the model's size and ppi, made again when either changed.
  const Picture& engraved();
  // Threshold slide released: the preview of the pixels darker than the threshold, or of the
  // pixels the chosen dithering burns.
  void preview();
  // The dithering choice changed: the preview follows it.
  void ditherChanged(DitherMode mode) {
    model_.dither = mode;
    preview();
  }
  void zoomChanged(double value) { model_.zoom = value; }
  void resetPerspective() { ++model_.resetPerspectiveCount; }

  const PreviewPoints& previewPoints() const { return points_; }

 private:
  void resample();

  Picture& picture_;
  Picture& engraved_;
  // What the engraved picture was made from: the load, columns and rows.
  int engravedGeneration_ = -1, engravedColumns_ = 0, engravedRows_ = 0;
  RasterPageModel& model_;
  Clock& clock_;
  Notifier& notifier_;
  PreviewPoints points_;
};

}  // namespace vorn
