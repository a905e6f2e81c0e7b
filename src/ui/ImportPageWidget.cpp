/*
 * Shows the import page: it owns an ImportPage model built with the workbench and notifier, shows
 * the drawing through a DrawingView, and plots the generated path beside it. Clicks and edits go
 * to model setters, most followed by refresh(), which copies the model's texts, flags and layer
 * rows into the widgets. Two callbacks are set before build(): chooseFile runs the file dialog for
 * the dxf File button, and the model's confirmReplace asks the operator before an existing file is
 * replaced. The plot is rebuilt only when the model's previewRevision changes, not on every
 * refresh.
 */
#include "ui/ImportPageWidget.h"

#include "ui/ButtonHelp.h"

#include <QApplication>
#include <QMessageBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>
#include <qcustomplot.h>

#include "app/Session.h"
#include "ui/EntityListDialog.h"
#include "ui/DrawingView.h"
#include "ui/QtNotifier.h"
#include "workbench/ImportPage.h"
#include "workbench/Workbench.h"
#include "ui/EStopReach.h"

namespace vorn::ui {

namespace {

constexpr const char* kColorTip = "When implemented, also the plot color";
// Names separated by ";;"; chooseFile preselects by exact name, so its names, the DST one with its
// double blank included, must match these.
const char* const kFilters = "AutoCAD DXF (*.dxf);;SVG drawing (*.svg);;Tajima  DST (*.dst)";

// A read-only, right-aligned number field of fixed width.
QLineEdit* field(int width) {
  auto* edit = new QLineEdit;
  edit->setReadOnly(true);
  edit->setFixedWidth(width);
  edit->setAlignment(Qt::AlignRight);
  return edit;
}

// A two-line, bold, centred column header.
QLabel* caption(const char* top, const char* bottom) {
  auto* label = new QLabel(QString("%1\n%2").arg(top, bottom));
  label->setAlignment(Qt::AlignCenter);
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  return label;
}

// Four decimals, so 12.5f shows as "12.5000".
QString number(float value) { return QString::asprintf("%.4f", static_cast<double>(value)); }

// Shows a value in a read-only field only when it changed, so a selection survives refreshes.
void setShown(QLineEdit* edit, const QString& text) {
  if (edit->text() != text) edit->setText(text);
}

}  // namespace

ImportPageWidget::ImportPageWidget(PageContext& context, QWidget* parent)
    : ImportPageWidget(context.bench, context.notifier, parent) {}

ImportPageWidget::ImportPageWidget(Workbench& bench, Notifier& notifier, QWidget* parent)
    : Page(parent), model_(std::make_unique<ImportPage>(bench, notifier)) {
  // Takes the model's last filter index and preselects the matching name; returns the chosen path,
  // empty when cancelled, and the index from the filter actually picked. Any name not starting
  // with "Tajima" maps to kFilterDxf, the SVG filter included.
  chooseFile = [this](int lastFilter) {
    QString selected = lastFilter == kFilterDst ? "Tajima  DST (*.dst)" : "AutoCAD DXF (*.dxf)";
    // The dialog writes the chosen filter's name back through the pointer to `selected`.
    const QString path = openFileKeepingEStop(this, "Select File", QString(), kFilters, &selected);
    return std::make_pair(path, selected.startsWith("Tajima") ? kFilterDst : kFilterDxf);
  };
  // The model calls this with the target path; the operator's answer decides whether the generated
  // program replaces it.
  model_->confirmReplace = [this](const std::string& path) {
    return askKeepingEStop(this, "Generate gcode",
                           QString("%1 already exists and was not written by this import.\n"
                                   "Replace it with the program generated from the drawing?")
                               .arg(QString::fromStdString(path)));
  };
  // build() comes first because refresh() writes into the widgets it creates.
  build();
  refresh();
}

ImportPageWidget::~ImportPageWidget() = default;

void ImportPageWidget::build() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 8, 10, 6);
  layout->setSpacing(6);

  // The drawing's path.
  auto* top = new QHBoxLayout;
  pathEdit = new QLineEdit;
  pathEdit->setReadOnly(true);
  pathEdit->setPlaceholderText("No drawing chosen");
  dxfFile = new QPushButton(" dxf File...");
  reread = new QPushButton("...Re-read");
  top->addWidget(pathEdit, 1);
  top->addWidget(dxfFile);
  top->addWidget(reread);
  layout->addLayout(top);

  // The drawing and the generated path side by side.
  auto* pictures = new QHBoxLayout;
  // The view reads from the same model the rows and buttons change.
  drawing = new DrawingView(*model_);
  graph = new QCustomPlot;
  graph->setMinimumSize(260, 200);
  graph->xAxis->setLabel("X");
  graph->yAxis->setLabel("Y");
  // A new top row of the plot layout carries the title above the axis rect.
  graph->plotLayout()->insertRow(0);
  graph->plotLayout()->addElement(0, 0, new QCPTextElement(graph, "Generated path"));
  // Curves, not graphs, so points are drawn in the order given rather than sorted by X: cuts as a
  // solid blue curve, rapids dashed grey.
  curve_ = new QCPCurve(graph->xAxis, graph->yAxis);
  curve_->setPen(QPen(QColor(0, 90, 200), 1));
  rapids_ = new QCPCurve(graph->xAxis, graph->yAxis);
  rapids_->setPen(QPen(QColor(150, 150, 150), 1, Qt::DashLine));
  pictures->addWidget(drawing, 1);
  pictures->addWidget(graph, 1);
  layout->addLayout(pictures, 3);

  // The layer rows and, beside them, extents, converter choice and Generate.
  auto* lower = new QHBoxLayout;
  auto* rowsBox = new QGroupBox("Layers");
  auto* grid = new QGridLayout(rowsBox);
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(3);
  grid->addWidget(caption("Layer ID", "Layer name"), 0, 0);
  grid->addWidget(caption("Layer", "On/Off"), 0, 1);
  grid->addWidget(caption("Layer", "Objects"), 0, 2);
  grid->addWidget(caption("Layer", "XY Velocity"), 0, 3);
  grid->addWidget(caption("Layer", "Watts"), 0, 4);
  grid->addWidget(caption("Layer", "Loops"), 0, 5);
  // Kept for addRow(), which places row i on grid row i + 1, below the headers.
  rowGrid_ = grid;
  // kLayerRowCount rows up front; refresh() adds more when the model has more layers.
  for (size_t i = 0; i < kLayerRowCount; ++i) addRow();
  auto* hint = new QLabel("Note: Set your XY Velocity and Watts for each layer before generating gcode.");
  hint->setWordWrap(true);
  QPalette hintPalette = hint->palette();
  hintPalette.setColor(QPalette::WindowText, QColor(0x30, 0x40, 0x80));
  hint->setPalette(hintPalette);
  auto* rowsColumn = new QVBoxLayout;
  rowsColumn->addWidget(rowsBox);
  rowsColumn->addWidget(hint);
  placement = new QLabel;
  placement->setWordWrap(true);
  rowsColumn->addWidget(placement);
  rowsColumn->addStretch();
  lower->addLayout(rowsColumn);

  auto* side = new QVBoxLayout;
  auto* extents = new QGroupBox("Drawing extents");
  auto* ext = new QGridLayout(extents);
  ext->setVerticalSpacing(3);
  xMin = field(84);
  xMax = field(84);
  yMin = field(84);
  yMax = field(84);
  zMin = field(84);
  zMax = field(84);
  layerTotal = field(84);
  ext->addWidget(new QLabel("Minimum"), 0, 1, Qt::AlignCenter);
  ext->addWidget(new QLabel("Maximum"), 0, 2, Qt::AlignCenter);
  ext->addWidget(new QLabel("X"), 1, 0);
  ext->addWidget(xMin, 1, 1);
  ext->addWidget(xMax, 1, 2);
  ext->addWidget(new QLabel("Y"), 2, 0);
  ext->addWidget(yMin, 2, 1);
  ext->addWidget(yMax, 2, 2);
  ext->addWidget(new QLabel("Z"), 3, 0);
  ext->addWidget(zMin, 3, 1);
  ext->addWidget(zMax, 3, 2);
  ext->addWidget(new QLabel("Layers"), 4, 0);
  ext->addWidget(layerTotal, 4, 1);
  entities = new QPushButton("entities");
  regen = new QPushButton("regen");
  ext->addWidget(entities, 5, 1);
  ext->addWidget(regen, 5, 2);
  side->addWidget(extents);

  auto* engine = new QGroupBox("Converter");
  auto* eng = new QGridLayout(engine);
  eng->setVerticalSpacing(4);
  eng->addWidget(new QLabel("Select the dxf filter engine to use:"), 0, 0, 1, 2);
  eng->addWidget(new QLabel("Filter"), 1, 0);
  filter = new SwitchButton("Reader control", "Home brew");
  filter->setOnColor(QColor(90, 160, 255));
  eng->addWidget(filter, 1, 1);
  eng->addWidget(new QLabel("Velocity Units:"), 2, 0);
  units = new SwitchButton("inches", "mm");
  units->setOnColor(QColor());
  eng->addWidget(units, 2, 1);
  auto* optimizer = new QGroupBox("Cutting optimizer");
  auto* opt = new QVBoxLayout(optimizer);
  sortObjects = new QCheckBox("Sort objects");
  opt->addWidget(sortObjects);
  innerFirst = new QCheckBox("Inner shapes first");
  innerFirst->setToolTip("Sorted: a shape inside another is cut before the one around it");
  opt->addWidget(innerFirst);
  placeAtOrigin = new QCheckBox("Place at origin");
  placeAtOrigin->setToolTip("Move the drawing's lower-left corner to X0 Y0");
  opt->addWidget(placeAtOrigin);
  eng->addWidget(optimizer, 3, 0, 1, 2);
  side->addWidget(engine);
  generate = new QPushButton("Generate gcode");
  QFont bold = generate->font();
  bold.setBold(true);
  generate->setFont(bold);
  generate->setMinimumHeight(32);
  side->addWidget(generate);
  side->addStretch();
  lower->addLayout(side);
  lower->addStretch();
  layout->addLayout(lower, 0);

  statusLine = new QLabel;
  statusLine->setFrameShape(QFrame::StyledPanel);
  statusLine->setFrameShadow(QFrame::Sunken);
  statusLine->setMinimumHeight(22);
  layout->addWidget(statusLine);

  connect(dxfFile, &QPushButton::clicked, this, &ImportPageWidget::onDxfFile);
  connect(reread, &QPushButton::clicked, this, &ImportPageWidget::onReread);
  connect(generate, &QPushButton::clicked, this, &ImportPageWidget::onGenerate);
  connect(entities, &QPushButton::clicked, this, &ImportPageWidget::onEntities);
  connect(filter, &QPushButton::clicked, this, [this] {
    // Flips the model's converter choice; refresh() then updates the options that depend on it.
    model_->setFilter(!model_->filterOn);
    refresh();
  });
  connect(sortObjects, &QCheckBox::clicked, this, [this](bool on) { model_->setSortObjects(on); });
  connect(innerFirst, &QCheckBox::clicked, this, [this](bool on) { model_->setInnerFirst(on); });
  connect(placeAtOrigin, &QCheckBox::clicked, this, [this](bool on) {
    model_->setPlaceAtOrigin(on);
    refresh();
  });
  connect(units, &QPushButton::clicked, this, [this] {
    model_->inches = !model_->inches;
    refresh();
  });
  // Each mouse text from the drawing triggers a refresh.
  connect(drawing, &DrawingView::mouseText, this, [this](const QString&) { refresh(); });
}

