/*
 * Builds the 3D path page as a graph view on the left and a fixed-width column of control groups
 * on the right, and keeps both in step with the workbench's tool path model. Each control and each
 * mouse event from the view is handed to the model. refresh() then reads the model back into the
 * boxes, the read-outs and the view. The helpers below make that read-back write only what
 * differs, without firing the handlers again. The constructor must finish first, since refresh()
 * dereferences the widget pointers it creates.
 */
#include "ui/ToolpathPageWidget.h"

#include <QButtonGroup>
#include <QColorDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "workbench/Workbench.h"

namespace vorn::ui {

namespace {
// Makes a right-aligned sunken label that shows 0.0 until the first refresh writes the model's
// text; every read-out on the page is one of these.
QLabel* readout() {
  auto* label = new QLabel("0.0");
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  label->setFrameShape(QFrame::StyledPanel);
  label->setFrameShadow(QFrame::Sunken);
  label->setMinimumWidth(64);
  label->setStyleSheet("QLabel { background: white; padding: 1px 4px; }");
  return label;
}

// Ticks or clears a box the way the model says. The signal blocker keeps the toggled handler from
// sending that state straight back to the model, and the early return skips boxes that are already
// right.
void setChecked(QAbstractButton* box, bool on) {
  if (box->isChecked() == on) return;
  QSignalBlocker block(box);
  box->setChecked(on);
}

// Converts and writes the text only when it differs, so a refresh on every mouse move leaves
// unchanged labels alone.
void setText(QLabel* label, const std::string& text) {
  QString t = qs(text);
  if (label->text() != t) label->setText(t);
}
}  // namespace

ToolpathPageWidget::ToolpathPageWidget(Workbench& bench, QWidget* parent) : QWidget(parent), bench_(bench) {
  ToolpathPage& path = bench_.toolpath();
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(10, 10, 10, 10);
  layout->setSpacing(10);

  // The view draws the model's graph and reports mouse position, zoom and drag angle through the
  // callbacks below; each one passes the event to the model and refreshes, so the read-outs follow
  // the mouse.
  view = new Path3DView(path.graph);
  view->setObjectName("graph3D");
  view->onPosition = [this](double x, double y, double z) {
    bench_.toolpath().positionEvent(x, y, z);
    refresh();
  };
  view->onZoom = [this](double zoom) {
    bench_.toolpath().zoomEvent(zoom);
    refresh();
  };
  view->onViewAngle = [this](double latitude, double longitude) {
    bench_.toolpath().viewAngleEvent(latitude, longitude);
    refresh();
  };
  layout->addWidget(view, 1);

  auto* side = new QWidget;
  side->setFixedWidth(236);
  auto* column = new QVBoxLayout(side);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);

  // ---- the cursor ----
  auto* cursorBox = new QGroupBox("Laser cursor");
  auto* cursorGrid = new QGridLayout(cursorBox);
  colorButton = new QPushButton("Color ...");
  colorButton->setObjectName("color");
  connect(colorButton, &QPushButton::clicked, this, [this] {
    const Rgb c = bench_.toolpath().graph.cursor.planeColor;
    // Opens the dialog on the current plane colour; a cancelled dialog returns an invalid colour,
    // which leaves the model untouched.
    QColor chosen = QColorDialog::getColor(QColor(c.r, c.g, c.b), this);
    if (!chosen.isValid()) return;
    // QColor channels run from 0 to 255, so the narrowing casts keep each value.
    bench_.toolpath().setPlaneColor(Rgb{static_cast<uint8_t>(chosen.red()),
                                      static_cast<uint8_t>(chosen.green()),
                                      static_cast<uint8_t>(chosen.blue())});
    refresh();
  });
  xyPlane = new QCheckBox("XY Plane");
  xyPlane->setObjectName("cursorXY");
  yzPlane = new QCheckBox("YZ Plane");
  yzPlane->setObjectName("cursorYZ");
  xzPlane = new QCheckBox("XZ Plane");
  xzPlane->setObjectName("cursorXZ");
  connect(xyPlane, &QCheckBox::toggled, this, [this](bool on) {
    bench_.toolpath().xyPlaneChecked(on);
    refresh();
  });
  connect(xzPlane, &QCheckBox::toggled, this, [this](bool on) {
    bench_.toolpath().xzPlaneChecked(on);
    refresh();
  });
  // "YZ Plane" and "Transparency" show the cursor's state when the page opens; the graph does
  // not take them back, so they are left unconnected.
  yzPlane->setChecked(path.yzPlaneBox);
  transparency = new QDoubleSpinBox;
  transparency->setObjectName("transparency");
  transparency->setRange(0, 100);
  transparency->setDecimals(0);
  transparency->setSuffix(" %");
  transparency->setValue(path.transparency);
  cursorGrid->addWidget(colorButton, 0, 0);
  cursorGrid->addWidget(xyPlane, 0, 1);
  cursorGrid->addWidget(new QLabel("Transparency"), 1, 0);
  cursorGrid->addWidget(yzPlane, 1, 1);
  cursorGrid->addWidget(transparency, 2, 0);
  cursorGrid->addWidget(xzPlane, 2, 1);
  column->addWidget(cursorBox);

