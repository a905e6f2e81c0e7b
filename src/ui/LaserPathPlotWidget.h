// LaserPathPlotWidget - the "Laser Path " page drawn with Qt: a QCustomPlot graph with the program
// (plots 1 and 3), the travelled path (plot 2), the head cursor and the blue jog cursor, and
// around it the bounding box, the scalers and the offset, grid and cursor switches. Pressing on
// the graph places the blue cursor (anywhere while "Free", on the nearest plotted point while
// "Locked"), dragging moves it, and releasing the mouse over the graph sends the head there.
#pragma once

#include <QDoubleSpinBox>
#include <QPushButton>
#include <QWidget>
#include <array>

#include "motion/LaserPathPlot.h"
#include "ui/MotionPagesUi.h"

class QCustomPlot;
class QCPCurve;
class QCPItemStraightLine;
class QMouseEvent;

namespace vorn {
class ControlPanel;
class LaserPathPlot;
}  // namespace vorn

namespace vorn::ui {

class LaserPathPlotWidget : public QWidget {
  Q_OBJECT
 public:
  LaserPathPlotWidget(ControlPanel& panel, vorn::LaserPathPlot& path, QWidget* parent = nullptr);
  void refresh();

  QCustomPlot* graph;
  QCPCurve *cutCurve, *travelledCurve, *rapidCurve;
  QPushButton *lockXYScale, *grid, *removeOffsets, *centerXY, *curser;
  QDoubleSpinBox *scalerX, *scalerY;
  // X/Y "Minimum", "Maximum", "Offset from 0"; "Z Min", "Z Max"; cursor X, Y.
  LengthLabel *xMinimum, *xMaximum, *yMinimum, *yMaximum, *offsetX, *offsetY, *zMin, *zMax;
  LengthLabel *cursorX, *cursorY;

 private:
  void pressed(QMouseEvent* event);
  void moved(QMouseEvent* event);
  void released(QMouseEvent* event);
  // Puts the blue cursor at a widget position, snapping to the path while "Locked".
  void placeCursor(const QPointF& pixel, bool tracking);
  bool overPlot(const QPointF& pixel) const;
  void showCursor(std::array<QCPItemStraightLine*, 2>& lines, double x, double y);
  // Shows at least the range given, with one scale for X and Y.
  void showRange(const AxisRange& x, const AxisRange& y);
  void applyWantedRange();
  void rangeMoved();

  ControlPanel& panel_;
  vorn::LaserPathPlot& path_;
  std::array<QCPItemStraightLine*, 2> cursor1_{}, cursor2_{};
  bool dragging_ = false;
  bool panning_ = false;
  QPointF panFrom_;
  // The range the graph should hold at least, kept across resizes.
  AxisRange wantedX_, wantedY_;
  QSize shownRectSize_;
  bool applying_ = false;
  unsigned shownAxes_ = ~0u;
  unsigned shownRevision_ = ~0u;
  unsigned shownProgram_ = ~0u;
  size_t shownTravelled_ = 0;
  unsigned shownTravelledGeneration_ = 0;
};

}  // namespace vorn::ui
