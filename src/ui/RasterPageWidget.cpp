#include "ui/RasterPageWidget.h"

#include <QApplication>
#include <QFileDialog>
#include <QGroupBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "core/Format.h"
#include "ui/FileRouting.h"
#include "ui/EstimateView.h"
#include "workbench/BackgroundEstimates.h"
#include "workbench/Workbench.h"
#include "ui/EStopReach.h"

namespace vorn::ui {

namespace {

QLineEdit* readout(QWidget* parent, const QRect& where) {
  auto* edit = new QLineEdit(parent);
  edit->setReadOnly(true);
  edit->setFocusPolicy(Qt::NoFocus);
  edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  edit->setGeometry(where);
  return edit;
}

QLabel* label(const QString& text, QWidget* parent, const QRect& where,
              Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
  auto* l = new QLabel(text, parent);
  l->setGeometry(where);
  l->setAlignment(align);
  return l;
}

void showText(QLineEdit* edit, const std::string& text) {
  QString q = qs(text);
  if (edit->text() != q) edit->setText(q);
}

// "Elapsed HH:MM:SS  Remaining HH:MM:SS" of an engraving under way.
std::string engravingTimeText(const RasterPageModel& m) {
  auto clock = [](int64_t ms) {
    const int64_t s = std::max<int64_t>(0, (ms + 999) / 1000);
    return format("%02lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                  static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
  };
  return "Elapsed " + clock(m.elapsedMs) + "  Remaining " +
         (m.remainingMs < 0 ? std::string("not known") : clock(m.remainingMs));
}

// The graph's top-down X-Y view.
void topDown(Graph3D& graph) {
  graph.setView(Graph3D::kXYPlane, 90, -90);
  graph.zoom = 1;
}

}  // namespace

// --- the 3D graph ---------------------------------------------------------------------------

// What a burn looks like on the work, and the rows an engraving has still to burn.
const QColor PointCloudView::kBurnColour(0x3c, 0x24, 0x14);
const QColor PointCloudView::kToComeColour(0xc8, 0xbc, 0xb0);

PointCloudView::PointCloudView(Graph3D& graph, QWidget* parent) : QWidget(parent), graph_(graph) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(200, 200);
}

QPointF PointCloudView::toScreen(const Point3& p) const {
  ScreenPoint s = graph_.project(p, width(), height());
  return {s.x, s.y};
}

void PointCloudView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(0xf4, 0xf4, 0xf0));
  painter.setRenderHint(QPainter::Antialiasing, true);
  const Axis3D& ax = graph_.axes[0];
  const Axis3D& ay = graph_.axes[1];
  const Axis3D& az = graph_.axes[2];

  // The axes' box: the floor and the four uprights.
  painter.setPen(QPen(QColor(0x90, 0x90, 0x90), 1));
  const std::array<std::pair<double, double>, 4> corners{
      {{ax.minimum, ay.minimum}, {ax.maximum, ay.minimum}, {ax.maximum, ay.maximum}, {ax.minimum, ay.maximum}}};
  for (size_t i = 0; i < corners.size(); ++i) {
    auto [x0, y0] = corners[i];
    auto [x1, y1] = corners[(i + 1) % corners.size()];
    painter.drawLine(toScreen({x0, y0, az.minimum}), toScreen({x1, y1, az.minimum}));
    painter.drawLine(toScreen({x0, y0, az.maximum}), toScreen({x1, y1, az.maximum}));
    painter.drawLine(toScreen({x0, y0, az.minimum}), toScreen({x0, y0, az.maximum}));
  }
  painter.setPen(QColor(0x50, 0x50, 0x50));
  QFont small = font();
  small.setPointSize(std::max(6, small.pointSize() - 1));
  painter.setFont(small);
  painter.drawText(toScreen({ax.maximum, ay.minimum, az.minimum}) + QPointF(4, 12), "X");
  painter.drawText(toScreen({ax.minimum, ay.maximum, az.minimum}) + QPointF(-12, -4), "Y");
  painter.drawText(toScreen({ax.minimum, ay.minimum, az.minimum}) + QPointF(-10, 12), "0");

  // The selected pixels, one square dot each as large as a pixel shows, in the colour a burn
  // leaves; while engraving, the rows still to come lighter.
  painter.setRenderHint(QPainter::Antialiasing, false);
  std::vector<QPointF> dots, burnt;
  for (const Path3& path : graph_.paths()) {
    for (const Point3& p : path.points) {
      (rowsBurnt_ >= 0 && p.y >= rowsBurnt_ ? dots : burnt).push_back(toScreen(p));
    }
  }
  const QPointF step = toScreen({1, 0, az.minimum}) - toScreen({0, 0, az.minimum});
  const double dot = std::clamp(std::hypot(step.x(), step.y()), 1.0, 12.0);
  painter.setPen(QPen(kToComeColour, dot, Qt::SolidLine, Qt::SquareCap));
  if (!dots.empty()) painter.drawPoints(dots.data(), static_cast<int>(dots.size()));
  painter.setPen(QPen(kBurnColour, dot, Qt::SolidLine, Qt::SquareCap));
  if (!burnt.empty()) painter.drawPoints(burnt.data(), static_cast<int>(burnt.size()));

  // The "Laser" cursor, in black: a cross at its position on the floor.
  const Cursor3D& c = graph_.cursor;
  QPointF at = toScreen({c.position.x, c.position.y, c.position.z});
  painter.setPen(QPen(Qt::black, 1));
  painter.drawLine(at + QPointF(-6, 0), at + QPointF(6, 0));
  painter.drawLine(at + QPointF(0, -6), at + QPointF(0, 6));
  painter.drawText(at + QPointF(5, -5), QString::fromStdString(c.name));
  painter.setPen(QColor(0xa0, 0xa0, 0xa0));
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void PointCloudView::setRowsBurnt(int rows) {
  if (rows == rowsBurnt_) return;
  rowsBurnt_ = rows;
  update();
}