  // ---- mouse and read-outs ----
  auto* mouseBox = new QGroupBox("Mouse");
  auto* mouseForm = new QGridLayout(mouseBox);
  plotMouse = new QCheckBox("Plot Mouse");
  plotMouse->setObjectName("plotMouse");
  connect(plotMouse, &QCheckBox::toggled, this, [this](bool on) {
    bench_.toolpath().plotMouseChecked(on);
    refresh();
  });
  xText = readout();
  yText = readout();
  zText = readout();
  zoomText = readout();
  latitudeText = readout();
  longitudeText = readout();
  mouseForm->addWidget(plotMouse, 0, 0, 1, 4);
  mouseForm->addWidget(new QLabel("X:"), 1, 0);
  mouseForm->addWidget(xText, 1, 1);
  mouseForm->addWidget(new QLabel("Zoom:"), 1, 2);
  mouseForm->addWidget(zoomText, 1, 3);
  mouseForm->addWidget(new QLabel("Y:"), 2, 0);
  mouseForm->addWidget(yText, 2, 1);
  mouseForm->addWidget(new QLabel("Z:"), 3, 0);
  mouseForm->addWidget(zText, 3, 1);
  column->addWidget(mouseBox);

  // ---- scale and plot ----
  auto* plotBox = new QGroupBox("Plot");
  auto* plotGrid = new QGridLayout(plotBox);
  autoscale = new QPushButton("Autoscale");
  autoscale->setObjectName("autoscale");
  maxScale = new QPushButton("Max Scale");
  maxScale->setObjectName("maxScale");
  connect(autoscale, &QPushButton::clicked, this, [this] {
    bench_.toolpath().autoscaleClicked();
    refresh();
  });
  connect(maxScale, &QPushButton::clicked, this, [this] {
    bench_.toolpath().maxScaleClicked();
    refresh();
  });
  grids = new QCheckBox("Grids");
  grids->setObjectName("grids");
  connect(grids, &QCheckBox::toggled, this, [this](bool on) {
    bench_.toolpath().gridsChecked(on);
    refresh();
  });
  plotMotion = new QCheckBox("Plot motion");
  plotMotion->setObjectName("plotMotion");
  // Writes the model's flag directly, with no refresh; refresh() reads the same flag back into the
  // box.
  connect(plotMotion, &QCheckBox::toggled, this,
          [this](bool on) { bench_.toolpath().plotMotion = on; });
  plotGcode = new QPushButton("Plot GCode");
  plotGcode->setObjectName("plotGcode");
  connect(plotGcode, &QPushButton::clicked, this, [this] {
    // Plotting goes through the G-code page, not the tool path model; the refresh afterwards shows
    // what it drew.
    bench_.gcodePage().plotToolpath();
    refresh();
  });
  erase = new SwitchButton("Erase", "Erase");
  erase->setObjectName("erase");
  erase->setOnColor(QColor(230, 120, 60));
  // The switch does not toggle itself on a click. The handler asks the model for the opposite of
  // its current erase state, and refresh() redraws the button from the answer.
  connect(erase, &QPushButton::clicked, this, [this] {
    bench_.toolpath().eraseSwitched(!bench_.toolpath().erase);
    refresh();
  });
  plotBuffer = new QSlider(Qt::Horizontal);
  plotBuffer->setObjectName("plotBuffer");
  // The slider spans zero to the model's plot buffer maximum, with a tick every 1000.
  plotBuffer->setRange(0, static_cast<int>(path.plotBufferMaximum));
  plotBuffer->setTickPosition(QSlider::TicksBelow);
  plotBuffer->setTickInterval(1000);
  plotGrid->addWidget(autoscale, 0, 0);
  plotGrid->addWidget(maxScale, 0, 1);
  plotGrid->addWidget(grids, 1, 0);
  plotGrid->addWidget(plotMotion, 1, 1);
  plotGrid->addWidget(plotGcode, 2, 0);
  plotGrid->addWidget(erase, 2, 1);
  plotGrid->addWidget(new QLabel("Plot Buffer:"), 3, 0, 1, 2);
  plotGrid->addWidget(plotBuffer, 4, 0, 1, 2);
  column->addWidget(plotBox);

