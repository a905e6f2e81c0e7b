/*
 * Lays out the main control panel: a fixed-width machine column on the left, the page set on the
 * right, and the command and message lines across both. Each control's handler passes the
 * operator's action to the ControlPanel core (panel_), or flips a flag in its model, and then
 * calls refresh(). refresh() redraws every control from the panel model and the workbench's
 * estimates and run timing, resets tooltips, refreshes the pages and calls each follower. A 100 ms
 * timer drives beat(), which runs the core's tick, lets the estimates follow the workbench and
 * then refreshes. What each control shows comes from the model, not from the widget.
 */
#include "ui/ControlPanelWidget.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <cmath>

#include "app/LaserGate.h"
#include "app/Session.h"
#include "core/Notifier.h"
#include "ui/EStopReach.h"
#include "ui/EstimateView.h"
#include "workbench/BackgroundEstimates.h"
#include "workbench/JobEstimate.h"
#include "workbench/Workbench.h"

namespace vorn::ui {

namespace {
constexpr int kKnobSteps = 10;         // knob positions per watt
constexpr double kKnobMaximum = 100;   // W
// Indexed by axis number; the position box lists them from index 3 at the top down to 0.
const char* kAxisLabels[4] = {"X", "Y", "Z", "A"};

// Used for static captions and also for labels that refresh() rewrites, such as the power,
// velocity and time lines.
QLabel* caption(const QString& text, bool boldFace = false) {
  auto* label = new QLabel(text);
  if (boldFace) {
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
  }
  return label;
}

// Sunken, mouse-selectable panel used for the command, message and run-time lines.
QLabel* lineBox(const QString& text) {
  auto* label = new QLabel(text);
  label->setFrameShape(QFrame::StyledPanel);
  label->setFrameShadow(QFrame::Sunken);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  label->setMinimumHeight(24);
  label->setStyleSheet("QLabel { background: #fbfbf4; padding: 2px 6px; }");
  return label;
}

// The 100 ms refresh calls this for many labels on each beat; the text is set again only when it
// differs.
void setTextIfChanged(QLabel* label, const std::string& text) {
  QString value = QString::fromStdString(text);
  if (label->text() != value) label->setText(value);
}
}  // namespace

ControlPanelWidget::ControlPanelWidget(PageContext context, QWidget* parent)
    : QWidget(parent), bench_(context.bench), session_(context.session), panel_(context.session.panel) {
  // Built before refresh() runs at the end of the constructor, because refresh() ends with
  // pages_->refresh().
  pages_ = new PageSet(context);
  pages_->setMinimumWidth(700);

  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(8, 8, 8, 6);
  layout->setHorizontalSpacing(10);
  layout->setVerticalSpacing(6);
  layout->addWidget(buildMachineColumn(), 0, 0);
  layout->addWidget(pages_, 0, 1);
  // Only the page column stretches; the machine column keeps its fixed 372 pixels.
  layout->setColumnStretch(1, 1);

  // The message and command lines run under both columns: the identification line and the
  // controller's complaints are long.
  auto* lines = new QGridLayout;
  lines->setHorizontalSpacing(8);
  commandLine = lineBox("Commands:");
  messageLine = lineBox("Messages:");
  commandLine->setObjectName("commandLine");
  messageLine->setObjectName("messageLine");
  lines->addWidget(commandLine, 0, 0);
  lines->addWidget(messageLine, 0, 1);
  lines->setColumnStretch(0, 2);
  lines->setColumnStretch(1, 3);
  // Row 1, spanning both columns.
  layout->addLayout(lines, 1, 0, 1, 2);

  // Set up but not started here; startTimer100() starts it.
  timer_.setInterval(100);
  connect(&timer_, &QTimer::timeout, this, &ControlPanelWidget::beat);
  // Shows the model once before the first beat, so the controls do not show their built-in
  // defaults.
  refresh();
}

QWidget* ControlPanelWidget::buildMachineColumn() {
  auto* column = new QWidget;
  column->setFixedWidth(372);
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);

