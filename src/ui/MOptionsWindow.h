// MOptionsWindow - the floating "Motion Options" window: the units switch (inches or
// millimetres) and the X and Y positions that the status monitor writes. The jog cross and the
// home moves belong to the motion options module and join this window when it is built.
#pragma once

#include <QDialog>
#include <QRadioButton>

#include "ui/Widgets.h"

namespace vorn {
class CVornView;
}

namespace vorn::ui {

class MOptionsWindow : public QDialog {
  Q_OBJECT
 public:
  explicit MOptionsWindow(CVornView& view, QWidget* parent = nullptr);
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
  CVornView& view_;
};

}  // namespace vorn::ui