void ImportPageWidget::addRow() {
  // The row's index is captured by value in its handlers, so each one addresses the same model row
  // for the page's life.
  const size_t i = rows.size();
  Row row;
  const int r = static_cast<int>(i) + 1;
  row.name = new QPushButton;
  row.name->setMinimumWidth(130);
  row.indicator = new SwitchButton("On", "Off");
  row.indicator->setFixedWidth(52);
  row.objects = field(60);
  row.velocity = new NumberEdit(2);
  row.velocity->setRange(0, 9999);
  row.velocity->setSingleStep(0.05);
  row.watts = new NumberEdit(2);
  row.watts->setRange(0, 9999);
  row.loops = new NumberEdit(0);
  row.loops->setRange(1, 1000);
  // The three editors share one width so the columns line up.
  for (QWidget* w : {static_cast<QWidget*>(row.velocity), static_cast<QWidget*>(row.watts),
                     static_cast<QWidget*>(row.loops)}) {
    w->setFixedWidth(90);
  }
  // Tooltips depend on the row index: the first name and the first four switches get kColorTip.
  row.name->setToolTip(i == 0 ? QString(kColorTip) : QString("The layer's name in the drawing"));
  row.indicator->setToolTip(i < 4 ? QString(kColorTip)
                                  : QString("On: the layer is converted; Off: it is left out"));
  row.loops->setToolTip("Passes of each of the layer's shapes");
  rowGrid_->addWidget(row.name, r, 0);
  rowGrid_->addWidget(row.indicator, r, 1, Qt::AlignCenter);
  rowGrid_->addWidget(row.objects, r, 2, Qt::AlignCenter);
  rowGrid_->addWidget(row.velocity, r, 3, Qt::AlignCenter);
  rowGrid_->addWidget(row.watts, r, 4, Qt::AlignCenter);
  rowGrid_->addWidget(row.loops, r, 5, Qt::AlignCenter);
  connect(row.name, &QPushButton::clicked, this, [this, i] {
    model_->selectedRow = i;
    refresh();
  });
  connect(row.indicator, &QPushButton::clicked, this, [this, i] {
    // Flips the model row's enabled flag, then shows the result.
    model_->setRowIndicator(i, !model_->rows[i].enabled);
    refresh();
  });
  // Number edits go straight to the model without a refresh.
  connect(row.velocity, &NumberEdit::edited, this, [this, i](double v) { model_->setVelocity(i, v); });
  connect(row.watts, &NumberEdit::edited, this, [this, i](double v) { model_->setWatts(i, v); });
  connect(row.loops, &NumberEdit::edited, this,
          [this, i](double v) { model_->setLoops(i, static_cast<int>(v)); });
  rows.push_back(row);
}