size_t PointCloudView::burntPoints() const {
  size_t n = 0;
  if (rowsBurnt_ < 0) return n;
  for (const Path3& path : graph_.paths()) {
    for (const Point3& p : path.points) n += p.y < rowsBurnt_ ? 1 : 0;
  }
  return n;
}

void PointCloudView::mousePressEvent(QMouseEvent* event) { lastMouse_ = event->position(); }

void PointCloudView::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) return;
  QPointF d = event->position() - lastMouse_;
  lastMouse_ = event->position();
  graph_.rotate(-d.y() * 0.5, d.x() * 0.5);
  update();
}

void PointCloudView::wheelEvent(QWheelEvent* event) {
  double factor = event->angleDelta().y() > 0 ? 1.1 : 1 / 1.1;
  graph_.zoom = std::clamp(graph_.zoom * factor, 0.1, 50.0);
  if (onZoom) onZoom(graph_.zoom);
  update();
}

// --- slides ---------------------------------------------------------------------------------

RangeSlide::RangeSlide(Qt::Orientation orientation, double minimum, double maximum, int steps,
                       QWidget* parent)
    : QSlider(orientation, parent), minimum_(minimum), maximum_(maximum) {
  setRange(0, steps);
  setPageStep(std::max(1, steps / 10));
  connect(this, &QSlider::valueChanged, this, [this](int position) {
    if (showing_) return;
    emit moved(valueAt(position));
    // A click on the track or a key moves the pointer without a press on it: that is a
    // complete change, as a release after dragging is.
    if (!isSliderDown()) emit released(valueAt(position));
  });
  connect(this, &QSlider::sliderReleased, this, [this] { emit released(valueAt(value())); });
}

double RangeSlide::valueAt(int position) const {
  return minimum_ + (maximum_ - minimum_) * position / std::max(1, maximum());
}

void RangeSlide::display(double value) {
  if (isSliderDown()) return;
  int position = static_cast<int>(std::lround((value - minimum_) / (maximum_ - minimum_) * maximum()));
  showing_ = true;
  setValue(position);
  showing_ = false;
}

// --- the page -------------------------------------------------------------------------------

