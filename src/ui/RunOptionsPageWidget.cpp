/*
 * Builds the Constraints page directly on the panel's RunOptions, held by reference, so each
 * change lands in the shared options at once. Each check box comes from box(), which binds it to
 * one bool member through a pointer-to-member. Each number field writes its edits into its own
 * field. refresh() copies every option back into its widget; it runs at the end of construction
 * and after each check-box click, but not after number edits.
 */
#include "ui/RunOptionsPageWidget.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QVBoxLayout>

#include "app/Session.h"

namespace vorn::ui {

namespace {
// A wrapping label in dark blue, used for the page's explanatory notes; the colour is set on this
// label's palette only.
QLabel* note(const char* text) {
  auto* label = new QLabel(QString::fromLatin1(text));
  label->setWordWrap(true);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, QColor(0x30, 0x40, 0x80));
  label->setPalette(palette);
  return label;
}
}  // namespace

// With a pointer-to-member, one helper serves every bool option; e.g. &RunOptions::inhibitZ makes
// the lambda write model_.inhibitZ. clicked fires only on operator action, not on the setChecked
// calls in refresh, so refresh does not trigger itself again.
QCheckBox* RunOptionsPageWidget::box(const char* text, bool RunOptions::*field) {
  auto* check = new QCheckBox(QString::fromLatin1(text));
  connect(check, &QCheckBox::clicked, this, [this, field](bool on) {
    model_.*field = on;
    refresh();
  });
  return check;
}

RunOptionsPageWidget::RunOptionsPageWidget(PageContext& context, QWidget* parent)
    : Page(parent), model_(context.session.panel.constraints()) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 14, 16, 14);
  layout->setSpacing(12);

  auto* frame = new QGroupBox("Laser Modulation Enable qulification");
  auto* grid = new QGridLayout(frame);
  grid->setHorizontalSpacing(14);
  useM04ForOn = box("Use M04 for ON", &RunOptions::useM04ForOn);
  useM05ForOff = box("Use M05 for OFF", &RunOptions::useM05ForOff);
  xJogging = box("X Jogging", &RunOptions::xJogging);
  yJogging = box("Y Jogging", &RunOptions::yJogging);
  // The jogging boxes only display their options; because they are disabled, the operator cannot
  // click them, so their handlers never run.
  xJogging->setEnabled(false);
  yJogging->setEnabled(false);
  zLessThan = box("G-code Z value less than:", &RunOptions::zLessThan);
  zThreshold = new NumberEdit(3);
  zThreshold->setFixedWidth(90);
  // The threshold is held in the units that unitLabel names, which is the same display unit
  // restoreChoices converts into.
  connect(zThreshold, &NumberEdit::edited, this, [this](double v) { model_.zThreshold = v; });
  unitLabel = new QLabel("inches");
  currentZ = new NumberEdit(3);
  currentZ->setFixedWidth(90);
  connect(currentZ, &NumberEdit::edited, this, [this](double v) { model_.currentZ = v; });
  grid->addWidget(useM04ForOn, 0, 0);
  grid->addWidget(useM05ForOff, 1, 0);
  grid->addWidget(xJogging, 0, 1);
  grid->addWidget(yJogging, 1, 1);
  auto* zRow = new QHBoxLayout;
  zRow->addWidget(zLessThan);
  zRow->addWidget(zThreshold);
  zRow->addWidget(unitLabel);
  zRow->addStretch();
  grid->addLayout(zRow, 2, 0, 1, 3);
  auto* currentRow = new QHBoxLayout;
  currentRow->addSpacing(24);
  currentRow->addWidget(currentZ);
  currentRow->addWidget(new QLabel("( Current Gcode     Z-axis setting )"));
  currentRow->addStretch();
  grid->addLayout(currentRow, 3, 0, 1, 3);
  grid->addWidget(note("NOTE: laser is ALWAYS disabled after X and Y motion has stopped."), 4, 0,
                  1, 3);
  // Stretching only the third column keeps the check boxes and the Z rows packed to the left.
  grid->setColumnStretch(2, 1);
  layout->addWidget(frame);

  auto* holdoffRow = new QHBoxLayout;
  laserHoldoff = new NumberEdit(3);
  // Negative hold-offs are kept out here, matching the clamp applied when choices are restored.
  laserHoldoff->setRange(0, 1e6);
  laserHoldoff->setFixedWidth(90);
  connect(laserHoldoff, &NumberEdit::edited, this,
          [this](double v) { model_.laserHoldoffMs = v; });
  holdoffRow->addWidget(laserHoldoff);
  holdoffRow->addWidget(new QLabel("ms"));
  holdoffRow->addSpacing(8);
  holdoffRow->addWidget(new QLabel("laser enable holdoff time"));
  holdoffRow->addStretch();
  layout->addLayout(holdoffRow);

  inhibitZ = box("Inhibit Z motion by Gcode command", &RunOptions::inhibitZ);
  layout->addWidget(inhibitZ);

  auto* lathe = new QGroupBox;
  auto* latheLayout = new QVBoxLayout(lathe);
  latheMode = box("Lathe Mode", &RunOptions::latheMode);
  latheLayout->addWidget(latheMode);
  latheLayout->addWidget(
      note("This will translate Gcode Y axis distance commands into  A axis distance commands"));
  layout->addWidget(lathe);

  auto* estop = new QGroupBox;
  auto* estopLayout = new QVBoxLayout(estop);
  generateEStop = box("Generate E-Stop event", &RunOptions::generateEStop);
  estopLayout->addWidget(generateEStop);
  estopLayout->addWidget(
      note("If servo error staus is detected from the Galil DMC controller."));
  layout->addWidget(estop);
  layout->addStretch();
  // refresh must come after every widget exists, because it dereferences each member pointer.
  refresh();
}

void RunOptionsPageWidget::refresh() {
  const RunOptions& m = model_;
  useM04ForOn->setChecked(m.useM04ForOn);
  useM05ForOff->setChecked(m.useM05ForOff);
  xJogging->setChecked(m.xJogging);
  yJogging->setChecked(m.yJogging);
  zLessThan->setChecked(m.zLessThan);
  zThreshold->display(m.zThreshold);
  currentZ->display(m.currentZ);
  laserHoldoff->display(m.laserHoldoffMs);
  // The label's placeholder "inches" is replaced by the unit text the options carry.
  unitLabel->setText(QString::fromStdString(m.unitLabel));
  inhibitZ->setChecked(m.inhibitZ);
  latheMode->setChecked(m.latheMode);
  generateEStop->setChecked(m.generateEStop);
}

}  // namespace vorn::ui