void ImportPageWidget::onDxfFile() {
  const auto [path, filterIndex] = chooseFile(model_->filterIndex);
  // An empty path means the dialog was cancelled: the current drawing stays.
  if (path.isEmpty()) return;
  model_->chooseDrawing(path.toStdString(), filterIndex);
  refresh();
}

void ImportPageWidget::openDrawing(const QString& path) {
  // Always passes kFilterDxf, whatever the path's extension.
  model_->chooseDrawing(path.toStdString(), kFilterDxf);
  refresh();
}

void ImportPageWidget::onReread() {
  model_->reread();
  refresh();
}

void ImportPageWidget::onGenerate() {
  // A wait cursor while generate() runs on this thread; restored before refresh().
  QApplication::setOverrideCursor(Qt::WaitCursor);
  model_->generate();
  QApplication::restoreOverrideCursor();
  refresh();
}

void ImportPageWidget::onEntities() {
  // The entity list opens modally over the model's control.
  EntityListDialog dialog(&model_->control, this);
  execKeepingEStop(dialog);
}

void ImportPageWidget::showPreview() {
  // Skipped unless the model's preview changed, so the frequent refreshes do not rebuild the plot.
  if (shownPreview_ == model_->previewRevision) return;
  shownPreview_ = model_->previewRevision;
  const PreviewLists& preview = model_->preview;
  const int n = static_cast<int>(preview.count);
  // Cuts as solid runs, broken where a rapid leads on; rapids as dashed steps.
  const double gap = std::numeric_limits<double>::quiet_NaN();
  QVector<double> t, x, y, rt, rx, ry;
  // Each curve's key t is its point index, keeping the points in drawing order.
  const auto cut = [&](double px, double py) {
    t.push_back(t.size());
    x.push_back(px);
    y.push_back(py);
  };
  const auto rapid = [&](double px, double py) {
    rt.push_back(rt.size());
    rx.push_back(px);
    ry.push_back(py);
  };
  // Trace: A (cut), then B (travel) adds to the cut curve A, gap, B, and to the rapid curve A, B,
  // gap, so A to B shows only dashed.
  for (int i = 0; i < n; ++i) {
    const size_t k = static_cast<size_t>(i);
    // The first point has no previous point, so its travel flag draws no rapid.
    if (preview.travel[k] && i > 0) {
      cut(gap, gap);
      rapid(preview.x[k - 1], preview.y[k - 1]);
      rapid(preview.x[k], preview.y[k]);
      rapid(gap, gap);
    }
    cut(preview.x[k], preview.y[k]);
  }
  // true tells QCustomPlot the keys are already sorted.
  rapids_->setData(rt, rx, ry, true);
  curve_->setData(t, x, y, true);
  // An empty preview leaves the axes as they were.
  if (n > 0) {
    graph->rescaleAxes();
    // 8% margin round the path.
    graph->xAxis->scaleRange(1.08);
    graph->yAxis->scaleRange(1.08);
    // Equal units on both axes, so circles stay round: the axis with more pixels per unit
    // widens to the other's scale, so nothing is cut off.
    const QRect area = graph->axisRect()->rect();
    // The 1e-9 floor keeps a zero-size range, as from a single point, from dividing by zero.
    // Example: 400 px over 100 units is 4 px per unit in X, 200 px over 20 units is 10 in Y; X has
    // fewer, so Y is stretched to X's scale and shows 50 units.
    const double xPerUnit = area.width() / std::max(graph->xAxis->range().size(), 1e-9);
    const double yPerUnit = area.height() / std::max(graph->yAxis->range().size(), 1e-9);
    if (xPerUnit < yPerUnit) {
      graph->yAxis->setScaleRatio(graph->xAxis, 1.0);
    } else {
      graph->xAxis->setScaleRatio(graph->yAxis, 1.0);
    }
  }
  graph->replot();
}

