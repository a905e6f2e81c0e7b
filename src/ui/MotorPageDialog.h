// MotorPageDialog - the "Motor Config" window: the four axes' encoder resolution, accelerations,
// axis lengths, velocity limits, servo enable, polarity and homing direction. Every control
// shows a value of the document's MotorPage and hands the operator's changes to it; MotorPage sends
// the commands a change calls for.
#pragma once

#include <QDialog>
#include <QLabel>
#include <array>

#include "ui/Widgets.h"

namespace vorn {
class MotorPage;
}

namespace vorn::ui {

class MotorPageDialog : public QDialog {
  Q_OBJECT
 public:
  explicit MotorPageDialog(MotorPage& motor, QWidget* parent = nullptr);
  void refresh();
  // Shows the window at the top-left of the screen, on top, at its current size.
  void showAtOrigin();

  std::array<SwitchButton*, 4> servo{};
  std::array<SwitchButton*, 4> polarity{};
  std::array<NumberEdit*, 4> countsPerInch{};
  std::array<NumberEdit*, 4> accel{};
  std::array<NumberEdit*, 4> decel{};
  std::array<NumberEdit*, 3> axisLength{};
  NumberEdit* vectorAccel;
  NumberEdit* vectorDecel;
  SwitchButton* zMotorType;
  SwitchButton* zAmpOutput;
  SwitchButton* homeForward;
  QLabel* homeCaption;
  NumberEdit* rapidXY;
  NumberEdit* cuttingXY;
  NumberEdit* feedNominalZ;
  NumberEdit* feedMaximumZ;
  NumberEdit* feedNominalW;
  NumberEdit* feedMaximumW;

 signals:
  // The operator changed a value (the panel shows the command it sent at once).
  void edited();

 private:
  void changed() {
    refresh();
    emit edited();
  }
  NumberEdit* numberEdit(int decimals, std::function<void(float)> apply);
  MotorPage& motor_;
};

}  // namespace vorn::ui
