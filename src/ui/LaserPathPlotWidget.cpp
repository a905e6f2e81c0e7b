/*
 * Draws the laser path page: a QCustomPlot with rapid, planned-cut and travelled curves plus two
 * crosshair cursors, and a side panel of extents, scalers and switches. Every control hands its
 * value to LaserPathPlot and then calls refresh(), which mirrors the model back into the widgets.
 * Revision counters limit curve reloads to real changes, and the travelled path is appended a
 * point at a time. The view keeps one units-per-pixel scale on both axes: showRange() stores a
 * wanted range, applyWantedRange() fits it to the plot rectangle, zoom and pan replace the wanted
 * range, and a resize refits it. A left press or drag places the blue cursor and a release moves
 * the head there; a right or middle drag pans.
 */
#include "ui/LaserPathPlotWidget.h"

#include <qcustomplot.h>

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <limits>

#include "app/ControlPanel.h"
#include "motion/LaserPathPlot.h"

namespace vorn::ui {

namespace {
QPushButton* makeToggle(const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setCheckable(true);
  return button;
}

// Range 0.001 to 100, starting at 1.0. With keyboard tracking off, valueChanged fires when an edit
// is committed, not on every typed digit.
QDoubleSpinBox* makeScaler(QWidget* parent) {
  auto* box = new QDoubleSpinBox(parent);
  box->setDecimals(3);
  box->setRange(0.001, 100);
  box->setSingleStep(0.1);
  box->setValue(1.0);
  box->setKeyboardTracking(false);
  return box;
}

// QCPCurve takes QVector data, so the series is copied across.
void setCurve(QCPCurve* curve, const PlotSeries& series) {
  curve->setData(QVector<double>(series.x.begin(), series.x.end()),
                 QVector<double>(series.y.begin(), series.y.end()));
}

// Many paths on one curve: a gap (NaN) between one path and the next, so each is drawn apart.
void setCurve(QCPCurve* curve, const std::vector<PlotSeries>& paths) {
  // One spare slot per path covers the NaN gaps, which only go between paths. The reserve is
  // therefore an upper bound.
  size_t points = 0;
  for (const PlotSeries& path : paths) points += path.size() + 1;
  QVector<double> x, y;
  x.reserve(static_cast<qsizetype>(points));
  y.reserve(static_cast<qsizetype>(points));
  const double gap = std::numeric_limits<double>::quiet_NaN();
  for (const PlotSeries& path : paths) {
    // No gap before the first path. For example, paths of 3 and 2 points give x = a, b, c, NaN, d,
    // e.
    if (!x.isEmpty()) {
      x.push_back(gap);
      y.push_back(gap);
    }
    x.append(QVector<double>(path.x.begin(), path.x.end()));
    y.append(QVector<double>(path.y.begin(), path.y.end()));
  }
  curve->setData(x, y);
}
}  // namespace

LaserPathPlotWidget::LaserPathPlotWidget(ControlPanel& panel, vorn::LaserPathPlot& path, QWidget* parent)
    : QWidget(parent), panel_(panel), path_(path) {
  setObjectName("LaserPath");
  auto* top = new QHBoxLayout(this);
  graph = new QCustomPlot(this);
  graph->setObjectName("laserPathGraph");
  graph->setMinimumSize(360, 300);
  graph->setBackground(Qt::black);
  // White axes on the black background; the grid stays hidden until the model turns it on.
  for (QCPAxis* axis : {graph->xAxis, graph->yAxis}) {
    axis->setBasePen(QPen(Qt::white));
    axis->setTickPen(QPen(Qt::white));
    axis->setSubTickPen(QPen(Qt::white));
    axis->setTickLabelColor(Qt::white);
    axis->grid()->setPen(QPen(QColor(90, 90, 90), 0, Qt::DotLine));
    axis->grid()->setVisible(false);
  }
  graph->xAxis->setObjectName("XAxis");
  graph->yAxis->setObjectName("YAxis-1");
  // Rapid moves under the cuts, dashed and dim; the travelled path on top.
  rapidCurve = new QCPCurve(graph->xAxis, graph->yAxis);
  rapidCurve->setName("Plot-3");
  rapidCurve->setPen(QPen(QColor(110, 170, 230), 0, Qt::DashLine));
  cutCurve = new QCPCurve(graph->xAxis, graph->yAxis);
  cutCurve->setName("Plot-1");
  cutCurve->setPen(QPen(Qt::yellow, 1.5));
  travelledCurve = new QCPCurve(graph->xAxis, graph->yAxis);
  travelledCurve->setName("Plot-2");
  travelledCurve->setPen(QPen(QColor(255, 80, 80), 2));
  // The wheel zooms about the pointer, both axes alike; a right or middle drag pans.
  graph->setInteractions(QCP::iRangeZoom);
  graph->axisRect()->setRangeZoom(Qt::Horizontal | Qt::Vertical);
  graph->setToolTip("Wheel: zoom. Right or middle drag: pan. Left press: place the blue cursor;"
                    " release: move the head there.");
  // Zoom, pan and the setRange calls in applyWantedRange() all land here; applying_ tells them
  // apart.
  connect(graph->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
          [this] { rangeMoved(); });
  connect(graph->yAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
          [this] { rangeMoved(); });
  // afterLayout fires on every layout pass. The size check limits refitting to real resizes of the
  // axis rectangle.
  connect(graph, &QCustomPlot::afterLayout, this, [this] {
    if (graph->axisRect()->rect().size() != shownRectSize_) applyWantedRange();
  });
  // A cursor is a vertical and a horizontal straight line; showCursor() moves them through a
  // point.
  auto makeCursor = [this](const QColor& color) {
    std::array<QCPItemStraightLine*, 2> lines{};
    for (auto*& line : lines) {
      line = new QCPItemStraightLine(graph);
      line->setPen(QPen(color));
      line->setSelectable(false);
    }
    return lines;
  };
  cursor1_ = makeCursor(QColor(255, 255, 255));  // Cursor-1: the head
  cursor2_ = makeCursor(QColor(60, 120, 255));   // Cursor-2: the blue jog cursor
  connect(graph, &QCustomPlot::mousePress, this, [this](QMouseEvent* e) { pressed(e); });
  connect(graph, &QCustomPlot::mouseMove, this, [this](QMouseEvent* e) { moved(e); });
  connect(graph, &QCustomPlot::mouseRelease, this, [this](QMouseEvent* e) { released(e); });
  top->addWidget(graph, 3);

  auto* side = new QVBoxLayout;
  top->addLayout(side, 1);
  auto* box = new QGroupBox(this);
  auto* bg = new QGridLayout(box);
  bg->addWidget(new QLabel("X", box), 0, 1);
  bg->addWidget(new QLabel("Y", box), 0, 2);
  xMinimum = new LengthLabel(1, box);
  yMinimum = new LengthLabel(1, box);
  xMaximum = new LengthLabel(1, box);
  yMaximum = new LengthLabel(1, box);
  offsetX = new LengthLabel(4, box);
  offsetY = new LengthLabel(4, box);
  zMin = new LengthLabel(4, box);
  zMax = new LengthLabel(4, box);
  bg->addWidget(new QLabel("Minimum", box), 1, 0);
  bg->addWidget(xMinimum, 1, 1);
  bg->addWidget(yMinimum, 1, 2);
  bg->addWidget(new QLabel("Maximum", box), 2, 0);
  bg->addWidget(xMaximum, 2, 1);
  bg->addWidget(yMaximum, 2, 2);
  bg->addWidget(new QLabel("Offset from 0", box), 3, 0);
  bg->addWidget(offsetX, 3, 1);
  bg->addWidget(offsetY, 3, 2);
  bg->addWidget(new QLabel("Z Min", box), 4, 0);
  bg->addWidget(zMin, 4, 1);
  bg->addWidget(new QLabel("Z Max", box), 5, 0);
  bg->addWidget(zMax, 5, 1);
  side->addWidget(box);

  auto* scaler = new QGroupBox(" Scaler ", this);
  auto* sg = new QGridLayout(scaler);
  scalerX = makeScaler(scaler);
  scalerY = makeScaler(scaler);
  sg->addWidget(new QLabel("1.0 = 100%", scaler), 0, 0, 1, 2);
  sg->addWidget(new QLabel("X", scaler), 1, 0);
  sg->addWidget(scalerX, 1, 1);
  sg->addWidget(new QLabel("Y", scaler), 2, 0);
  sg->addWidget(scalerY, 2, 1);
  lockXYScale = makeToggle("Lock XY scale", scaler);
  sg->addWidget(lockXYScale, 3, 0, 1, 2);
  side->addWidget(scaler);
  // Both spin boxes send both values. refresh() then writes back whatever the model settled on,
  // for example when the XY lock ties one scale to the other.
  auto scalerEdited = [this] {
    path_.scalerChanged(scalerX->value(), scalerY->value());
    refresh();
  };
  connect(scalerX, &QDoubleSpinBox::valueChanged, this, scalerEdited);
  connect(scalerY, &QDoubleSpinBox::valueChanged, this, scalerEdited);
  connect(lockXYScale, &QPushButton::clicked, this, [this](bool on) {
    path_.setLockXYScale(on);
    refresh();
  });

  grid = makeToggle("Grid OFF", this);
  removeOffsets = makeToggle("Remove Offsets", this);
  centerXY = makeToggle("Center XY", this);
  curser = makeToggle("Curser: Free", this);
  for (QPushButton* b : {grid, removeOffsets, centerXY, curser}) side->addWidget(b);
  connect(grid, &QPushButton::clicked, this, [this](bool on) {
    path_.setGrid(on);
    refresh();
  });
  connect(removeOffsets, &QPushButton::clicked, this, [this](bool on) {
    path_.setRemoveOffsets(on);
    refresh();
  });
  connect(centerXY, &QPushButton::clicked, this, [this](bool on) {
    path_.setCenterXY(on);
    refresh();
  });
  connect(curser, &QPushButton::clicked, this, [this](bool on) {
    path_.setCurserFree(on);
    refresh();
  });

  auto* jog = new QGroupBox("Move blue curser to jog", this);
  auto* jg = new QGridLayout(jog);
  cursorX = new LengthLabel(4, jog);
  cursorY = new LengthLabel(4, jog);
  jg->addWidget(new QLabel("X", jog), 0, 0);
  jg->addWidget(cursorX, 0, 1);
  jg->addWidget(new QLabel("Y", jog), 1, 0);
  jg->addWidget(cursorY, 1, 1);
  side->addWidget(jog);
  side->addStretch();
  refresh();
}

// Uses the axis rectangle only, so presses on tick labels or margins start neither a pan nor a
// cursor move.
bool LaserPathPlotWidget::overPlot(const QPointF& pixel) const {
  return graph->axisRect()->rect().contains(pixel.toPoint());
}

// In free mode the pointer's plot coordinates are used as they are.
void LaserPathPlotWidget::placeCursor(const QPointF& pixel, bool tracking) {
  double x = graph->xAxis->pixelToCoord(pixel.x());
  double y = graph->yAxis->pixelToCoord(pixel.y());
  const LaserPathModel& m = path_.model;
  if (!m.curserFree) {
    // Locked: the nearest point of the program's path, measured on the screen.
    double best = std::numeric_limits<double>::infinity();
    for (const auto* paths : {&m.cutPaths, &m.rapidPaths}) {
      for (const PlotSeries& series : *paths) {
        for (size_t i = 0; i < series.size(); ++i) {
          double dx = graph->xAxis->coordToPixel(series.x[i]) - pixel.x();
          double dy = graph->yAxis->coordToPixel(series.y[i]) - pixel.y();
          double d = dx * dx + dy * dy;
          if (d < best) {
            best = d;
            x = series.x[i];
            y = series.y[i];
          }
        }
      }
    }
  }
  // Cursor 2 is the blue jog cursor. tracking is true while pressed or dragging and false for the
  // final placement at release.
  path_.cursorChanged(2, x, y, tracking);
}

void LaserPathPlotWidget::showRange(const AxisRange& x, const AxisRange& y) {
  // A little room around the job, so its edges do not sit on the frame.
  const double marginX = (x.maximum - x.minimum) * 0.04, marginY = (y.maximum - y.minimum) * 0.04;
  wantedX_ = {x.minimum - marginX, x.maximum + marginX};
  wantedY_ = {y.minimum - marginY, y.maximum + marginY};
  applyWantedRange();
}

void LaserPathPlotWidget::applyWantedRange() {
  const QSize size = graph->axisRect()->rect().size();
  shownRectSize_ = size;
  // At least 1 pixel, so a plot not laid out yet cannot cause a division by zero.
  const double w = std::max(1, size.width()), h = std::max(1, size.height());
  // One scale for both axes: the larger of the two needed, so all of the wanted range shows.
  const double perPixel = std::max((wantedX_.maximum - wantedX_.minimum) / w,
                                   (wantedY_.maximum - wantedY_.minimum) / h);
  const double cx = (wantedX_.minimum + wantedX_.maximum) / 2;
  const double cy = (wantedY_.minimum + wantedY_.maximum) / 2;
  // Without this flag, rangeMoved() would adopt the fitted, larger range as the wanted one, and
  // each resize would widen the view further.
  applying_ = true;
  graph->xAxis->setRange(cx - perPixel * w / 2, cx + perPixel * w / 2);
  graph->yAxis->setRange(cy - perPixel * h / 2, cy + perPixel * h / 2);
  applying_ = false;
  // A queued replot merges with the other replot requests made in the same event-loop pass.
  graph->replot(QCustomPlot::rpQueuedReplot);
}

void LaserPathPlotWidget::rangeMoved() {
  // The operator zoomed or panned: that view is what a resize keeps.
  if (applying_) return;
  // Whatever the operator now sees becomes what a later resize refits.
  wantedX_ = {graph->xAxis->range().lower, graph->xAxis->range().upper};
  wantedY_ = {graph->yAxis->range().lower, graph->yAxis->range().upper};
}

void LaserPathPlotWidget::pressed(QMouseEvent* event) {
  if (!overPlot(event->position())) return;
  if (event->button() == Qt::RightButton || event->button() == Qt::MiddleButton) {
    // The pan is measured from this pixel and advanced on each move.
    panning_ = true;
    panFrom_ = event->position();
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  dragging_ = true;
  placeCursor(event->position(), true);
  refresh();
}

void LaserPathPlotWidget::moved(QMouseEvent* event) {
  if (panning_) {
    const QPointF to = event->position();
    // The coordinate difference between the old and new pointer pixels moves the ranges so the
    // plot point under the pointer follows it. moveRange also reaches rangeMoved(), which records
    // the panned view.
    const double dx = graph->xAxis->pixelToCoord(panFrom_.x()) - graph->xAxis->pixelToCoord(to.x());
    const double dy = graph->yAxis->pixelToCoord(panFrom_.y()) - graph->yAxis->pixelToCoord(to.y());
    graph->xAxis->moveRange(dx);
    graph->yAxis->moveRange(dy);
    panFrom_ = to;
    graph->replot(QCustomPlot::rpQueuedReplot);
    return;
  }
  // Only a left press that started over the plot drags the cursor.
  if (!dragging_) return;
  placeCursor(event->position(), true);
  refresh();
}

void LaserPathPlotWidget::released(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    // The end of a pan: the head stays where it is.
    panning_ = false;
    return;
  }
  bool wasDragging = dragging_;
  dragging_ = false;
  // A release outside the plot clears the drag but neither places the cursor nor calls
  // mouseReleased().
  if (!overPlot(event->position())) return;
  if (wasDragging) placeCursor(event->position(), false);
  path_.mouseReleased();
  refresh();
}

// Straight lines extend without end, so two points only set the direction: (x,0)-(x,1) is vertical
// and (0,y)-(1,y) is horizontal.
void LaserPathPlotWidget::showCursor(std::array<QCPItemStraightLine*, 2>& lines, double x, double y) {
  lines[0]->point1->setCoords(x, 0);
  lines[0]->point2->setCoords(x, 1);
  lines[1]->point1->setCoords(0, y);
  lines[1]->point2->setCoords(1, y);
}

void LaserPathPlotWidget::refresh() {
  const LaserPathModel& m = path_.model;
  Rgb plain{};
  plain.buttonFace = true;
  xMinimum->display(m.xMinimum, plain);
  xMaximum->display(m.xMaximum, plain);
  yMinimum->display(m.yMinimum, plain);
  yMaximum->display(m.yMaximum, plain);
  offsetX->display(m.offsetX, plain);
  offsetY->display(m.offsetY, plain);
  zMin->display(m.zMin, plain);
  zMax->display(m.zMax, plain);
  cursorX->display(m.cursorX, plain);
  cursorY->display(m.cursorY, plain);
  // A focused box is skipped so the operator's typing is not overwritten. The blocker keeps
  // setValue from emitting valueChanged and sending the value straight back to scalerChanged().
  for (auto [box, value] : {std::pair{scalerX, m.scalerX}, std::pair{scalerY, m.scalerY}}) {
    if (!box->hasFocus() && box->value() != value) {
      QSignalBlocker block(box);
      box->setValue(value);
    }
  }
  lockXYScale->setChecked(m.lockXYScale);
  grid->setChecked(m.grid);
  grid->setText(m.grid ? "Grid ON" : "Grid OFF");
  removeOffsets->setChecked(m.removeOffsets);
  centerXY->setChecked(m.centerXY);
  curser->setChecked(m.curserFree);
  curser->setText(m.curserFree ? "Curser: Free" : "Curser: Locked");

  // Readouts and switches above are updated on every call; the plot contents below only when the
  // model's revision moves.
  if (m.revision == shownRevision_) return;
  shownRevision_ = m.revision;
  // Planned cuts and rapids are reloaded only when the program itself changed.
  if (m.programRevision != shownProgram_) {
    shownProgram_ = m.programRevision;
    setCurve(cutCurve, m.cutPaths);
    setCurve(rapidCurve, m.rapidPaths);
  }
  // The travelled path only grows between clears and thinnings: add what is new.
  if (m.travelledPath.generation() != shownTravelledGeneration_ ||
      m.travelledPath.size() < shownTravelled_) {
    shownTravelledGeneration_ = m.travelledPath.generation();
    setCurve(travelledCurve, m.travelledPath);
  } else {
    for (size_t i = shownTravelled_; i < m.travelledPath.size(); ++i) {
      travelledCurve->addData(m.travelledPath.x[i], m.travelledPath.y[i]);
    }
  }
  shownTravelled_ = m.travelledPath.size();
  showCursor(cursor1_, m.cursor1.x, m.cursor1.y);
  showCursor(cursor2_, m.cursor2.x, m.cursor2.y);
  graph->xAxis->grid()->setVisible(m.grid);
  graph->yAxis->grid()->setVisible(m.grid);
  // The range is refit only when the model's axes change, so an operator's zoom or pan survives
  // ordinary refreshes.
  if (m.axesRevision != shownAxes_) {
    shownAxes_ = m.axesRevision;
    showRange(m.xAxis, m.yAxis);
  }
  graph->replot(QCustomPlot::rpQueuedReplot);
}

}  // namespace vorn::ui