  // Emergency stop and the laser's two interlocked switches.
  auto* top = new QGridLayout;
  top->setSpacing(6);
  // Both texts are the same, so only the two colours tell the engaged state from the released one.
  eStop = new SwitchButton("E Stop", "E Stop");
  eStop->setObjectName("eStop");
  eStop->setMinimumSize(150, 66);
  QFont big = eStop->font();
  big.setPointSize(big.pointSize() + 6);
  big.setBold(true);
  eStop->setFont(big);
  eStop->setOffColor(QColor(0xd0, 0x20, 0x20));
  eStop->setOnColor(QColor(0x70, 0x00, 0x00));
  connect(eStop, &QPushButton::clicked, this, [this] {
    // The request is the opposite of the model's eStop, not of the button's own state, so a click
    // always acts on what the model holds.
    panel_.eStopClicked(!panel_.model().eStop);
    refresh();
  });
  armed = new SwitchButton("ARM'ed", "Dis-ARM'ed");
  armed->setObjectName("armed");
  armed->setMinimumHeight(30);
  armed->setOnColor(QColor(0xff, 0xa0, 0x00));
  armed->setOffColor(QColor(0xdc, 0xdc, 0xdc));
  connect(armed, &QPushButton::clicked, this, [this] {
    // Arming goes through the core's laser object, which decides the new model value; refresh()
    // then shows it.
    panel_.laser().setArmed(!panel_.model().armed);
    refresh();
  });
  laser = new SwitchButton("ON", "OFF");
  laser->setObjectName("laser");
  laser->setMinimumHeight(30);
  laser->setOnColor(QColor(0xff, 0x30, 0x30));
  laser->setOffColor(QColor(0xdc, 0xdc, 0xdc));
  connect(laser, &QPushButton::clicked, this, &ControlPanelWidget::laserClicked);
  top->addWidget(eStop, 0, 0, 2, 1);
  top->addWidget(armed, 0, 1, 1, 2);
  top->addWidget(caption("Laser", true), 1, 1);
  top->addWidget(laser, 1, 2);
  top->setColumnStretch(2, 1);
  layout->addLayout(top);

  // Axis readouts, A at the top down to X, each with its home/limit indicator.
  auto* axes = new QGroupBox("Position");
  auto* axesGrid = new QGridLayout(axes);
  axesGrid->setVerticalSpacing(4);
  for (int row = 0; row < 4; ++row) {
    // Row 0 gets index 3 (A) and row 3 gets index 0 (X).
    int a = 3 - row;
    auto* label = caption(kAxisLabels[a], true);
    QFont font = label->font();
    font.setPointSize(font.pointSize() + 4);
    label->setFont(font);
    readouts[a] = new Readout(nullptr, 14);
    readouts[a]->setObjectName(QString("readout%1").arg(kAxisLabels[a]));
    readouts[a]->setAccessibleName(QString("%1 position").arg(kAxisLabels[a]));
    readouts[a]->setToolTip("Right-click to zero the axis");
    // The handler passes no axis index; what is zeroed is decided by panel_.readoutRightPressed().
    connect(readouts[a], &Readout::rightPressed, this, [this] {
      panel_.readoutRightPressed();
      refresh();
    });
    indicators[a] = new Indicator;
    axesGrid->addWidget(label, row, 0);
    axesGrid->addWidget(readouts[a], row, 1);
    axesGrid->addWidget(indicators[a], row, 2);
  }
  axesGrid->setColumnStretch(1, 1);
  layout->addWidget(axes);