RasterPageWidget::RasterPageWidget(PageContext& context, QWidget* parent)
    : RasterPageWidget(*context.bench.rasterPage(), *context.bench.engraver(),
                     context.bench.rasterModel(), context.bench.picture(), parent) {
  bench_ = &context.bench;
  // Beside RUN: the frame, and the estimated time right of the hold-offs.
  QWidget* process = run->parentWidget();
  const QRect test = columnTest->geometry();
  frameButton = new QPushButton("Frame", process);
  frameButton->setObjectName("frame");
  frameButton->setToolTip(
      "Traces the box round what the engraving burns, from where the machine stands, laser off");
  frameButton->setGeometry(test.x(), test.bottom() + 8, test.width(), 34);
  connect(frameButton, &QPushButton::clicked, this, [this] {
    bench_->framePicture();
    refresh();
  });
  int right = test.right();
  for (QObject* child : process->children()) {
    if (auto* box = qobject_cast<QGroupBox*>(child)) right = std::max(right, box->geometry().right());
  }
  estimate = new QLabel("Estimated time: no picture loaded", process);
  estimate->setObjectName("estimate");
  estimate->setWordWrap(true);
  estimate->setGeometry(right + 12, 26, std::max(120, process->width() - right - 24), 48);
  estimateProgress = new QProgressBar(process);
  estimateProgress->setObjectName("estimateProgress");
  estimateProgress->setRange(0, 100);
  estimateProgress->setTextVisible(false);
  estimateProgress->setGeometry(right + 12, 80, std::max(120, process->width() - right - 24), 12);
  estimateProgress->setHidden(true);
  refresh();
}

RasterPageWidget::RasterPageWidget(RasterPage& rasterPage, RasterEngraver& engraver,
                               RasterPageModel& model, const Picture& picture, QWidget* parent)
    : Page(parent), rasterPage_(rasterPage), engraver_(engraver), model_(model), picture_(picture) {
  askFile = [this](int filterIndex) -> std::optional<std::pair<QString, int>> {
    const QStringList filters = {"bmp (*.bmp)", "jpg (*.jpg)", "gif (*.gif)", "png (*.png)"};
    QFileDialog dialog(this, "Select File");
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters.value(filterIndex - 1, filters.front()));
    if (execKeepingEStop(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
      return std::nullopt;
    }
    return std::make_pair(dialog.selectedFiles().front(),
                          static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1);
  };
  graph3d_.axes[0].minimum = model_.axisXMin;
  graph3d_.axes[0].maximum = model_.axisXMax;
  graph3d_.axes[1].minimum = model_.axisYMin;
  graph3d_.axes[1].maximum = model_.axisYMax;
  graph3d_.axes[2].minimum = model_.axisZMin;
  graph3d_.axes[2].maximum = model_.axisZMax;
  graph3d_.cursor.name = "Laser";
  topDown(graph3d_);
  build();
  refresh();
}

