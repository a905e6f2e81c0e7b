/*
 * Builds the motion options controls and keeps them in step with the MotionOptions model. The
 * constructor lays out the unit buttons, the positions, the zero buttons, the jog cross, the home
 * and datum rows, the XY moves, the rapid slide and Machine Home. It wires each working button to
 * one MotionOptions call followed by refresh(). refresh() is the one path from model to widgets:
 * it reads the model and the panel's readouts and rewrites every shown state, so no handler sets a
 * widget itself. A change the model does not make simply shows the model's value again.
 */
#include "ui/MotionOptionsControls.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/ControlPanel.h"
#include "motion/MotionOptions.h"
#include "ui/Widgets.h"

namespace vorn::ui {

MotionOptionsControls::MotionOptionsControls(ControlPanel& panel, vorn::MotionOptions& options, QWidget* parent,
                                   bool withUnitsAndPositions)
    : QWidget(parent), panel_(panel), options_(options) {
  setObjectName("MotionOptionsControls");
  // m is used here only to hand model fields to the LengthEdits below; the click handlers reach
  // the model through options_ when they run.
  OptionsModel& m = options.model;
  auto* layout = new QVBoxLayout(this);

  auto* units = new QHBoxLayout;
  inches = new QRadioButton("inches", this);
  mm = new QRadioButton("mm", this);
  // The group makes inches and mm exclusive; refresh() still sets both checks from model.inches,
  // so the pair always matches the model.
  auto* group = new QButtonGroup(this);
  group->addButton(inches);
  group->addButton(mm);
  units->addWidget(inches);
  units->addWidget(mm);
  layout->addLayout(units);
  // Every handler follows this pattern: the model acts first, then refresh() reads all shown
  // values back. A handler therefore needs no knowledge of what else its action changed.
  connect(inches, &QRadioButton::clicked, this, [this] {
    options_.inchesClicked();
    refresh();
  });
  connect(mm, &QRadioButton::clicked, this, [this] {
    options_.mmClicked();
    refresh();
  });

  auto* grid = new QGridLayout;
  xPosition = new LengthLabel(1, this);
  yPosition = new LengthLabel(1, this);
  zeroX = new QPushButton("zero", this);
  zeroY = new QPushButton("zero", this);
  auto* xLabel = new QLabel("X", this);
  auto* yLabel = new QLabel("Y", this);
  grid->addWidget(xLabel, 0, 0);
  grid->addWidget(xPosition, 0, 1);
  grid->addWidget(yLabel, 0, 2);
  grid->addWidget(yPosition, 0, 3);
  grid->addWidget(zeroX, 1, 1);
  grid->addWidget(zeroY, 1, 3);
  layout->addLayout(grid);
  // The hidden widgets are still built and laid out, so refresh() can update them unconditionally;
  // the zero buttons stay visible either way.
  if (!withUnitsAndPositions) {
    for (QWidget* w :
         std::initializer_list<QWidget*>{inches, mm, xLabel, yLabel, xPosition, yPosition})
      w->hide();
  }
  connect(zeroX, &QPushButton::clicked, this, [this] {
    options_.zeroX();
    refresh();
  });
  connect(zeroY, &QPushButton::clicked, this, [this] {
    options_.zeroY();
    refresh();
  });

  // The jog cross.
  auto* cross = new QGridLayout;
  yPlus = new QPushButton("+", this);
  yMinus = new QPushButton("-", this);
  xPlus = new QPushButton("+", this);
  xMinus = new QPushButton("-", this);
  xPlus->setObjectName("optionsXplus");
  yPlus->setToolTip("Jogs Y forward by the JOG Distance");
  yMinus->setToolTip("Jogs Y back by the JOG Distance");
  xPlus->setToolTip("Jogs X forward by the JOG Distance");
  xMinus->setToolTip("Jogs X back by the JOG Distance");
  cross->addWidget(yPlus, 0, 1);
  cross->addWidget(xMinus, 1, 0);
  cross->addWidget(xPlus, 1, 2);
  cross->addWidget(yMinus, 2, 1);
  jogDistance = new LengthEdit(m.jogDistance, 4, 0.1, this);
  cross->addWidget(new QLabel("JOG Distance", this), 3, 0, 1, 2);
  cross->addWidget(jogDistance, 3, 2);
  layout->addLayout(cross);
  connect(xPlus, &QPushButton::clicked, this, [this] {
    options_.jogXPlus();
    refresh();
  });
  connect(xMinus, &QPushButton::clicked, this, [this] {
    options_.jogXMinus();
    refresh();
  });
  connect(yPlus, &QPushButton::clicked, this, [this] {
    options_.jogYPlus();
    refresh();
  });
  connect(yMinus, &QPushButton::clicked, this, [this] {
    options_.jogYMinus();
    refresh();
  });

  // Home and datum rows. "< x", "< y" and "go" have no action.
  auto* rows = new QGridLayout;
  toXDatum = new QPushButton("< x", this);
  toYDatum = new QPushButton("< y", this);
  goXHome = new QPushButton("x >", this);
  goYHome = new QPushButton("y >", this);
  xHome = new LengthEdit(m.xHome, 4, 0.01, this);
  yHome = new LengthEdit(m.yHome, 4, 0.01, this);
  xDatum = new LengthEdit(m.xDatum, 4, 0.01, this);
  yDatum = new LengthEdit(m.yDatum, 4, 0.01, this);
  rows->addWidget(xDatum, 0, 0);
  rows->addWidget(toXDatum, 0, 1);
  rows->addWidget(goXHome, 0, 2);
  rows->addWidget(xHome, 0, 3);
  rows->addWidget(yDatum, 1, 0);
  rows->addWidget(toYDatum, 1, 1);
  rows->addWidget(goYHome, 1, 2);
  rows->addWidget(yHome, 1, 3);
  layout->addLayout(rows);
  toXDatum->setEnabled(false);
  toYDatum->setEnabled(false);
  connect(goXHome, &QPushButton::clicked, this, [this] {
    options_.goXHome();
    refresh();
  });
  connect(goYHome, &QPushButton::clicked, this, [this] {
    options_.goYHome();
    refresh();
  });

  auto* moves = new QHBoxLayout;
  go = new QPushButton("go", this);
  go->setEnabled(false);
  go->setToolTip("Not available: this control has no action yet");
  goXYHome = new QPushButton("go XY Home", this);
  goXYDatum = new QPushButton("go XY Datum 1", this);
  moves->addWidget(go);
  moves->addWidget(goXYHome);
  moves->addWidget(goXYDatum);
  layout->addLayout(moves);
  connect(goXYHome, &QPushButton::clicked, this, [this] {
    options_.goXYHome();
    refresh();
  });
  connect(goXYDatum, &QPushButton::clicked, this, [this] {
    options_.goXYDatum();
    refresh();
  });

  rapidCaption = new QLabel(this);
  rapidSpeed = new PercentSlide(this);
  layout->addWidget(rapidCaption);
  layout->addWidget(rapidSpeed);
  connect(rapidSpeed, &PercentSlide::moved, this, [this](double percent) {
    options_.rapidSpeedChanged(percent);
    refresh();
  });

  machineHome = new QPushButton("Machine Home", this);
  // Checkable, so clicked passes the new checked state to the handler below.
  machineHome->setCheckable(true);
  continuous = new QCheckBox("Continuous", this);
  jogToCurserDrag = new QCheckBox("Jog to curser drag", this);
  layout->addWidget(machineHome);
  layout->addWidget(continuous);
  layout->addWidget(jogToCurserDrag);
  // refresh() resets the check from model.machineHome, so the button ends up showing what the
  // model holds rather than only what was clicked.
  connect(machineHome, &QPushButton::clicked, this, [this](bool on) {
    options_.setMachineHome(on);
    refresh();
  });
  // Controls kept from the original window that do nothing yet say so.
  for (QAbstractButton* idle : std::initializer_list<QAbstractButton*>{toXDatum, toYDatum, continuous, jogToCurserDrag}) {
    idle->setToolTip("Not available: this control has no action yet");
  }
  // These two write model fields directly and skip refresh(), since refresh() reads neither field
  // back.
  connect(continuous, &QCheckBox::toggled, this,
          [this](bool on) { options_.model.continuous = on; });
  connect(jogToCurserDrag, &QCheckBox::toggled, this,
          [this](bool on) { options_.model.jogToCurserDrag = on; });
  // Shows the model's state before any click.
  refresh();
}

void MotionOptionsControls::refresh() {
  // The panel names who holds the hand controls. Each motion button is passed to holdForJob with
  // that name; the unit buttons, the zero buttons and the edits are not.
  const QString held = QString::fromStdString(panel_.handControlsHeldBy());
  for (QPushButton* button : {xPlus, xMinus, yPlus, yMinus, goXHome, goYHome, goXYHome, goXYDatum,
                              machineHome}) {
    holdForJob(button, held);
  }
  const OptionsModel& m = options_.model;
  inches->setChecked(m.inches);
  mm->setChecked(!m.inches);
  const MotionReadouts& r = panel_.motionReadouts();
  // Positions come from the panel's readouts, not the options model, each with its own value and
  // colour.
  xPosition->display(r.optionsX.value, r.optionsX.color);
  yPosition->display(r.optionsY.value, r.optionsY.color);
  for (LengthEdit* edit : {jogDistance, xHome, yHome, xDatum, yDatum}) edit->refresh();
  rapidSpeed->display(m.rapidPercent);
  rapidCaption->setText(qstr(m.rapidCaption));
  // The style sheet is set only on the first refresh or when the colour changes. rapidStyled_
  // forces the first pass even when the model colour equals the default-constructed rapidColor_.
  if (!rapidStyled_ || !(rapidColor_ == m.rapidColor)) {
    rapidColor_ = m.rapidColor;
    rapidStyled_ = true;
    rapidSpeed->setStyleSheet(backgroundStyle(rapidColor_));
  }
  // Overrides a click the model did not act on, as with the other states set here.
  machineHome->setChecked(m.machineHome);
}

}  // namespace vorn::ui