  // Laser power knob beside Home and Options.
  auto* middle = new QHBoxLayout;
  auto* power = new QVBoxLayout;
  power->setSpacing(0);
  knob = new QDial;
  knob->setObjectName("knob");
  // 10 steps per watt over 100 W gives positions 0..1000; position 437 stands for 43.7 W.
  knob->setRange(0, static_cast<int>(kKnobMaximum * kKnobSteps));
  knob->setNotchesVisible(true);
  knob->setNotchTarget(8);
  knob->setFixedSize(78, 78);
  knob->setWrapping(false);
  powerLabel = caption("00.0 Watts", true);
  powerLabel->setAlignment(Qt::AlignCenter);
  powerLabel->setMinimumWidth(130);
  // Every pointer move reports the power; a drag lets go on release, a click, a key or the
  // wheel at once.
  connect(knob, &QDial::valueChanged, this, [this](int position) {
    // Converts the position to watts, so 437 becomes 43.7.
    panel_.laser().knobMoved(position / static_cast<double>(kKnobSteps));
    if (!knob->isSliderDown()) panel_.laser().knobReleased();
    refresh();
  });
  // Ends a drag: valueChanged skipped knobReleased while isSliderDown() was true, so the power is
  // released here.
  connect(knob, &QDial::sliderReleased, this, [this] {
    panel_.laser().knobReleased();
    refresh();
  });
  power->addWidget(knob, 0, Qt::AlignHCenter);
  power->addWidget(powerLabel);
  middle->addLayout(power);
  auto* moves = new QVBoxLayout;
  home = new QPushButton("Home");
  options = new QPushButton("Options...");
  home->setMinimumHeight(34);
  options->setMinimumHeight(34);
  // Whether Home is enabled is decided in showHelp(), on every refresh.
  connect(home, &QPushButton::clicked, this, [this] {
    panel_.homeClicked();
    refresh();
  });
  connect(options, &QPushButton::clicked, this, [this] {
    panel_.optionsClicked();
    refresh();
  });
  moves->addStretch();
  moves->addWidget(home);
  moves->addWidget(options);
  moves->addStretch();
  middle->addLayout(moves, 1);
  layout->addLayout(middle);

  // Program run controls.
  auto* program = new QGroupBox("Program");
  auto* programGrid = new QGridLayout(program);
  programGrid->setVerticalSpacing(2);
  programGrid->setContentsMargins(9, 4, 9, 4);
  rewind = new QPushButton("<<");
  rewind->setFixedWidth(44);
  connect(rewind, &QPushButton::clicked, this, [this] {
    panel_.rewindClicked();
    refresh();
  });
  run = new SwitchButton("Running", "Run");
  run->setObjectName("run");
  run->setOnColor(QColor(0x30, 0xb0, 0x40));
  connect(run, &QPushButton::clicked, this, [this] {
    // Like E Stop, the request is the opposite of the model's run flag; runEnabled, set in
    // refresh(), decides whether the button can be clicked at all.
    panel_.runSwitched(!panel_.model().run);
    refresh();
  });
  pause = new SwitchButton("Paused", "Pause");
  pause->setOnColor(QColor(0xf0, 0xc0, 0x20));
  connect(pause, &QPushButton::clicked, this, [this] {
    // Pauses a running program, or lets a paused one go on; the switch shows the run's state.
    panel_.pauseClicked();
    refresh();
  });
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(rewind);
  buttons->addWidget(run, 1);
  buttons->addWidget(pause, 1);
  programGrid->addLayout(buttons, 0, 0, 1, 2);
  // Placeholder until the model's runTime text replaces it on the first refresh.
  runTime = lineBox("not on");
  runTime->setAlignment(Qt::AlignCenter);
  runTime->setFixedWidth(84);
  runTime->setToolTip("Run Time");
  fileName = new QLineEdit;
  fileName->setReadOnly(true);
  fileName->setPlaceholderText("G-code file");
  auto* fileRow = new QHBoxLayout;
  fileRow->addWidget(fileName, 1);
  fileRow->addWidget(caption("Run Time"));
  fileRow->addWidget(runTime);
  programGrid->addLayout(fileRow, 1, 0, 1, 2);
  progress = new QProgressBar;
  progress->setRange(0, 100);
  progress->setTextVisible(false);
  progress->setMaximumHeight(14);
  progressCaption = caption("% File processed");
  programGrid->addWidget(progressCaption, 2, 0);
  programGrid->addWidget(progress, 2, 1);
  estimate = caption("Estimated time: no program loaded");
  estimate->setObjectName("estimate");
  estimateProgress = new QProgressBar;
  estimateProgress->setObjectName("estimateProgress");
  estimateProgress->setRange(0, 100);
  estimateProgress->setTextVisible(false);
  estimateProgress->setMaximumHeight(10);
  estimateProgress->setHidden(true);
  // Starts hidden; refresh() shows it instead of the estimate while a run has time to report.
  timeLeft = caption({});
  timeLeft->setObjectName("timeLeft");
  // One row: the estimate, and in its place the elapsed and remaining time while a run lasts.
  estimateProgress->setFixedWidth(50);
  auto* planRow = new QHBoxLayout;
  planRow->addWidget(estimate, 1);
  planRow->addWidget(timeLeft, 1);
  planRow->addWidget(estimateProgress);
  timeLeft->setHidden(true);
  estimate->setMaximumHeight(15);
  timeLeft->setMaximumHeight(15);
  programGrid->addLayout(planRow, 3, 0, 1, 2);
  programGrid->setColumnStretch(1, 1);
  layout->addWidget(program);

