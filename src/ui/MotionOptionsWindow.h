// MotionOptionsWindow - the floating "Motion Options" window: the units switch (inches or
// millimetres) and the X and Y positions that the status monitor writes. The jog cross and the
// home moves of MotionOptions join this window with their controls.
#pragma once

#include <QDialog>
#include <QRadioButton>

#include "ui/Widgets.h"

namespace vorn {
class ControlPanel;
class MotionOptions;
}

namespace vorn::ui {

class MotionOptionsWindow : public QDialog {
  Q_OBJECT
 public:
  MotionOptionsWindow(ControlPanel& panel, MotionOptions& options, QWidget* parent = nullptr);
  void refresh();
  // Shows the window topmost at screen position (100, 100) at its current size.
  void showAt100();

  QRadioButton* inches;
  QRadioButton* mm;
  Readout* xPosition;
  Readout* yPosition;

 signals:
  // The units switch converted the panel's displays; everything showing lengths redraws.
  void unitsChanged();

 private:
  class MotionOptionsControls* controls_;
  ControlPanel& panel_;
  MotionOptions& options_;
};

}  // namespace vorn::ui