void RasterPageWidget::build() {
  setMouseTracking(true);
  setMinimumSize(kPageWidth, 590);
  using M = RasterPageModel;

  fileButton = new QPushButton(" File...", this);
  fileButton->setGeometry(10, 10, 90, 28);
  connect(fileButton, &QPushButton::clicked, this, [this] { chooseFile(); });
  pathField = new QLineEdit(this);
  pathField->setReadOnly(true);
  pathField->setGeometry(110, 12, kSettingsLeft - 130, 24);
  infoLine = new QLineEdit(this);
  infoLine->setReadOnly(true);
  infoLine->setGeometry(110, 44, kSettingsLeft - 130, 24);
  label("Picture", this, {10, 44, 90, 24});

  // The picture window: the picture at its own size from the top left; the mouse read-out maps
  // page pixels to picture pixels one to one.
  pictureWindow = new QLabel(this);
  pictureWindow->setGeometry(M::kPictureLeft, M::kPictureTop, M::kPictureWidth, M::kPictureHeight);
  pictureWindow->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  pictureWindow->setFrameShape(QFrame::Box);
  pictureWindow->setStyleSheet("QLabel { background: #e8e8e8; color: #909090; }");
  pictureWindow->setAttribute(Qt::WA_TransparentForMouseEvents);  // the page reads the mouse
  pictureWindow->setMouseTracking(true);

  currentLineSlide = new QSlider(Qt::Vertical, this);
  currentLineSlide->setGeometry(M::kPictureLeft + M::kPictureWidth + 6, M::kPictureTop, 24,
                                M::kPictureHeight);
  currentLineSlide->setEnabled(false);  // the engraving moves it
  label("line", this, {10, 395, 40, 24});
  currentLine = readout(this, {50, 395, 70, 24});
  timeReadout = label("", this, {130, 395, 210, 24});
  timeReadout->setObjectName("engravingTime");

  const int graphLeft = M::kPictureLeft + M::kPictureWidth + 40;
  const int graphWidth = kSettingsLeft - 16 - graphLeft;
  graph = new PointCloudView(graph3d_, this);
  graphHome_ = QRect(graphLeft, 85, graphWidth, 300);
  graph->setGeometry(graphHome_);
  graph->onZoom = [this](double z) {
    rasterPage_.zoomChanged(z);
    refresh();
  };
  resetPerspective = new QPushButton("reset XY perspective", this);
  resetPerspective->setGeometry(graphLeft, 395, 170, 28);
  connect(resetPerspective, &QPushButton::clicked, this, [this] {
    rasterPage_.resetPerspective();
    refresh();
  });
  label("Zoom:", this, {graphLeft + graphWidth - 125, 395, 45, 24},
        Qt::AlignRight | Qt::AlignVCenter);
  zoom = readout(this, {graphLeft + graphWidth - 75, 395, 75, 24});
  previewNote = label("", this, {graphLeft, 425, graphWidth, 20});
  previewNote->setStyleSheet("QLabel { color: #b00000; }");

  // Engraving settings.
  const int sx = kSettingsLeft, sw = kPageWidth - 10 - kSettingsLeft;
  thresholdCaption = label("", this, {sx, 4, sw, 20});
  threshold = new RangeSlide(Qt::Horizontal, M::kThresholdRange.minimum, M::kThresholdRange.maximum,
                             255, this);
  threshold->setGeometry(sx, 24, sw, 22);
  connect(threshold, &RangeSlide::moved, this, [this](double v) {
    rasterPage_.thresholdChanged(v);
    refresh();
  });
  connect(threshold, &RangeSlide::released, this, [this](double) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    rasterPage_.preview();
    QApplication::restoreOverrideCursor();
    refresh();
  });
  // The engraving's width, in the panel's units; its height follows the picture.
  sizeCaption = label("", this, {sx, 52, 90, 22});
  sizeEdit = new NumberEdit(3, this);
  sizeEdit->setObjectName("size");
  sizeEdit->setGeometry(sx + 90, 50, sw - 90, 24);
  connect(sizeEdit, &NumberEdit::edited, this, [this](double v) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    rasterPage_.sizeEdited(v);
    QApplication::restoreOverrideCursor();
    refresh();
  });
  sizeSlide =
      new RangeSlide(Qt::Horizontal, M::kSizeRange.minimum, M::kSizeRange.maximum, 999, this);
  sizeSlide->setGeometry(sx, 76, sw, 22);
  connect(sizeSlide, &RangeSlide::released, this, [this](double v) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    rasterPage_.sizeChanged(v);
    QApplication::restoreOverrideCursor();
    refresh();
  });
  sizeReadout = label("", this, {sx, 98, sw, 20});
  sizeReadout->setObjectName("sizeReadout");
  sweepReadout = label("", this, {sx, 116, sw, 20});
  sweepReadout->setObjectName("sweepReadout");
  resolutionCaption = label("", this, {sx, 138, sw, 20});
  resolution = new RangeSlide(Qt::Horizontal, M::kResolutionRange.minimum,
                              M::kResolutionRange.maximum, 150, this);
  resolution->setGeometry(sx, 158, sw, 22);
  connect(resolution, &RangeSlide::released, this, [this](double v) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    rasterPage_.resolutionChanged(v);
    QApplication::restoreOverrideCursor();
    refresh();
  });
  const int lw = 96, rw = sw - lw;
  label("total pixels", this, {sx, 190, lw, 24});
  totalPixels = readout(this, {sx + lw, 190, rw, 24});
  label("task timer (ms)", this, {sx, 220, lw, 24});
  taskTimer = readout(this, {sx + lw, 220, rw, 24});
  label("deltaY move (in)", this, {sx, 250, lw, 24});
  deltaY = readout(this, {sx + lw, 250, rw, 24});
  label("dithering", this, {sx, 280, lw, 24});
  dither = new QComboBox(this);
  dither->setGeometry(sx + lw, 280, rw, 24);
  for (DitherMode mode : kDitherModes) dither->addItem(DitherModeName(mode));
  connect(dither, &QComboBox::activated, this, [this](int index) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    rasterPage_.ditherChanged(kDitherModes[index]);
    QApplication::restoreOverrideCursor();
    refresh();
  });

  // The engraving itself.
  auto* process = new QGroupBox("Raster Process Control", this);
  process->setGeometry(10, 450, kPageWidth - 20, 130);
  run = new SwitchButton("Processing.", "RUN", process);
  run->setGeometry(14, 30, 110, 80);
  run->setOnColor(QColor(0xf0, 0x90, 0x20));
  QFont big = run->font();
  big.setPointSize(big.pointSize() + 3);
  big.setBold(true);
  run->setFont(big);
  // Wide enough for "Processing." in its large face; the controls beside it make room.
  const int runWidth = std::max(110, run->sizeHint().width());
  run->setGeometry(14, 30, runWidth, 80);
  connect(run, &QPushButton::clicked, this, [this] {
    engraver_.runChanged(!model_.run);
    refresh();
  });
  columnTest = new SwitchButton("Do Column Test", "Do Column Test", process);
  const int columnX = 14 + runWidth + 16;
  columnTest->setGeometry(columnX, 30, std::max(130, columnTest->sizeHint().width()), 34);
  columnTest->setOnColor(QColor(0x30, 0xc0, 0x40));
  connect(columnTest, &QPushButton::clicked, this, [this] {
    rasterPage_.columnTestChanged(!model_.columnTest);
    refresh();
  });

  auto* holdoffs = new QGroupBox("laser enable delay defaults are for a 3 inch width", process);
  holdoffs->setGeometry(columnTest->geometry().right() + 20, 20, 400, 100);
  label("x1 holdoff", holdoffs, {12, 26, 80, 24});
  zigHoldoff = new NumberEdit(3, holdoffs);
  zigHoldoff->setRange(M::kHoldoffRange.minimum, M::kHoldoffRange.maximum);
  zigHoldoff->setSingleStep(M::kHoldoffRange.step);
  zigHoldoff->setGeometry(92, 26, 90, 24);
  connect(zigHoldoff, &NumberEdit::edited, this, [this](double v) {
    rasterPage_.zigHoldoffChanged(v);
    refresh();
  });
  label("x2 holdoff", holdoffs, {12, 62, 80, 24});
  zagHoldoff = new NumberEdit(3, holdoffs);
  zagHoldoff->setRange(M::kHoldoffRange.minimum, M::kHoldoffRange.maximum);
  zagHoldoff->setSingleStep(M::kHoldoffRange.step);
  zagHoldoff->setGeometry(92, 62, 90, 24);
  connect(zagHoldoff, &NumberEdit::edited, this, [this](double v) {
    rasterPage_.zagHoldoffChanged(v);
    refresh();
  });
  label("in", holdoffs, {186, 26, 20, 24});
  label("in", holdoffs, {186, 62, 20, 24});
  zigCounts = readout(holdoffs, {230, 26, 90, 24});
  zagCounts = readout(holdoffs, {230, 62, 90, 24});
  label("counts", holdoffs, {326, 26, 60, 24});
  label("counts", holdoffs, {326, 62, 60, 24});
}