  // XY feed rate and what the G-code may change.
  auto* feed = new QGroupBox;
  auto* feedGrid = new QGridLayout(feed);
  feedGrid->setVerticalSpacing(3);
  xyVelocityLabel = caption("XY Velocity: 0.0 ips", true);
  xyVelocity = new DoubleSlide(1000);
  xyVelocity->setObjectName("xyVelocity");
  connect(xyVelocity, &DoubleSlide::moved, this, [this](double v) {
    panel_.setXYVelocity(v);
    refresh();
  });
  feedGrid->addWidget(xyVelocityLabel, 0, 0, 1, 2);
  feedGrid->addWidget(xyVelocity, 1, 0, 1, 2);
  gcodeSetsXYVelocity = new SwitchButton("Yes", "No");
  gcodeSetsPower = new SwitchButton("Yes", "No");
  // Both switches get the same width and the same green "on" colour.
  for (SwitchButton* s : {gcodeSetsXYVelocity, gcodeSetsPower}) {
    s->setFixedWidth(56);
    s->setOnColor(QColor(0x40, 0xb8, 0x50));
  }
  connect(gcodeSetsXYVelocity, &QPushButton::clicked, this, [this] {
    // Toggled straight in the model, with no call into the core; refresh() then redraws the
    // switch.
    panel_.model().gcodeSetsXYVelocity = !panel_.model().gcodeSetsXYVelocity;
    refresh();
  });
  connect(gcodeSetsPower, &QPushButton::clicked, this, [this] {
    panel_.model().gcodeSetsPower = !panel_.model().gcodeSetsPower;
    refresh();
  });
  feedGrid->addWidget(caption("gcode can modify XY velocity:"), 2, 0);
  feedGrid->addWidget(gcodeSetsXYVelocity, 2, 1, Qt::AlignRight);
  feedGrid->addWidget(caption("gcode can modify laser power"), 3, 0);
  feedGrid->addWidget(gcodeSetsPower, 3, 1, Qt::AlignRight);
  layout->addWidget(feed);

  auto* faults = new QHBoxLayout;
  faults->addWidget(caption("System Faults", true));
  // Both texts are replaced by the model's fault text on every refresh.
  systemFaults = new SwitchButton("None", "None");
  systemFaults->setObjectName("systemFaults");
  systemFaults->setOnColor(QColor(0xff, 0x30, 0x30));
  systemFaults->setOffColor(QColor(0xdc, 0xdc, 0xdc));
  connect(systemFaults, &QPushButton::clicked, this, [this] {
    // Toggled straight in the model, like the two gcode switches.
    panel_.model().systemFaults = !panel_.model().systemFaults;
    refresh();
  });
  faults->addWidget(systemFaults, 1);
  layout->addLayout(faults);
  layout->addStretch();
  return column;
}

