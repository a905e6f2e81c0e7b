/*
 * Non-modal Motion Options dialog that shows the units and the X and Y positions itself and embeds
 * a MotionOptionsControls built without its own unit buttons and positions. Unit clicks go to the
 * model and emit unitsChanged instead of redrawing here. refresh() redraws this window's units and
 * positions and then the embedded controls.
 */
#include "ui/MotionOptionsWindow.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/ControlPanel.h"
#include "motion/MotionOptions.h"
#include "ui/MotionOptionsControls.h"

namespace vorn::ui {

MotionOptionsWindow::MotionOptionsWindow(ControlPanel& panel, MotionOptions& options, QWidget* parent)
    : QDialog(parent), panel_(panel), options_(options) {
  setWindowTitle("Motion Options");
  setModal(false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(14, 12, 14, 12);

  auto* units = new QGroupBox("Units");
  auto* unitsRow = new QHBoxLayout(units);
  inches = new QRadioButton("inches");
  mm = new QRadioButton("mm");
  unitsRow->addWidget(inches);
  unitsRow->addWidget(mm);
  unitsRow->addStretch();
  connect(inches, &QRadioButton::clicked, this, [this] {
    options_.inchesClicked();
    emit unitsChanged();
  });
  connect(mm, &QRadioButton::clicked, this, [this] {
    options_.mmClicked();
    emit unitsChanged();
  });
  layout->addWidget(units);

  auto* positions = new QGroupBox("Position");
  auto* grid = new QGridLayout(positions);
  xPosition = new Readout(nullptr, 12);
  yPosition = new Readout(nullptr, 12);
  grid->addWidget(new QLabel("X"), 0, 0);
  grid->addWidget(xPosition, 0, 1);
  grid->addWidget(new QLabel("Y"), 1, 0);
  grid->addWidget(yPosition, 1, 1);
  layout->addWidget(positions);
  // False hides the embedded copies of the units and positions, since the groups above show them.
  controls_ = new MotionOptionsControls(panel, options, nullptr, false);
  layout->addWidget(controls_);
  layout->addStretch();
  refresh();
  adjustSize();
}

void MotionOptionsWindow::refresh() {
  // The blockers keep setChecked from emitting toggled while the checks are copied from the model;
  // they are released when refresh() returns.
  QSignalBlocker blockInches(inches), blockMm(mm);
  inches->setChecked(options_.model.inches);
  mm->setChecked(!options_.model.inches);
  // Positions carry one decimal on this window.
  xPosition->display(panel_.motionReadouts().optionsX, "%.1f");
  yPosition->display(panel_.motionReadouts().optionsY, "%.1f");
  controls_->refresh();
}

// Changing a window flag on a visible widget hides it, so the size is kept and reapplied. show()
// and raise() then bring the dialog back, kept on top, at 100,100.
void MotionOptionsWindow::showAt100() {
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  QSize size = this->size();
  move(100, 100);
  resize(size);
  show();
  raise();
}

}  // namespace vorn::ui
