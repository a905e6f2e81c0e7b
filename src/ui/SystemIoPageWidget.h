// SystemIoPageWidget - the "System" page: switches for the controller's general outputs 3-7, the
// output-8 duty-cycle slide (the workbench ticks it every 100 ms while the program runs), and
// the input lights, read while the page is in front. Its commands go straight through the
// document's controller link (not shown, not logged).
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QTimer>
#include <array>

#include "config/SystemIoPage.h"
#include "ui/PageSet.h"
#include "ui/Widgets.h"


namespace vorn::ui {

class SystemIoPageWidget : public Page {
  Q_OBJECT
 public:
  explicit SystemIoPageWidget(PageContext& context, QWidget* parent = nullptr);
  void refresh() override;
  void pageShown(bool front) override;

  SystemIoPage& system() { return system_; }
  // Reads the input lights (every 0.5 s while the page is in front).
  void readInputs();

  std::array<SwitchButton*, 5> outputs{};
  QComboBox* airAssist;  // the output named "air assist"
  DoubleSlide* pwm;
  QLabel* pwmValue;
  NumberEdit* dutyTime;
  std::array<Indicator*, 8> inputs{};
  QLabel* laserTemp;
  QLabel* chillerTemp;
  QTimer inputTimer;

 private:
  SystemIoPage& system_;
  bool inputsAnswer_ = false;
};

}  // namespace vorn::ui