void ControlPanelWidget::showHelp() {
  const PanelModel& m = panel_.model();
  const bool running = m.run;
  // The key name comes from eStopKeyName(), so the tooltip follows whatever key that returns.
  setHelp(eStop, "Emergency stop: stops every axis and switches the laser off at once; "
                 "click again to release it. Key: " + eStopKeyName() +
                 " stops from every window");
  setHelp(armed, m.armed ? "The laser is armed: the Laser switch and a running program may fire "
                           "it. Click to disarm"
                         : "Arm the laser so that the Laser switch and programs may switch it on");
  setHelp(laser, m.armed ? "Switches the laser on and off by hand"
                         : "Switches the laser on and off by hand.\nDoes nothing now: the laser "
                           "is disarmed - switch ARM'ed on first");
  setHelp(knob, "Laser power in watts; sent to the pulse generator when let go");
  // A non-empty name means the hand controls are held: Home is disabled and the name is passed as
  // the reason it is.
  const QString held = QString::fromStdString(panel_.handControlsHeldBy());
  home->setEnabled(held.isEmpty());
  setHelp(home, "Moves X and Y, then Z and A, to their home positions", held);
  setHelp(options, "Opens the motion options window");
  // An empty model tooltip falls back to the standard rewind text.
  const QString rewindText = m.rewindToolTip.empty() ? QString("Rewind to beginning of file")
                                                      : qs(m.rewindToolTip);
  setHelp(rewind, rewindText, "the program is not paused");
  setHelp(run, running ? "The program is running; click to stop it"
                       : "Runs the loaded G-code program (arm the laser for it to cut)",
          "load a G-code program first (G-code page, or File > Open)");
  setHelp(pause, m.pause ? "Paused: click to continue the run"
                         : "Pauses the running program at the next move (Esc)",
          "load a G-code program first");
  setHelp(xyVelocity, "X and Y speed for jogs and rapid moves");
  setHelp(gcodeSetsXYVelocity, "Yes: F words in the program set the XY velocity");
  setHelp(gcodeSetsPower, "Yes: P words in the program set the laser power");
  setHelp(systemFaults, "Shows the controller's faults; red while one is present");
}

void ControlPanelWidget::laserClicked() {
  // The switch flips first (going off sends the laser-off sequence), then its click toggles
  // the manual laser state; while not armed nothing switches it on, and the status bar says why.
  if (!panel_.model().armed && !panel_.model().laser) {
    panel_.notifier().statusText("The laser is disarmed: switch ARM'ed on first");
  }
  if (panel_.model().laser) panel_.laser().setLaserSwitch(false);
  panel_.laser().buttonClicked();
  refresh();
}

void ControlPanelWidget::startTimer100() {
  // A second call while running leaves the timer alone, so its interval does not restart.
  if (!timer_.isActive()) timer_.start();
}

void ControlPanelWidget::beat() {
  panel_.tick();
  // Counted after the tick, so a change in beats() means the tick has run since it was last read.
  ++beats_;
  // The estimates follow the program, the picture and the values that time them.
  bench_.estimates()->follow(bench_);
  refresh();
}

