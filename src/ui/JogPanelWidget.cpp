/*
 * Builds the Jog page in two columns (3:2 stretch) and wires every button, edit and slide to the
 * matching JogPanel operation. Each handler calls refresh() right after, so the widgets always
 * show the model's answer rather than the click itself. refresh() reads values, captions and
 * switch states from jog_.model, and reads the hand-control hold and motion readouts from the
 * ControlPanel. The LengthEdits bound to model fields are kept in edits_ so one loop can redraw
 * them all. plusShown_ and minusShown_ cache the jog-button colours between refreshes.
 */
#include "ui/JogPanelWidget.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/ControlPanel.h"
#include "motion/JogPanel.h"
#include "ui/Widgets.h"

namespace vorn::ui {

namespace {
// Index 0..3 is the axis index used by every per-axis array here and handed to JogPanel; grid rows
// 1..4 follow the same order.
const char* const kAxisNames[4] = {"X", "Y", "Z", "A"};
}

// Checkable, so clicked(bool) carries the new on/off state that the handlers pass to the model.
// refresh() then sets the checked state back from the model.
QPushButton* JogPanelWidget::toggle(const QString& text) {
  auto* button = new QPushButton(text, this);
  button->setCheckable(true);
  return button;
}

JogPanelWidget::JogPanelWidget(ControlPanel& panel, vorn::JogPanel& jog, QWidget* parent)
    : QWidget(parent), panel_(panel), jog_(jog) {
  setObjectName("Jog");
  auto* top = new QHBoxLayout(this);
  auto* left = new QVBoxLayout;
  auto* right = new QVBoxLayout;
  top->addLayout(left, 3);
  top->addLayout(right, 2);

  // Incremental jog and the per-axis Home and Datum 1 rows.
  auto* incremental = new QGroupBox(" Incremental JOG ", this);
  auto* grid = new QGridLayout(incremental);
  grid->addWidget(new QLabel("Home", incremental), 0, 3);
  grid->addWidget(new QLabel("Datum 1", incremental), 0, 5);
  // Row 0 holds the "Home" and "Datum 1" headers, so axis a sits on row a + 1. Columns are: 0
  // name, 1 "--", 2 "+", 3 Home edit, 4 its "go", 5 Datum 1 edit, 6 its "go".
  for (int a = 0; a < 4; ++a) {
    int row = a + 1;
    grid->addWidget(new QLabel(kAxisNames[a], incremental), row, 0);
    minus[a] = new QPushButton("--", incremental);
    plus[a] = new QPushButton("+", incremental);
    // For example, a = 3 gives the object names "Aminus" and "Aplus".
    minus[a]->setObjectName(QString("%1minus").arg(kAxisNames[a]));
    plus[a]->setObjectName(QString("%1plus").arg(kAxisNames[a]));
    grid->addWidget(minus[a], row, 1);
    grid->addWidget(plus[a], row, 2);
    // The keys that jog the same way while this page or the laser path page has the focus.
    const char* const plusKeys[4] = {" (Right arrow)", " (Up arrow)", " (Page Up)", ""};
    const char* const minusKeys[4] = {" (Left arrow)", " (Down arrow)", " (Page Down)", ""};
    // A has no key, so its suffix is empty and its tooltip ends at "jog distance".
    plus[a]->setToolTip(QString("Jogs %1 forward by the jog distance%2").arg(kAxisNames[a], plusKeys[a]));
    minus[a]->setToolTip(QString("Jogs %1 back by the jog distance%2").arg(kAxisNames[a], minusKeys[a]));
    homeEdits[a] = new LengthEdit(jog.model.home[a], 4, 0.01, incremental);
    datumEdits[a] = new LengthEdit(jog.model.datum[a], 4, 0.01, incremental);
    goHome[a] = new QPushButton("go", incremental);
    goDatum[a] = new QPushButton("go", incremental);
    goHome[a]->setToolTip(QString("Moves %1 to its Home position").arg(kAxisNames[a]));
    goDatum[a]->setToolTip(QString("Moves %1 to its Datum 1 position").arg(kAxisNames[a]));
    grid->addWidget(homeEdits[a], row, 3);
    grid->addWidget(goHome[a], row, 4);
    grid->addWidget(datumEdits[a], row, 5);
    grid->addWidget(goDatum[a], row, 6);
    // Collected so refresh() redraws every bound edit, including distance.
    edits_.push_back(homeEdits[a]);
    edits_.push_back(datumEdits[a]);
    // `a` is captured by value so each button keeps its own axis. A reference capture would point
    // at the loop counter after the loop has ended.
    connect(plus[a], &QPushButton::clicked, this, [this, a] {
      jog_.jogPlus(a);
      refresh();
    });
    connect(minus[a], &QPushButton::clicked, this, [this, a] {
      jog_.jogMinus(a);
      refresh();
    });
    connect(goHome[a], &QPushButton::clicked, this, [this, a] {
      jog_.goHome(a);
      refresh();
    });
    connect(goDatum[a], &QPushButton::clicked, this, [this, a] {
      jog_.goDatum(a);
      refresh();
    });
  }
  // Row 5 follows the four axis rows 1..4.
  distance = new LengthEdit(jog.model.distance, 4, 0.1, incremental);
  edits_.push_back(distance);
  grid->addWidget(new QLabel("Distance", incremental), 5, 0, 1, 2);
  grid->addWidget(distance, 5, 2, 1, 2);
  left->addWidget(incremental);

  auto* moves = new QHBoxLayout;
  goXYHome = new QPushButton("go XY Home", this);
  goXYDatum = new QPushButton("go XY Datum 1", this);
  goXAHome = new QPushButton("go XA Home", this);
  goXADatum = new QPushButton("go XA Datum 1", this);
  for (QPushButton* b : {goXYHome, goXYDatum, goXAHome, goXADatum}) moves->addWidget(b);
  left->addLayout(moves);
  connect(goXYHome, &QPushButton::clicked, this, [this] {
    jog_.goToXYHome();
    refresh();
  });
  connect(goXYDatum, &QPushButton::clicked, this, [this] {
    jog_.goToXYDatum();
    refresh();
  });
  connect(goXAHome, &QPushButton::clicked, this, [this] {
    jog_.goXAHome();
    refresh();
  });
  connect(goXADatum, &QPushButton::clicked, this, [this] {
    jog_.goXADatum();
    refresh();
  });

  // Feed slides.
  for (int s = 0; s < 3; ++s) {
    slideCaptions[s] = new QLabel(this);
    slides[s] = new PercentSlide(this);
    left->addWidget(slideCaptions[s]);
    left->addWidget(slides[s]);
    connect(slides[s], &PercentSlide::moved, this, [this, s](double percent) {
      jog_.feedSlideChanged(static_cast<vorn::JogPanel::Slide>(s), percent);
      refresh();
    });
  }
  // Keeps the groups packed at the top of the left column when the page is taller than they need.
  left->addStretch();

  // Continuous A jog, homing, alignment pattern.
  auto* continuous = new QGroupBox(" Continuous JOG ", this);
  auto* cl = new QHBoxLayout(continuous);
  reverse = toggle("Reverse");
  forward = toggle("Forward");
  cl->addWidget(reverse);
  cl->addWidget(forward);
  right->addWidget(continuous);
  connect(reverse, &QPushButton::clicked, this, [this](bool on) {
    jog_.setReverse(on);
    refresh();
  });
  connect(forward, &QPushButton::clicked, this, [this](bool on) {
    jog_.setForward(on);
    refresh();
  });

  machineHome = toggle("Machine Home");
  right->addWidget(machineHome);
  connect(machineHome, &QPushButton::clicked, this, [this](bool on) {
    jog_.setMachineHome(on);
    refresh();
  });

  auto* align = new QGroupBox("Aligment Test Pattern", this);
  auto* al = new QVBoxLayout(align);
  auto* text = new QLabel(
      "Jog from XHome to XDatum1 then step Y by Jog Distance then jog to XHome. If Y = YDatam1 "
      "then go to XYHome",
      align);
  text->setWordWrap(true);
  zigZag = toggle("XY zig-zag");
  al->addWidget(text);
  al->addWidget(zigZag);
  right->addWidget(align);
  connect(zigZag, &QPushButton::clicked, this, [this](bool on) {
    jog_.setZigZag(on);
    refresh();
  });

  // Velocity readouts, written by the status monitor.
  auto* vgrid = new QGridLayout;
  // Readouts 0..3 follow the axis order. 4 is the XY vector and 5 the XA vector, matching the
  // indices refresh() writes.
  const char* labels[6] = {"Velocity  X", "Velocity Y",  "Velocity  Z",
                           "Velocity A",  "Velocity XY", "Velocity XA"};
  for (int i = 0; i < 6; ++i) {
    velocities[i] = new LengthLabel(4, this);
    vgrid->addWidget(new QLabel(labels[i], this), i, 0);
    vgrid->addWidget(velocities[i], i, 1);
  }
  right->addLayout(vgrid);
  right->addStretch();
  // Shows the model's values at once, before any click or status update.
  refresh();
}

void JogPanelWidget::refresh() {
  for (LengthEdit* edit : edits_) edit->refresh();
  const JogModel& m = jog_.model;
  // Pointers avoid copying the three caption strings on every refresh.
  const double percents[3] = {m.xyPercent, m.zPercent, m.aPercent};
  const std::string* captions[3] = {&m.xyCaption, &m.zCaption, &m.aCaption};
  for (int s = 0; s < 3; ++s) {
    slides[s]->display(percents[s]);
    slideCaptions[s]->setText(qstr(*captions[s]));
  }
  reverse->setChecked(m.reverse);
  forward->setChecked(m.forward);
  machineHome->setChecked(m.machineHome);
  zigZag->setChecked(m.zigZag);
  // While a job has the machine the hand moves wait; a switch that is on stays free to go off.
  const QString held = QString::fromStdString(panel_.handControlsHeldBy());
  for (int a = 0; a < 4; ++a) {
    for (QWidget* button : {static_cast<QWidget*>(plus[a]), static_cast<QWidget*>(minus[a]),
                            static_cast<QWidget*>(goHome[a]), static_cast<QWidget*>(goDatum[a])}) {
      holdForJob(button, held);
    }
  }
  for (QPushButton* button : {goXYHome, goXYDatum, goXAHome, goXADatum, machineHome}) {
    holdForJob(button, held);
  }
  for (QPushButton* button : {reverse, forward, zigZag}) {
    holdForJob(button, button->isChecked() ? QString() : held);
  }

  // Each readout carries a value and the colour it is drawn in.
  const MotionReadouts& r = panel_.motionReadouts();
  for (int a = 0; a < 4; ++a)
    velocities[a]->display(r.axisVelocity[a].value, r.axisVelocity[a].color);
  velocities[4]->display(r.xyVectorVelocity.value, r.xyVectorVelocity.color);
  velocities[5]->display(r.xaVectorVelocity.value, r.xaVectorVelocity.color);
  for (int a = 0; a < 4; ++a) {
    // A stylesheet is only rewritten when the colour differs from the one last shown.
    // coloursShown_ starts false, so the first pass styles all eight buttons even if a colour
    // equals the zero-initialised cache.
    if (!coloursShown_ || !(plusShown_[a] == r.plusButton[a])) {
      plusShown_[a] = r.plusButton[a];
      plus[a]->setStyleSheet(backgroundStyle(r.plusButton[a]));
    }
    if (!coloursShown_ || !(minusShown_[a] == r.minusButton[a])) {
      minusShown_[a] = r.minusButton[a];
      minus[a]->setStyleSheet(backgroundStyle(r.minusButton[a]));
    }
  }
  coloursShown_ = true;
}

}  // namespace vorn::ui
