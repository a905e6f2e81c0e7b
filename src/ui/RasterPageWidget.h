// RasterPageWidget - the "Digitizer" page: picks a picture for raster engraving, shows it with its
// properties and the pixel under the mouse, previews the pixels under the gray threshold as a
// point cloud, and holds the engraving's settings, its RUN button and read-outs. It mirrors
// RasterPageModel and forwards every operator event to RasterPage or RasterEngraver; the
// engraving's lines go out on the panel's status tick.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <functional>
#include <optional>
#include <utility>

#include "pathview/Graph3D.h"
#include "raster/RasterPage.h"
#include "raster/RasterEngraver.h"
#include "ui/PageSet.h"
#include "ui/Widgets.h"

namespace vorn::ui {

// The page's 3D graph: the preview's points seen from above or turned by dragging, zoomed by
// the wheel, with the "Laser" cursor's X-Y plane. While a picture engraves, the points of the
// rows already burnt are drawn in the burn colour.
class PointCloudView : public QWidget {
  Q_OBJECT
 public:
  static const QColor kBurnColour;
  static const QColor kToComeColour;
  explicit PointCloudView(Graph3D& graph, QWidget* parent = nullptr);
  std::function<void(double zoom)> onZoom;
  // Points on picture rows below `rows` show as burnt; -1: nothing engraving.
  void setRowsBurnt(int rows);
  int rowsBurnt() const { return rowsBurnt_; }
  // How many plotted points show as burnt.
  size_t burntPoints() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void wheelEvent(QWheelEvent*) override;

 private:
  QPointF toScreen(const Point3& p) const;
  Graph3D& graph_;
  QPointF lastMouse_;
  int rowsBurnt_ = -1;
};

// A slide over [minimum, maximum] in `steps` even steps, giving real values.
class RangeSlide : public QSlider {
  Q_OBJECT
 public:
  RangeSlide(Qt::Orientation orientation, double minimum, double maximum, int steps,
             QWidget* parent = nullptr);
  void display(double value);  // without emitting moved
  double valueAt(int position) const;

 signals:
  void moved(double value);     // the pointer changed by the operator
  void released(double value);  // the mouse button was let go (or a key step ended)

 private:
  double minimum_, maximum_;
  bool showing_ = false;
};

class RasterPageWidget : public Page {
  Q_OBJECT
 public:
  // The page's width, and where its settings column begins: the page fits beside the panel
  // on a 1366-pixel screen.
  static constexpr int kPageWidth = 900;
  static constexpr int kSettingsLeft = 700;

  explicit RasterPageWidget(PageContext& context, QWidget* parent = nullptr);
  RasterPageWidget(RasterPage& rasterPage, RasterEngraver& engraver, RasterPageModel& model,
                 const Picture& picture, QWidget* parent = nullptr);
  void refresh() override;
  // Loads a picture as if chosen with " File..." (File > Open, a drop, a recent file); true
  // when it was read.
  bool openPicture(const QString& path);

  // What " File..." asks: the chosen path and the 1-based filter, or nothing when cancelled.
  // The file dialog by default; tests put their own answer here.
  std::function<std::optional<std::pair<QString, int>>(int filterIndex)> askFile;

  QPushButton* fileButton;
  QLineEdit* pathField;
  QLineEdit* infoLine;
  QLabel* pictureWindow;
  QSlider* currentLineSlide;
  QLineEdit* currentLine;
  PointCloudView* graph;
  QPushButton* resetPerspective;
  QLineEdit* zoom;
  QLabel* thresholdCaption;
  RangeSlide* threshold;
  QLabel* sizeCaption;
  NumberEdit* sizeEdit;
  RangeSlide* sizeSlide;
  QLabel* sizeReadout;
  QLabel* sweepReadout;
  QLabel* timeReadout;  // elapsed and remaining time while engraving
  QLabel* resolutionCaption;
  RangeSlide* resolution;
  QLineEdit* totalPixels;
  QLineEdit* taskTimer;
  QLabel* previewNote;
  NumberEdit* zigHoldoff;
  NumberEdit* zagHoldoff;
  QLineEdit* zigCounts;
  QLineEdit* zagCounts;
  QLineEdit* deltaY;
  QComboBox* dither;
  SwitchButton* columnTest;
  SwitchButton* run;
  // With the workbench: "Frame" round what the engraving burns, and its estimated time.
  QPushButton* frameButton = nullptr;
  QLabel* estimate = nullptr;
  QProgressBar* estimateProgress = nullptr;

 protected:
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  void build();
  void chooseFile();
  void showGraph();

  Workbench* bench_ = nullptr;
  RasterPage& rasterPage_;
  RasterEngraver& engraver_;
  RasterPageModel& model_;
  const Picture& picture_;
  Graph3D graph3d_;
  QRect graphHome_;  // the graph's place beside the picture window
  int shownGeneration_ = -1;
  int shownResetCount_ = 0;
  size_t shownPoints_ = static_cast<size_t>(-1);
  const void* shownPlotData_ = nullptr;
};

}  // namespace vorn::ui
