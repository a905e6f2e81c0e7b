// MotionOptionsControls - the motion options window's controls that act on the machine, drawn with
// Qt: "zero" under X and Y, the jog cross and "JOG Distance", the "x >" and "y >" home rows,
// "go XY Home", the rapid speed slide and "Machine Home", plus the unit buttons. The options
// window embeds it; every click goes to MotionOptions.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

#include "ui/MotionPagesUi.h"

namespace vorn {
class ControlPanel;
class MotionOptions;
}  // namespace vorn

namespace vorn::ui {

class MotionOptionsControls : public QWidget {
  Q_OBJECT
 public:
  // `withUnitsAndPositions` false leaves out the unit buttons and the X/Y positions, for a
  // window that shows those itself.
  MotionOptionsControls(ControlPanel& panel, vorn::MotionOptions& options, QWidget* parent = nullptr,
                   bool withUnitsAndPositions = true);
  void refresh();

  QRadioButton *inches, *mm;
  LengthLabel *xPosition, *yPosition;
  QPushButton *zeroX, *zeroY;
  QPushButton *xPlus, *xMinus, *yPlus, *yMinus;
  QPushButton *goXHome, *goYHome, *toXDatum, *toYDatum;  // "x >", "y >", "< x", "< y"
  QPushButton *goXYHome, *goXYDatum, *go;
  LengthEdit *jogDistance, *xHome, *yHome, *xDatum, *yDatum;
  PercentSlide* rapidSpeed;
  QLabel* rapidCaption;
  QPushButton* machineHome;
  QCheckBox *continuous, *jogToCurserDrag;

 private:
  ControlPanel& panel_;
  vorn::MotionOptions& options_;
  Rgb rapidColor_{};
  bool rapidStyled_ = false;
};

}  // namespace vorn::ui
