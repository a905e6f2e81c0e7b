// ControlPanelWidget - the main window's control panel, the drawing of ControlPanel: the machine
// controls in the left column (E Stop, ARM'ed, Laser, axis readouts, power knob, run controls,
// XY velocity, message and command lines) and the page set on the right. A 100 ms timer runs
// the panel's status tick and then shows every model value; operator events go to the core.
#pragma once

#include <QDial>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTimer>
#include <QWidget>
#include <array>
#include <functional>
#include <vector>

#include "ui/PageSet.h"
#include "ui/Widgets.h"

namespace vorn {
class Session;
class ControlPanel;
class Workbench;
}

namespace vorn::ui {

class QtNotifier;

class ControlPanelWidget : public QWidget {
  Q_OBJECT
 public:
  explicit ControlPanelWidget(PageContext context, QWidget* parent = nullptr);

  // Shows every model value on the panel, its pages and the windows that asked to follow.
  void refresh();
  // One beat of the status timer: the panel's tick, then refresh().
  void beat();
  // How many beats have run: tells whether the status tick has seen the machine since.
  unsigned long beats() const { return beats_; }
  // Starts the 100 ms status timer.
  void startTimer100();
  // Windows outside the panel that mirror models (motor dialog, motion options) follow it.
  void addFollower(std::function<void()> refresh) { followers_.push_back(std::move(refresh)); }

  PageSet* pages() const { return pages_; }
  QTimer& statusTimer() { return timer_; }

  // Controls, public so the desktop program's tests can drive them.
  SwitchButton* eStop;
  SwitchButton* armed;
  SwitchButton* laser;
  std::array<Readout*, 4> readouts{};      // index 0 = X ... 3 = W (shown as A)
  std::array<Indicator*, 4> indicators{};
  QDial* knob;
  QLabel* powerLabel;
  QPushButton* home;
  QPushButton* options;
  QPushButton* rewind;
  SwitchButton* run;
  SwitchButton* pause;
  QLabel* runTime;
  QLineEdit* fileName;
  QProgressBar* progress;
  QLabel* progressCaption;
  // The loaded program's estimated time, with a bar while it is computed, and a run's elapsed
  // and remaining time.
  QLabel* estimate;
  QProgressBar* estimateProgress;
  QLabel* timeLeft;
  DoubleSlide* xyVelocity;
  QLabel* xyVelocityLabel;
  SwitchButton* gcodeSetsXYVelocity;
  SwitchButton* gcodeSetsPower;
  SwitchButton* systemFaults;
  QLabel* commandLine;
  QLabel* messageLine;

 private:
  QWidget* buildMachineColumn();
  void laserClicked();
  // Tooltips: what each control does, and why a disabled one is.
  void showHelp();

  Workbench& bench_;
  Session& session_;
  ControlPanel& panel_;
  PageSet* pages_;
  QTimer timer_;
  std::vector<std::function<void()>> followers_;
  Rgb sliderColor_{};
  bool sliderStyled_ = false;
  unsigned long beats_ = 0;
};

}  // namespace vorn::ui