void RasterPageWidget::chooseFile() {
  auto choice = askFile ? askFile(model_.fileFilterIndex) : std::nullopt;
  if (!choice) return;
  if (bench_ && !bench_->panel().mayLoad("the picture")) return;
  rasterPage_.fileChosen(choice->first.toStdString(), choice->second);
  refresh();
}

bool RasterPageWidget::openPicture(const QString& path) {
  if (bench_ && !bench_->panel().mayLoad("the picture")) return false;
  const bool loaded = rasterPage_.fileChosen(path.toStdString(), pictureFilterOf(path));
  refresh();
  return loaded;
}

void RasterPageWidget::mouseMoveEvent(QMouseEvent* event) {
  QPoint at = event->position().toPoint();
  rasterPage_.mouseMoved(at.x(), at.y());
  Page::mouseMoveEvent(event);
}

void RasterPageWidget::showGraph() {
  Axis3D* axes = graph3d_.axes.data();
  const std::array<std::pair<double, double>, 3> ranges{
      {{model_.axisXMin, model_.axisXMax}, {model_.axisYMin, model_.axisYMax}, {model_.axisZMin, model_.axisZMax}}};
  bool changed = false;
  for (size_t i = 0; i < 3; ++i) {
    if (axes[i].minimum != ranges[i].first || axes[i].maximum != ranges[i].second) {
      axes[i].minimum = ranges[i].first;
      axes[i].maximum = ranges[i].second;
      changed = true;
    }
  }
  // The plot is rebuilt only when the model's points changed: a preview can hold 400000.
  if (model_.plotX.size() != shownPoints_ || model_.plotX.data() != shownPlotData_) {
    std::vector<Point3> points(model_.plotX.size());
    for (size_t i = 0; i < points.size(); ++i) {
      points[i] = {model_.plotX[i], model_.plotY[i],
                   i < model_.plotZ.size() ? model_.plotZ[i] : 0.0};
    }
    graph3d_.plot(std::move(points));
    shownPoints_ = model_.plotX.size();
    shownPlotData_ = model_.plotX.data();
    changed = true;
  }
  if (graph3d_.cursor.position.y != model_.laserCursor) {
    graph3d_.cursor.position = {0, model_.laserCursor, 0};
    changed = true;
  }
  if (model_.resetPerspectiveCount != shownResetCount_) {
    shownResetCount_ = model_.resetPerspectiveCount;
    topDown(graph3d_);
    rasterPage_.zoomChanged(graph3d_.zoom);
    changed = true;
  }
  if (changed) graph->update();
}