void ImportPageWidget::refresh() {
  const ImportPage& m = *model_;
  setShown(pathEdit, QString::fromStdString(m.pathText));
  reread->setEnabled(m.rereadEnabled);
  generate->setEnabled(m.generateEnabled);
  filter->setEnabled(m.filterActive);
  filter->display(m.filterOn);
  sortObjects->setEnabled(m.sortEnabled);
  sortObjects->setChecked(m.sortObjects);
  setHelp(sortObjects, buttonHelp("Sort objects"),
          m.filterOn ? "the reader-control converter never sorts; switch Filter to Home brew"
                     : "choose a DXF drawing first");
  setHelp(reread, buttonHelp("...Re-read"), "choose a drawing first");
  setHelp(generate, buttonHelp("Generate gcode"), "choose a drawing first");
  setHelp(filter, buttonHelp("Home brew"), "choose a DXF drawing first");
  units->display(m.inches);
  innerFirst->setEnabled(m.sortEnabled && m.sortObjects);
  innerFirst->setChecked(m.innerFirst);
  placeAtOrigin->setEnabled(!m.filterOn);
  placeAtOrigin->setChecked(m.placeAtOrigin);
  while (rows.size() < m.rows.size()) addRow();
  for (size_t i = 0; i < rows.size(); ++i) {
    static const LayerRow kNoRow{};
    const LayerRow& r = i < m.rows.size() ? m.rows[i] : kNoRow;
    Row& row = rows[i];
    row.name->setText(QString::fromStdString(r.caption));
    QFont nameFont = row.name->font();
    // Bold marks the model's selected row.
    nameFont.setBold(i == m.selectedRow);
    row.name->setFont(nameFont);
    row.indicator->display(r.enabled);
    row.indicator->setEnabled(r.active);
    // setShown keeps a text selection in the field across refreshes.
    setShown(row.objects, QString::number(r.objects));
    row.velocity->display(r.xyVelocity);
    row.watts->display(r.watts);
    row.loops->display(r.loops);
  }
  setShown(layerTotal, QString("%1 Total").arg(m.layerTotal));
  setShown(xMin, number(m.xMin));
  setShown(xMax, number(m.xMax));
  setShown(yMin, number(m.yMin));
  setShown(yMax, number(m.yMax));
  statusLine->setText(QString::fromStdString(m.statusText).trimmed());
  QStringList notes;
  // Only non-empty notes are listed, one per line.
  for (const std::string* text : {&m.placementText, &m.unitsText, &m.skippedText}) {
    if (!text->empty()) notes << QString::fromStdString(*text);
  }
  placement->setText(notes.join("\n"));
  QPalette notePalette = placement->palette();
  // Red when the model reports offTravel, blue otherwise.
  notePalette.setColor(QPalette::WindowText, m.offTravel ? QColor(170, 30, 30) : QColor(0x30, 0x40, 0x80));
  placement->setPalette(notePalette);
  // The drawing is redrawn on every refresh; the plot only when its revision changed.
  drawing->refresh();
  showPreview();
}

}  // namespace vorn::ui