void ControlPanelWidget::refresh() {
  panel_.followCuttingMaximum();  // a motor page edit shows on the slide at once
  const PanelModel& m = panel_.model();
  eStop->display(m.eStop);
  armed->display(m.armed);
  laser->display(m.laser);
  for (int a = 0; a < 4; ++a) {
    readouts[a]->display(m.readouts[a]);
    indicators[a]->display(QString::fromStdString(m.indicatorText[a]), m.indicatorColor[a]);
  }
  // Not written back while the operator drags, so the dial does not jump under the pointer.
  if (!knob->isSliderDown()) {
    // Rounded, not truncated: 25.46 W gives 254.6, which becomes position 255.
    int position = static_cast<int>(std::lround(m.powerKnob * kKnobSteps));
    if (knob->value() != position) {
      // Blocks valueChanged, so showing the model's value does not call knobMoved and knobReleased
      // and send the power back to the core.
      QSignalBlocker block(knob);
      knob->setValue(position);
    }
  }
  setTextIfChanged(powerLabel, m.powerLabel);
  run->display(m.run);
  run->setEnabled(m.runEnabled);
  pause->display(m.pause);
  pause->setEnabled(m.pauseEnabled);
  setTextIfChanged(runTime, m.runTime);
  if (fileName->text() != QString::fromStdString(m.fileName)) {
    fileName->setText(QString::fromStdString(m.fileName));
  }
  // The fraction is cut off, so 99.9 shows as 99.
  progress->setValue(static_cast<int>(m.progress));
  showEstimate(estimate, estimateProgress, bench_.estimates()->program.status(), "no program loaded");
  const RunTimeLeft& left = bench_.timeLeft();
  QString leftText;
  // A runner that is active takes precedence over a raster engraving run; a negative remaining
  // time means the remaining time is not known.
  if (bench_.runner() && bench_.runner()->active()) {
    leftText = "Elapsed" + QString::fromStdString(left.elapsedText) + "   Remaining " +
               (left.remainingMs < 0 ? QString("not known")
                                     : QString::fromStdString(left.remainingText).trimmed());
  } else if (bench_.rasterModel().run && panel_.jobs().has(MachineJob::Engraving)) {
    const RasterPageModel& r = bench_.rasterModel();
    leftText = "Elapsed " + QString::fromStdString(formatMachineTime(r.elapsedMs)) +
               "   Remaining " +
               (r.remainingMs < 0 ? QString("not known")
                                  : QString::fromStdString(formatMachineTime(r.remainingMs)));
  }
  setTextIfChanged(timeLeft, leftText.toStdString());
  // Swaps only when visibility and text disagree: if timeLeft is hidden and text has arrived, it
  // is shown and the estimate hidden, and the reverse when the text empties.
  if (timeLeft->isHidden() == !leftText.isEmpty()) {
    timeLeft->setHidden(leftText.isEmpty());
    estimate->setHidden(!leftText.isEmpty());
  }
  setTextIfChanged(progressCaption, m.progressCaption);
  xyVelocity->setMaximumValue(m.xyVelocityMax);
  xyVelocity->display(m.xyVelocity);
  setTextIfChanged(xyVelocityLabel, m.xyVelocityLabel);
  // The style sheet is rebuilt only on the first refresh or when the model's colour changes, not
  // on every beat.
  if (!sliderStyled_ || !(sliderColor_ == m.xyVelocityColor)) {
    sliderStyled_ = true;
    sliderColor_ = m.xyVelocityColor;
    // The palette's button colour is given to toQColor as its second argument.
    QColor color = toQColor(m.xyVelocityColor, palette().button().color());
    xyVelocity->setStyleSheet(
        QString("QSlider::groove:horizontal { height: 6px; background: #c8c8c8;"
                " border-radius: 3px; }"
                "QSlider::sub-page:horizontal { background: %1; border-radius: 3px; }"
                "QSlider::handle:horizontal { background: #f4f4f4; border: 1px solid #707070;"
                " width: 12px; margin: -6px 0; border-radius: 3px; }")
            .arg(color.darker(115).name()));
  }
  gcodeSetsXYVelocity->display(m.gcodeSetsXYVelocity);
  gcodeSetsPower->display(m.gcodeSetsPower);
  // The same text is set for both states, so the label always shows the fault text and only the
  // colour shows the state.
  systemFaults->setTexts(QString::fromStdString(m.systemFaultsText),
                         QString::fromStdString(m.systemFaultsText));
  systemFaults->display(m.systemFaults);
  setTextIfChanged(commandLine, m.commandLine);
  setTextIfChanged(messageLine, m.messageLine);
  // Rerun on every refresh, so the tooltips and Home's enabled state track the model.
  showHelp();
  pages_->refresh();
  // Followers run last, after the panel and its pages, so each follower sees this beat's model.
  for (auto& follow : followers_) follow();
}

}  // namespace vorn::ui