  // ---- view direction ----
  auto* directionBox = new QGroupBox("View Direction");
  auto* directionGrid = new QGridLayout(directionBox);
  // A button group is exclusive by default, so checking one direction from refresh() clears the
  // others; the ids are the array indexes that refresh() takes from viewChoice.
  auto* group = new QButtonGroup(this);
  // The fourth button has no caption and stands for the user direction. Buttons are placed in a 2
  // by 2 grid by index, e.g. index 3 at row 1, column 1, which leaves rows 2 and 3 for the angle
  // read-outs.
  const char* names[4] = {"XY Plane", "XZ Plane", "YZ Plane", ""};
  for (int i = 0; i < 4; ++i) {
    direction[i] = new QRadioButton(names[i]);
    direction[i]->setObjectName(QString("view%1").arg(i));
    direction[i]->setToolTip(i < 3 ? QString("Looks at the path along the %1").arg(names[i])
                                   : QString("A view from above at an angle; drag to turn it"));
    group->addButton(direction[i], i);
    directionGrid->addWidget(direction[i], i / 2, i % 2);
  }
  // Replaces the generic tooltip that the loop gave the user direction button.
  direction[3]->setToolTip("User direction: latitude 60, longitude -290");
  connect(group, &QButtonGroup::idClicked, this, [this](int choice) {
    // After the model picks the direction, the graph's resulting latitude and longitude are fed
    // back through the angle event, so the read-outs and the view take the new angles the same way
    // they do after a drag.
    bench_.toolpath().viewDirection(choice);
    bench_.toolpath().viewAngleEvent(bench_.toolpath().graph.latitude, bench_.toolpath().graph.longitude);
    refresh();
  });
  directionGrid->addWidget(new QLabel("Latitude:"), 2, 0);
  directionGrid->addWidget(latitudeText, 2, 1);
  directionGrid->addWidget(new QLabel("Longitude:"), 3, 0);
  directionGrid->addWidget(longitudeText, 3, 1);
  column->addWidget(directionBox);
  column->addStretch(1);
  layout->addWidget(side);

  // Fills every control from the model once all widgets exist, so the page opens showing the
  // model's state.
  refresh();
}

void ToolpathPageWidget::refresh() {
  const ToolpathPage& path = bench_.toolpath();
  // Each box goes through setChecked, so reading the model back never triggers the handlers that
  // write to it.
  setChecked(xyPlane, path.xyPlaneBox);
  setChecked(xzPlane, path.xzPlaneBox);
  setChecked(plotMouse, path.plotMouse);
  setChecked(grids, path.grids);
  setChecked(plotMotion, path.plotMotion);
  erase->display(path.erase);
  // A viewChoice outside 0 to 3 leaves the radio buttons as they are instead of indexing past the
  // array.
  if (path.viewChoice >= 0 && path.viewChoice < 4) setChecked(direction[path.viewChoice], true);
  setText(xText, path.xText);
  setText(yText, path.yText);
  setText(zText, path.zText);
  setText(zoomText, path.zoomText);
  setText(latitudeText, path.latitudeText);
  setText(longitudeText, path.longitudeText);
  // The view is redrawn last, after the controls show the model.
  view->refresh();
}

}  // namespace vorn::ui
