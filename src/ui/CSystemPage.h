// CSystemPage - the "System" page: switches for the controller's general outputs 3-7, the
// output-8 duty-cycle slide driven by the page's own 100 ms timer, and the input lights.
// Its commands go straight through the document's controller link (not shown, not logged).
#pragma once

#include <QLabel>
#include <QTimer>
#include <array>
#include <memory>

#include "config/SystemIo.h"
#include "ui/PageSet.h"
#include "ui/Widgets.h"

namespace vorn {
class CVornDoc;
}

namespace vorn::ui {

class CSystemPage : public Page {
  Q_OBJECT
 public:
  explicit CSystemPage(PageContext& context, QWidget* parent = nullptr);
  ~CSystemPage() override;
  void refresh() override;
  void pageShown(bool front) override;

  CSystem& system() { return *system_; }
  // One tick of the page's timer (output 8, and the input lights while the page is in front).
  void timerTick();

  std::array<SwitchButton*, 5> outputs{};
  DoubleSlide* pwm;
  QLabel* pwmValue;
  NumberEdit* dutyTime;
  std::array<Indicator*, 8> inputs{};
  QLabel* laserTemp;
  QLabel* chillerTemp;
  QTimer timer;

 private:
  CVornDoc& doc_;
  std::unique_ptr<CSystem> system_;
  bool front_ = false;
  int inputTicks_ = 0;
  bool inputsAnswer_ = false;
};

}  // namespace vorn::ui