void RasterPageWidget::refresh() {
  // An engraving shows what it burns: the picture's burn preview, with the rows done so far
  // marked. Without a preview of its own the page makes one when the run starts.
  if (model_.run && picture_.isValid() && model_.plotX.empty()) rasterPage_.preview();
  graph->setRowsBurnt(model_.run ? model_.currentLine : -1);
  // While engraving the preview takes the picture window's room as well: the burn to watch.
  const QRect graphRoom = model_.run
                              ? QRect(RasterPageModel::kPictureLeft, 85,
                                      kSettingsLeft - 16 - RasterPageModel::kPictureLeft, 300)
                              : graphHome_;
  if (graph->geometry() != graphRoom) graph->setGeometry(graphRoom);
  pictureWindow->setHidden(model_.run);
  currentLineSlide->setHidden(model_.run);
  showGraph();  // first: a perspective reset also sets the zoom read-out
  showText(pathField, model_.pathField);
  showText(infoLine, model_.infoLine);
  if (bench_) {
    showEstimate(estimate, estimateProgress, bench_->estimates()->picture.status(),
                 "no picture loaded");
    frameButton->setEnabled(picture_.isValid() && !model_.run);
  }
  if (model_.pictureGeneration != shownGeneration_) {
    shownGeneration_ = model_.pictureGeneration;
    if (picture_.isValid()) {
      pictureWindow->setPixmap(QPixmap::fromImage(picture_.image()));
    } else {
      pictureWindow->clear();
    }
  }
  timeReadout->setText(model_.run ? qs(engravingTimeText(model_)) : QString());
  currentLineSlide->setMaximum(model_.currentLineMaximum);
  currentLineSlide->setValue(model_.currentLine);
  showText(currentLine, format("%d", model_.currentLine));
  showText(zoom, format("%.2f", model_.zoom));

  thresholdCaption->setText(qs(model_.thresholdCaption));
  threshold->display(model_.threshold);
  sizeCaption->setText(qs(model_.sizeCaption));
  sizeSlide->display(model_.size);
  const bool metric = isMetric(model_.units);
  const double unit = unitsPerInch(model_.units);
  sizeEdit->setDecimals(metric ? 1 : 3);
  sizeEdit->setRange(RasterPageModel::kSizeRange.minimum * unit,
                     RasterPageModel::kSizeRange.maximum * unit);
  sizeEdit->setSingleStep(metric ? 1.0 : 0.1);
  sizeEdit->display(model_.size * unit);
  sizeReadout->setText(qs(model_.sizeReadout));
  sweepReadout->setText(qs(model_.sweepReadout));
  resolutionCaption->setText(qs(model_.resolutionCaption));
  resolution->display(model_.resolution);
  // The engraving's geometry is fixed while it runs.
  sizeSlide->setEnabled(!model_.run);
  sizeEdit->setEnabled(!model_.run);
  resolution->setEnabled(!model_.run);
  showText(totalPixels, format("%d", model_.totalPixels));
  showText(taskTimer, format("%.3f", model_.taskTimerMs));
  showText(deltaY, format("%.4f", model_.deltaYMove));
  previewNote->setText(qs(model_.previewNote));
  dither->setCurrentText(DitherModeName(model_.dither));

  zigHoldoff->display(model_.zigHoldoff);
  zagHoldoff->display(model_.zagHoldoff);
  showText(zigCounts, format("%d", model_.zigHoldoffCounts));
  showText(zagCounts, format("%d", model_.zagHoldoffCounts));
  columnTest->display(model_.columnTest);
  run->display(model_.run);
  run->setEnabled(model_.runEnabled || model_.run);
  setHelp(run, model_.run ? "Engraving; click to stop" : "Engraves the picture line by line",
          qs(model_.runRefusal));
}

}  // namespace vorn::ui
