// The desktop program's widgets driven as an operator would (clicks, edits, menu commands) on
// the offscreen platform, with the simulated controller; checked by the controller's transcript,
// what the panel shows and the core state behind it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <QCheckBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTabBar>
#include <QFile>
#include <QMimeData>
#include <QUrl>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/LaserGate.h"
#include "app/Session.h"
#include "config/MotorPage.h"
#include "materials/MaterialLibrary.h"
#include "controller/CommandLog.h"
#include "pulsegen/SerialPort.h"
#include "sim/SimLibrary.h"
#include "core/Format.h"
#include "ui/RunOptionsPageWidget.h"
#include "ui/ZeroAxisDialog.h"
#include "ui/ImportPageWidget.h"
#include "ui/EntityListDialog.h"
#include "ui/LibraryPageWidget.h"
#include "ui/CommunicationsDialog.h"
#include "ui/MainWindow.h"
#include "ui/MotorPageDialog.h"
#include "ui/CommunicationsDialog.h"
#include "ui/SystemIoPageWidget.h"
#include "ui/DesktopApp.h"
#include "ui/EStopReach.h"
#include "ui/JogPanelWidget.h"
#include "ui/ControlPanelWidget.h"
#include "ui/MotionOptionsWindow.h"
#include "ui/QtNotifier.h"
#include "ui/RememberedChoices.h"
#include "ui/RasterPageWidget.h"
#include "ui/Widgets.h"
#include "workbench/BackgroundEstimates.h"
#include "workbench/ImportPage.h"
#include "workbench/Workbench.h"
#include "workbench/Workbench.h"

namespace vorn::ui {
namespace {

class DesktopTest : public ::testing::Test {
 protected:
  // Each test begins with nothing remembered from another.
  void SetUp() override {
    QSettings profile = userProfile();
    forgetChoices(profile);
  }
  void start(bool withController, std::string burn = {}, const std::string& pulsePort = "none",
             std::vector<std::string> files = {}) {
    ASSERT_TRUE(dir_.isValid());
    DesktopOptions options;
    options.burn = std::move(burn);
    options.controller = withController ? "sim" : "none";
    options.settings = path("vorn.settings");
    options.logDir = path("log");
    options.dataDir = dataDir_;
    options.userDataDir = path("data");
    options.pulsePort = pulsePort;
    options.files = std::move(files);
    app_ = std::make_unique<DesktopApp>(options, false);
    if (deviceExists_) app_->deviceExists = deviceExists_;
    ASSERT_TRUE(app_->initInstance());
    panel()->statusTimer().stop();  // the tests beat the panel themselves
    if (withController) startUpCommands_ = take();
  }
  void TearDown() override { app_.reset(); }

  std::string path(const char* name) const { return dir_.filePath(name).toStdString(); }
  ControlPanelWidget* panel() { return app_->frame().panel(); }
  ControlPanel& controlPanel() { return app_->session().panel; }
  void click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
  // A check box takes clicks on its box and text, at its left end.
  void check(QCheckBox* box) {
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
  }
  // The commands the controller received since the last call.
  std::vector<std::string> take() {
    auto* library = dynamic_cast<sim::SimLibrary*>(&app_->session().library());
    if (!library) return {};
    std::vector<std::string> lines = library->controller().transcript();
    library->controller().clearTranscript();
    return lines;
  }

  // Writes `bytes` to `name` in the test's folder; its full path.
  QString write(const char* name, const std::string& bytes) {
    QFile file(QString::fromStdString(path(name)));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    return file.fileName();
  }

  QTemporaryDir dir_;
  std::unique_ptr<DesktopApp> app_;
  std::string dataDir_ = VORN_SOURCE_DIR "/share";
  std::vector<std::string> startUpCommands_;  // what the start-up sent
  std::function<bool(const std::string&)> deviceExists_;
};

TEST_F(DesktopTest, EStopSwitchesTheLaserOffAndStopsTwiceWhenTurnedOn) {
  start(true);
  click(panel()->armed);
  click(panel()->laser);
  EXPECT_EQ(take(), (std::vector<std::string>{"SB 2"}));
  ASSERT_EQ(panel()->laser->text(), "ON");

  click(panel()->eStop);
  EXPECT_EQ(take(), (std::vector<std::string>{"CB 2", "CB 1", "CB 2", "OF ,,0", "ST;CAS;CST",
                                              "ST;CAS;CST"}));
  EXPECT_TRUE(panel()->eStop->isChecked());
  EXPECT_EQ(panel()->armed->text(), "Dis-ARM'ed");
  EXPECT_EQ(panel()->laser->text(), "OFF");
  // The stop itself is neither shown nor logged: the line shows the last laser-off command.
  EXPECT_EQ(panel()->commandLine->text(), "OF ,,0");

  click(panel()->eStop);  // releasing it stops once more
  EXPECT_EQ(take(), (std::vector<std::string>{"ST;CAS;CST"}));
  EXPECT_FALSE(panel()->eStop->isChecked());
}

TEST_F(DesktopTest, EStopKeyLatchesOverAWaitingDialogAndHandControlsWaitForAJob) {
  start(true);
  // Zero Axis waits for its answer; F1 pressed on it stops the machine all the same.
  bool latched = false;
  std::vector<std::string> sent;
  QTimer::singleShot(0, [&] {
    QDialog* dialog = waitingDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Zero Axis");
    QTest::keyClick(dialog, Qt::Key_F1);
    latched = controlPanel().model().eStop;
    sent = take();
    dialog->reject();
  });
  controlPanel().readoutRightPressed();
  EXPECT_TRUE(latched);
  EXPECT_NE(std::find(sent.begin(), sent.end(), "ST;CAS;CST"), sent.end());
  EXPECT_TRUE(panel()->eStop->toolTip().contains("Key: F1"));
  click(panel()->eStop);  // released
  ASSERT_FALSE(controlPanel().jobs().eStopLatched());

  // While the alignment pattern has the machine the hand moves are disabled and say why; the
  // pattern's own switch stays free to stop it.
  app_->workbench().motion()->jog.setZigZag(true);
  panel()->refresh();
  auto* jog = panel()->findChild<JogPanelWidget*>();
  ASSERT_NE(jog, nullptr);
  EXPECT_FALSE(jog->plus[kAxisX]->isEnabled());
  EXPECT_TRUE(jog->plus[kAxisX]->toolTip().contains(
      "Not available now: the alignment pattern has the machine; stop it first"));
  EXPECT_FALSE(panel()->home->isEnabled());
  EXPECT_TRUE(jog->zigZag->isEnabled());
  app_->workbench().motion()->jog.setZigZag(false);
  panel()->refresh();
  EXPECT_TRUE(jog->plus[kAxisX]->isEnabled());
  EXPECT_TRUE(panel()->home->isEnabled());
}

TEST_F(DesktopTest, RunAfterEStopOffersToGoOnWithoutBlockingEStop) {
  start(true);
  Workbench& bench = app_->workbench();
  const std::string program = path("cut.gcode");
  std::ofstream(program) << "G20\nG01 X3 Y0\nG01 X3 Y2\nG00 X0 Y0\nM30\n";
  ASSERT_TRUE(bench.gcodePage().openProgram(program));
  controlPanel().setXYVelocity(1.0);
  panel()->beat();
  click(panel()->run);
  for (int i = 0; i < 400 && !(bench.runner()->sequence().begun && controlPanel().anyAxisMoving()); ++i) {
    QTest::qWait(5);
    panel()->beat();
  }
  ASSERT_TRUE(bench.runner()->sequence().begun)
      << "the cut did not begin: " << controlPanel().model().messageLine << " state "
      << gcode::runStateName(bench.runner()->page().state);
  click(panel()->eStop);
  const int line = bench.runner()->stoppedLine();
  ASSERT_EQ(line, 1);
  click(panel()->eStop);  // released
  ASSERT_FALSE(controlPanel().jobs().eStopLatched());

  // Answers the question with the button captioned `caption`, after `first` (if any) is done
  // with the box open; what the box said.
  QString asked;
  auto answerWith = [&](const QString& caption, std::function<void(QDialog*)> first = {}) {
    asked.clear();
    QTimer::singleShot(0, [&, caption, first] {
      QDialog* dialog = waitingDialog();
      ASSERT_NE(dialog, nullptr);
      auto* box = qobject_cast<QMessageBox*>(dialog);
      ASSERT_NE(box, nullptr);
      asked = box->text();
      QStringList captions;
      for (QAbstractButton* b : box->buttons()) captions << b->text();
      EXPECT_EQ(captions.size(), 3);
      EXPECT_TRUE(captions.contains("Go on from line 2")) << captions.join('|').toStdString();
      EXPECT_TRUE(captions.contains("Start again"));
      EXPECT_TRUE(captions.contains("Cancel"));
      if (first) first(dialog);
      for (QAbstractButton* b : box->buttons()) {
        if (b->text() == caption) QTest::mouseClick(b, Qt::LeftButton);
      }
    });
  };

  // E Stop pressed (by its key) while the question waits: going on then starts nothing.
  take();
  answerWith("Go on from line 2", [](QDialog* dialog) { QTest::keyClick(dialog, Qt::Key_F1); });
  click(panel()->run);
  EXPECT_EQ(asked.toStdString(),
            "E Stop ended the run at line 2. Go on from where the machine stopped, or start the "
            "program again from its first line?");
  EXPECT_TRUE(controlPanel().jobs().eStopLatched());
  EXPECT_EQ(bench.runner()->page().state, gcode::RunState::Idle);
  for (const std::string& c : take()) EXPECT_EQ(c.find("BG"), std::string::npos) << c;
  click(panel()->eStop);  // released

  // Cancel: nothing starts, Run springs back, the place stays.
  answerWith("Cancel");
  click(panel()->run);
  EXPECT_FALSE(asked.isEmpty());
  EXPECT_EQ(bench.runner()->page().state, gcode::RunState::Idle);
  EXPECT_FALSE(panel()->run->isChecked());
  EXPECT_EQ(bench.runner()->stoppedLine(), line);

  // Going on: the run resumes at the stopped line.
  answerWith("Go on from line 2");
  click(panel()->run);
  EXPECT_EQ(bench.runner()->page().state, gcode::RunState::Starting);
  EXPECT_EQ(bench.runner()->resumeLine(), line);
  EXPECT_EQ(panel()->messageLine->text().toStdString(),
            "The run goes on from line 2, where E Stop stopped it");
  click(panel()->run);  // off again
}

TEST_F(DesktopTest, LaserButtonFollowsArming) {
  start(true);
  click(panel()->laser);  // not armed: nothing happens, the switch stays off
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(panel()->laser->text(), "OFF");

  click(panel()->armed);
  EXPECT_EQ(panel()->armed->text(), "ARM'ed");
  EXPECT_TRUE(take().empty());  // arming sends nothing
  click(panel()->laser);
  click(panel()->laser);
  EXPECT_EQ(take(), (std::vector<std::string>{"SB 2", "CB 1", "CB 2", "OF ,,0", "CB 2"}));
  EXPECT_EQ(panel()->laser->text(), "OFF");

  // A program's laser-on shows on the switch; disarming then switches it off.
  controlPanel().laser().setLaser(true);
  panel()->refresh();
  EXPECT_EQ(panel()->laser->text(), "ON");
  click(panel()->armed);
  EXPECT_EQ(take(), (std::vector<std::string>{"XQ #LEN,1", "CB 2", "CB 1", "CB 2", "OF ,,0"}));
  EXPECT_EQ(panel()->laser->text(), "OFF");
}

TEST_F(DesktopTest, PowerKnobReportsArming) {
  start(true);
  QDial* knob = panel()->knob;
  QTest::mousePress(knob, Qt::LeftButton, {}, QPoint(knob->width() / 4, knob->height() / 4));
  EXPECT_EQ(panel()->powerLabel->text(), "** Not Arm'ed **");
  QTest::mouseRelease(knob, Qt::LeftButton, {}, QPoint(knob->width() / 4, knob->height() / 4));
  EXPECT_EQ(controlPanel().model().powerKnob, 0);  // springs back while not armed
  EXPECT_EQ(knob->value(), 0);

  click(panel()->armed);
  knob->setFocus();
  QTest::keyClick(knob, Qt::Key_PageUp);  // one page step of 10 positions = 1 W
  EXPECT_DOUBLE_EQ(controlPanel().model().powerKnob, 1.0);
  EXPECT_EQ(panel()->powerLabel->text(), "1.00 Watts");
}

TEST_F(DesktopTest, XYVelocitySlideSendsOnlyOnChange) {
  start(true);
  DoubleSlide* slide = panel()->xyVelocity;
  slide->setFocus();
  QTest::keyClick(slide, Qt::Key_PageUp);  // 100 of 1000 positions of the 1 in/s maximum
  EXPECT_EQ(take(), (std::vector<std::string>{"SP 2000,2000;VS2000,2000"}));
  EXPECT_EQ(panel()->xyVelocityLabel->text(), "XY velocity: 0.100 ip/s");
  controlPanel().setXYVelocity(0.1);  // the same value again sends nothing
  EXPECT_TRUE(take().empty());
}

TEST_F(DesktopTest, RunWithoutControllerSpringsBack) {
  start(false);
  EXPECT_EQ(panel()->messageLine->text(), "Not connected with Galil 1800 controller");
  EXPECT_FALSE(panel()->run->isEnabled());  // until a program is loaded
  controlPanel().model().runEnabled = true;
  controlPanel().model().progress = 40;
  panel()->refresh();
  click(panel()->run);
  EXPECT_EQ(panel()->messageLine->text(), "Galil controller is not functional");
  EXPECT_EQ(panel()->run->text(), "Run");
  EXPECT_FALSE(panel()->run->isChecked());
  EXPECT_EQ(panel()->progress->value(), 0);

  // The emergency stop works without a controller: the switches change, nothing is sent.
  click(panel()->armed);
  click(panel()->eStop);
  EXPECT_EQ(panel()->armed->text(), "Dis-ARM'ed");
  EXPECT_TRUE(panel()->eStop->isChecked());
  EXPECT_TRUE(take().empty());
  EXPECT_NE(app_->frame().windowTitle().indexOf("[no controller]"), -1);
}

TEST_F(DesktopTest, MotorDialogEditsActOnTheController) {
  start(true);
  app_->frame().motorsAction->trigger();
  MotorPageDialog* motor = app_->frame().motorDialog();
  ASSERT_TRUE(motor->isVisible());
  // It opens at the screen's corner, moved clear of the E Stop button.
  const QRect eStop(panel()->eStop->mapToGlobal(QPoint(0, 0)), panel()->eStop->size());
  EXPECT_FALSE(motor->frameGeometry().intersects(eStop));
  EXPECT_EQ(motor->pos().x(), 0);
  EXPECT_EQ(motor->windowTitle(), "Motor Config");

  motor->accel[kAxisX]->setValue(250000.7);
  EXPECT_EQ(take(), (std::vector<std::string>{"AC 250000"}));
  EXPECT_EQ(panel()->commandLine->text(), "AC 250000");
  motor->decel[kAxisW]->setValue(300000);
  EXPECT_EQ(take(), (std::vector<std::string>{"DC ,,,300000"}));
  // The controller refuses an acceleration below its minimum; the panel asks why and shows it.
  motor->accel[kAxisY]->setValue(750.7);
  EXPECT_EQ(take(), (std::vector<std::string>{"AC ,750", "TC 1", "SC 1"}));
  EXPECT_EQ(panel()->messageLine->text(),
            "The controller did not accept 'AC ,750': Number out of range");

  EXPECT_FALSE(motor->zMotorType->isEnabled());
  click(motor->servo[kAxisZ]);
  EXPECT_EQ(take(), (std::vector<std::string>{"MO Z"}));
  EXPECT_TRUE(motor->zMotorType->isEnabled());
  EXPECT_TRUE(motor->zAmpOutput->isEnabled());
  click(motor->zMotorType);
  EXPECT_TRUE(app_->session().doc.settings().zMotorType);
  click(motor->servo[kAxisZ]);
  EXPECT_EQ(take(), (std::vector<std::string>{"SH Z"}));
  EXPECT_FALSE(motor->zMotorType->isEnabled());

  // Polarity goes straight to the controller: not shown on the panel.
  click(motor->polarity[kAxisW]);
  EXPECT_EQ(take(), (std::vector<std::string>{"MO W", "MTW=-1;CE ,,,2", "DPW=0;SH W"}));
  EXPECT_EQ(panel()->commandLine->text(), "SH Z");

  click(motor->homeForward);
  EXPECT_EQ(take(), (std::vector<std::string>{"CN ,-1"}));
  EXPECT_EQ(motor->homeCaption->text(), "reverse direction");
  click(motor->homeForward);
  EXPECT_EQ(motor->homeCaption->text(), "forward direction");

  motor->countsPerInch[kAxisY]->setValue(4000);
  EXPECT_EQ(app_->session().doc.settings().countsPerInchY, 4000.0f);
}

TEST_F(DesktopTest, SystemOutputsGoThroughTheOpenLinkUnlogged) {
  start(true);
  app_->session().log.toggleFromMenu();
  auto* page = static_cast<SystemIoPageWidget*>(panel()->pages()->pageNamed("System"));
  ASSERT_NE(page, nullptr);
  app_->session().doc.stopSystemTimer();  // the test gives the duty cycle its ticks
  QString before = panel()->commandLine->text();
  click(page->outputs[1]);  // GAS
  EXPECT_EQ(page->outputs[1]->text(), "ON");
  click(page->outputs[1]);
  EXPECT_EQ(take(), (std::vector<std::string>{"SB 4", "CB 4"}));
  EXPECT_EQ(panel()->commandLine->text(), before);

  // Output 8 at a duty of 3 in 10: on for counter values 1 and 2, off from 3.
  page->system().pwm = 3;
  for (int i = 0; i < 10; ++i) page->system().tick();
  EXPECT_EQ(take(), (std::vector<std::string>{"SB 8", "CB 8"}));

  app_->session().log.toggleFromMenu();
  QFile log(QString::fromStdString(app_->session().log.fileName()));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  QByteArray text = log.readAll();
  EXPECT_FALSE(text.contains("SB 4"));
  EXPECT_FALSE(text.contains("SB 8"));
}

TEST_F(DesktopTest, UnitsSwitchConvertsConstraintsAndReadouts) {
  start(true);
  auto* page = static_cast<RunOptionsPageWidget*>(panel()->pages()->pageNamed("Constraints"));
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->unitLabel->text(), "inches");
  EXPECT_TRUE(page->useM04ForOn->isChecked());
  EXPECT_TRUE(page->inhibitZ->isChecked());
  EXPECT_FALSE(page->xJogging->isEnabled());

  click(panel()->options);
  MotionOptionsWindow* options = app_->frame().optionsWindow();
  ASSERT_TRUE(options->isVisible());
  EXPECT_EQ(options->pos(), QPoint(100, 100));
  click(options->mm);
  click(options->mm);  // a second click on the same unit converts nothing
  EXPECT_EQ(controlPanel().units(), Units::Millimetres);
  EXPECT_NEAR(controlPanel().constraints().zThreshold, 0.0254, 1e-12);
  EXPECT_EQ(page->unitLabel->text(), "mm");
  EXPECT_EQ(page->zThreshold->text(), "0.025");

  check(page->latheMode);
  check(page->generateEStop);
  EXPECT_TRUE(controlPanel().constraints().latheMode);
  EXPECT_TRUE(controlPanel().constraints().generateEStop);
  page->laserHoldoff->setValue(12.5);
  EXPECT_EQ(controlPanel().constraints().laserHoldoffMs, 12.5);
}

TEST_F(DesktopTest, SettingsFilesOpenSaveAndRecentList) {
  start(true);
  MainWindow& frame = app_->frame();
  QString file = QString::fromStdString(path("machine.settings"));
  app_->session().doc.motor.setCountsPerInch(kAxisX, 12345);
  ASSERT_TRUE(frame.saveSettings(file));
  app_->session().doc.motor.setCountsPerInch(kAxisX, 1);
  ASSERT_TRUE(frame.openSettings(file));
  EXPECT_EQ(app_->session().doc.settings().countsPerInchX, 12345.0f);
  EXPECT_EQ(frame.recentActions[0]->data().toString(), file);
  EXPECT_TRUE(frame.recentActions[0]->text().startsWith("&1 "));

  // Choosing a recent entry reads it again; a missing file is refused and not listed.
  app_->session().doc.motor.setCountsPerInch(kAxisX, 1);
  frame.recentActions[0]->trigger();
  EXPECT_EQ(app_->session().doc.settings().countsPerInchX, 12345.0f);
  EXPECT_FALSE(frame.openSettings(QString::fromStdString(path("missing.settings"))));
  EXPECT_FALSE(app_->notifier().messages().empty());
  EXPECT_EQ(frame.recentActions[0]->data().toString(), file);

  // A file dropped on the window is read the same way.
  app_->session().doc.motor.setCountsPerInch(kAxisX, 1);
  QMimeData data;
  data.setUrls({QUrl::fromUserInput("https://example.org/x.settings"), QUrl::fromLocalFile(file)});
  EXPECT_TRUE(frame.openDropped(data));
  EXPECT_EQ(app_->session().doc.settings().countsPerInchX, 12345.0f);
}

TEST_F(DesktopTest, MainWindowShell) {
  start(true);
  MainWindow& frame = app_->frame();
  EXPECT_EQ(frame.windowTitle(),
            "vorn Beta 4.23 Brackwater Systems - vorn [simulated controller]");
  EXPECT_EQ(frame.findChild<QLabel*>("controllerPane")->text(), "Simulated controller");
  EXPECT_EQ(frame.statusMessage(), "Ready");
  app_->notifier().statusText("Loading picture");
  EXPECT_EQ(frame.statusMessage(), "Loading picture");

  PageSet* pages = panel()->pages();
  const char* titles[] = {"Laser Path ", "Gcode ",   "File import", "3D Path ", "Library of Materials",
                          "Constraints ", " Jog  ", " PWM ",     "System",   "Digitizer"};
  ASSERT_EQ(pages->count(), 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(pages->tabText(i), titles[i]) << i;

  EXPECT_FALSE(frame.loggingAction->isChecked());
  frame.loggingAction->trigger();
  EXPECT_TRUE(frame.loggingAction->isChecked());
  EXPECT_TRUE(app_->session().log.logging());
  click(panel()->armed);
  controlPanel().laser().setLaser(true);
  frame.loggingAction->trigger();
  QFile log(QString::fromStdString(app_->session().log.fileName()));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  EXPECT_TRUE(log.readAll().contains("+*+ laser on"));
}

TEST_F(DesktopTest, StatusTimerRefreshesReadoutsAndIndicators) {
  start(true);
  controlPanel().model().indicatorText[kAxisY] = "F Lim";
  controlPanel().model().indicatorColor[kAxisY] = colors::kRed;
  controlPanel().model().readouts[kAxisX].value = 1.25;
  panel()->beat();
  EXPECT_EQ(panel()->indicators[kAxisY]->text(), "F Lim");
  EXPECT_EQ(panel()->readouts[kAxisX]->text(), "1.2500");
  EXPECT_NE(panel()->indicators[kAxisY]->styleSheet().indexOf("#ff0000"), -1);
}

TEST_F(DesktopTest, ControllerFaultsShowOnThePanel) {
  start(true);
  auto& simulator = dynamic_cast<sim::SimLibrary&>(app_->session().library()).controller();
  auto* constraints = static_cast<RunOptionsPageWidget*>(panel()->pages()->pageNamed("Constraints"));
  check(constraints->generateEStop);
  click(panel()->armed);

  simulator.forceLimit(kAxisX, true, true);
  simulator.injectServoFault(kAxisY, app_->session().clock().now());
  // The controller reports the fault from its next servo sample on.
  for (int i = 0; i < 50 && !controlPanel().model().systemFaults; ++i) {
    QTest::qWait(2);
    panel()->beat();
  }
  EXPECT_EQ(panel()->indicators[kAxisX]->text(), "F Lim");
  EXPECT_NE(panel()->readouts[kAxisX]->styleSheet().indexOf("#ff0000"), -1);
  EXPECT_EQ(panel()->systemFaults->text(), "Y Servo off");
  EXPECT_TRUE(panel()->systemFaults->isChecked());
  // The automatic emergency stop: disarmed, stopped, one message however long the fault lasts.
  EXPECT_EQ(panel()->armed->text(), "Dis-ARM'ed");
  panel()->beat();
  const auto& messages = app_->notifier().messages();
  EXPECT_EQ(std::count(messages.begin(), messages.end(),
                       "E-Stop event generated from Galil DMC controller"),
            1);
  std::vector<std::string> sent = take();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "ST;CAS;CST"), 1);

  simulator.forceLimit(kAxisX, true, false);
  panel()->beat();
  EXPECT_EQ(panel()->indicators[kAxisX]->text(), "");
  EXPECT_NE(panel()->readouts[kAxisX]->styleSheet().indexOf("#00ff00"), -1);
}

// A 1366 x 768 screen less a window manager's title bar and a panel.
constexpr QSize kOperatorScreen(1366, 768 - 64);
// Room left over on that screen, so that fonts a little larger than the test's still fit.
constexpr int kFitMargin = 16;

bool fits(const QSize& size) {
  return size.width() <= kOperatorScreen.width() - kFitMargin &&
         size.height() <= kOperatorScreen.height() - kFitMargin;
}

TEST_F(DesktopTest, MotorWindowReadsBackEverySavedFieldAfterARestart) {
  // Every field of the settings file, set to a value of its own, saved at close and shown by
  // the motor configuration window of the next run.
  start(true);
  MotorPage& motor = app_->session().doc.motor;
  const float counts[4] = {12345, 23456, 3456, 4567};
  const float accels[4] = {512000, 513024, 514048, 515072};
  const float decels[4] = {520192, 521216, 522240, 523264};
  const float lengths[3] = {30.5f, 20.25f, 8.125f};
  const bool polarities[4] = {false, true, false, true};
  for (int a = 0; a < 4; ++a) {
    motor.setCountsPerInch(a, counts[a]);
    motor.setAcceleration(a, accels[a]);
    motor.setDeceleration(a, decels[a]);
    motor.setPolarity(a, polarities[a]);
    if (a < 3) motor.setAxisLength(a, lengths[a]);
  }
  motor.setVectorAcceleration(600064);
  motor.setVectorDeceleration(601088);
  motor.setRapidVelocityXY(2.5f);
  motor.setCuttingVelocityXY(1.25f);
  motor.setFeedNominalZ(0.75f);
  motor.setFeedNominalW(0.625f);
  motor.setHomeForward(false);
  app_->exitInstance();
  app_.reset();

  start(true);
  MotorPageDialog& shown = *app_->frame().motorDialog();
  shown.refresh();
  for (int a = 0; a < 4; ++a) {
    SCOPED_TRACE(a);
    EXPECT_EQ(shown.countsPerInch[a]->value(), counts[a]);
    EXPECT_EQ(shown.accel[a]->value(), accels[a]);
    EXPECT_EQ(shown.decel[a]->value(), decels[a]);
    EXPECT_EQ(shown.polarity[a]->shownOn(), polarities[a]);
    if (a < 3) {
      EXPECT_EQ(shown.axisLength[a]->value(), lengths[a]);
    }
  }
  EXPECT_EQ(shown.vectorAccel->value(), 600064);
  EXPECT_EQ(shown.vectorDecel->value(), 601088);
  EXPECT_EQ(shown.rapidXY->value(), 2.5);
  EXPECT_EQ(shown.cuttingXY->value(), 1.25);
  EXPECT_EQ(shown.feedNominalZ->value(), 0.75);
  EXPECT_EQ(shown.feedNominalW->value(), 0.625);
  EXPECT_FALSE(shown.homeForward->shownOn());
}

// The Z "motor type" and "amp output" switches, saved in both positions. Disabled while the
// settings reading sets both switches on whatever the file holds (src/config); the window
// shows what the document read, so this passes once the reading keeps the stored values.
TEST_F(DesktopTest, MotorWindowReadsBackTheSavedZSwitches) {
  for (const bool motorType : {true, false}) {
    SCOPED_TRACE(motorType);
    start(true);
    MotorPageDialog& dialog = *app_->frame().motorDialog();
    dialog.refresh();
    // They change only while the Z servo is off, as the operator would do it.
    click(dialog.servo[kAxisZ]);
    ASSERT_TRUE(dialog.zMotorType->isEnabled());
    if (dialog.zMotorType->shownOn() != motorType) click(dialog.zMotorType);
    if (dialog.zAmpOutput->shownOn() == motorType) click(dialog.zAmpOutput);
    ASSERT_EQ(dialog.zMotorType->shownOn(), motorType);
    ASSERT_EQ(dialog.zAmpOutput->shownOn(), !motorType);
    app_->exitInstance();
    app_.reset();

    start(true);
    MotorPageDialog& shown = *app_->frame().motorDialog();
    shown.refresh();
    EXPECT_EQ(shown.zMotorType->shownOn(), motorType);
    EXPECT_EQ(shown.zAmpOutput->shownOn(), !motorType);
    app_->exitInstance();
    app_.reset();
  }
}

// The panel shows the loaded program's estimate, worked out while the operator goes on, and
// during the run its elapsed and remaining time; the raster page shows the picture's estimate
// and frames it.
TEST_F(DesktopTest, PanelShowsTheEstimateAndTheTimeLeft) {
  start(true);
  Workbench& bench = app_->workbench();
  const std::string program = path("cut.gcode");
  {
    std::ofstream out(program);
    out << "G00 X1 Y1\nG01 X5 Y1\nG01 X5 Y3\nG01 X1 Y3\nG00 X0 Y0\nM30\n";
  }
  ASSERT_TRUE(bench.gcodePage().openProgram(program));
  const QImage dots = [] {
    QImage image(40, 6, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int x = 10; x < 30; ++x) image.setPixel(x, 2, qRgb(0, 0, 0));
    return image;
  }();
  ASSERT_TRUE(dots.save(QString::fromStdString(path("dots.bmp")), "BMP"));
  ASSERT_TRUE(bench.rasterPage()->fileChosen(path("dots.bmp"), 1));
  for (int i = 0; i < 3000; ++i) {
    panel()->beat();
    if (bench.estimates()->program.status().ready && bench.estimates()->picture.status().ready) break;
    QTest::qWait(10);
  }
  const EstimateWorker::Status program_estimate = bench.estimates()->program.status();
  ASSERT_TRUE(program_estimate.ready && program_estimate.estimate().ok);
  panel()->beat();
  EXPECT_EQ(panel()->estimate->text().toStdString(),
            "Estimated time: " + formatMachineTime(program_estimate.estimate().machineMs));
  EXPECT_TRUE(panel()->estimateProgress->isHidden());
  auto* raster = panel()->pages()->findChild<RasterPageWidget*>();
  ASSERT_NE(raster, nullptr);
  ASSERT_NE(raster->estimate, nullptr);
  const EstimateWorker::Status picture_estimate = bench.estimates()->picture.status();
  ASSERT_TRUE(picture_estimate.ready && picture_estimate.estimate().ok)
      << picture_estimate.estimate().problem;
  EXPECT_EQ(raster->estimate->text().toStdString(),
            "Estimated time: " + formatMachineTime(picture_estimate.estimate().machineMs));
  EXPECT_TRUE(bench.timeLeft().known());

  click(panel()->run);
  for (int i = 0; i < 40; ++i) {
    QTest::qWait(5);
    panel()->beat();
  }
  const QString left = panel()->timeLeft->text();
  EXPECT_TRUE(left.startsWith("Elapsed 00:00:0")) << left.toStdString();
  EXPECT_TRUE(left.contains("Remaining 00:00:")) << left.toStdString();
  EXPECT_FALSE(left.contains("not known")) << left.toStdString();
  // The raster page's frame is refused while the program runs.
  click(raster->frameButton);
  EXPECT_FALSE(app_->workbench().frame()->active());
  EXPECT_EQ(controlPanel().model().messageLine, "Frame refused: the machine is busy with the G-code run");
  // The desktop runs on the wall clock: the run is not waited for.
  click(panel()->run);
  panel()->beat();
  EXPECT_EQ(panel()->timeLeft->text(), "");
}

TEST_F(DesktopTest, BurnPictureIsWrittenWhenTheProgramEnds) {
  const std::string picture = path("burn.png");
  start(true, picture);
  // A short cut with the laser on, so the picture holds a mark.
  click(panel()->armed);
  click(panel()->laser);
  controlPanel().sendCommand("SP 20000;PR 10000;BGX");
  for (int i = 0; i < 100 && (i < 2 || controlPanel().anyAxisMoving()); ++i) {
    QTest::qWait(5);
    panel()->beat();
  }
  EXPECT_FALSE(QFile::exists(QString::fromStdString(picture)));
  EXPECT_TRUE(app_->exitInstance());
  // The picture covers the machine's travel: read its header only.
  QImageReader burnt(QString::fromStdString(picture));
  ASSERT_TRUE(burnt.canRead());
  EXPECT_EQ(burnt.format(), "png");
  EXPECT_GT(burnt.size().width(), 0);
}

TEST_F(DesktopTest, WindowAndDialogsFitTheOperatorsScreenAndPagesScrollNotClip) {
  // The fonts are the ones the test run chose (VORN_TEST_FONTS: "proportional|monospace"), not
  // whatever stood in for missing ones.
  const QStringList fonts = qEnvironmentVariable("VORN_TEST_FONTS").split('|');
  if (fonts.size() == 2) {
    EXPECT_EQ(QFontInfo(QApplication::font()).family().toStdString(), fonts[0].toStdString());
    EXPECT_EQ(QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family().toStdString(),
              fonts[1].toStdString());
  }
  start(true);
  MainWindow& frame = app_->frame();
  EXPECT_TRUE(fits(frame.minimumSizeHint())) << frame.minimumSizeHint().width() << "x"
                                             << frame.minimumSizeHint().height();
  EXPECT_TRUE(fits(frame.sizeHint())) << frame.sizeHint().width() << "x" << frame.sizeHint().height();
  QWidget* dialogs[] = {frame.motorDialog(), frame.optionsWindow()};
  for (QWidget* dialog : dialogs) {
    EXPECT_TRUE(fits(dialog->sizeHint())) << dialog->objectName().toStdString();
    EXPECT_TRUE(fits(dialog->minimumSizeHint())) << dialog->objectName().toStdString();
  }
  AboutDialog about(QString(), &frame);
  EXPECT_TRUE(fits(about.sizeHint()));
  vorn::ZeroAxis zeroing(app_->workbench().motion()->host());
  ZeroAxisDialog zeroAxis(zeroing, &frame);
  EXPECT_TRUE(fits(zeroAxis.sizeHint()));
  CommunicationsDialog communications(nullptr, &frame);
  EXPECT_TRUE(fits(communications.sizeHint()));
  DrawingReaderControl drawing;
  EntityListDialog entities(&drawing, &frame);
  EXPECT_TRUE(fits(entities.sizeHint()));
  EXPECT_TRUE(fits(entities.size()));

  // On that screen every page is whole: the ones larger than the room scroll to what is cut.
  frame.resize(kOperatorScreen);
  QApplication::processEvents();
  PageSet* pages = panel()->pages();
  for (int i = 0; i < pages->count(); ++i) {
    pages->setCurrentIndex(i);
    QApplication::processEvents();
    Page* page = pages->page(i);
    SCOPED_TRACE(page->objectName().toStdString());
    EXPECT_GE(page->width(), page->minimumSizeHint().width());
    EXPECT_GE(page->height(), page->minimumSizeHint().height());
  }
  // The raster page is watched while it engraves: it fits the room across, nothing to
  // scroll sideways.
  auto* rasterScroll = pages->findChild<QScrollArea*>("RasterScroll");
  ASSERT_NE(rasterScroll, nullptr);
  pages->setCurrentWidget(rasterScroll);
  QApplication::processEvents();
  EXPECT_EQ(rasterScroll->horizontalScrollBar()->maximum(), 0)
      << "page " << rasterScroll->widget()->minimumSizeHint().width() << " px in "
      << rasterScroll->viewport()->width() << " px";
  // The panel's message and command lines stay on the screen.
  EXPECT_LE(panel()->messageLine->mapTo(&frame, QPoint(0, panel()->messageLine->height())).y(),
            kOperatorScreen.height());
  // A larger screen gives the pages the room.
  frame.resize(1920, 1080);
  QApplication::processEvents();
  EXPECT_GT(pages->width(), 1366 - 400);
}

TEST_F(DesktopTest, EveryButtonSaysWhatItDoesAndNoCaptionIsCut) {
  start(true);
  MainWindow& frame = app_->frame();
  frame.resize(kOperatorScreen);
  PageSet* pages = panel()->pages();
  auto checkButtons = [](QWidget* root, const std::string& where) {
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
      if (!button->isVisibleTo(root) || qobject_cast<QTabBar*>(button->parentWidget())) continue;
      const std::string name = where + ": '" + button->text().toStdString() + "'";
      EXPECT_FALSE(button->toolTip().isEmpty()) << name;
      if (!qobject_cast<QPushButton*>(button)) continue;
      QFont font = button->font();
      QStringList captions{button->text()};
      if (auto* toggle = qobject_cast<SwitchButton*>(button)) {
        font.setBold(true);
        captions = {toggle->onText(), toggle->offText()};
      }
      for (const QString& caption : captions) {
        EXPECT_GE(button->width(), QFontMetrics(font).horizontalAdvance(caption) + 6)
            << name << " cuts '" << caption.toStdString() << "'";
      }
    }
  };
  for (int i = 0; i < pages->count(); ++i) {
    pages->setCurrentIndex(i);
    QApplication::processEvents();
    checkButtons(pages->page(i), pages->tabText(i).toStdString());
  }
  checkButtons(panel(), "panel");
  frame.motorDialog()->showAtOrigin();
  QApplication::processEvents();
  checkButtons(frame.motorDialog(), "motor dialog");
  frame.optionsWindow()->showAt100();
  QApplication::processEvents();
  checkButtons(frame.optionsWindow(), "motion options");

  // The Laser switch says why it does nothing while disarmed, here and when clicked.
  EXPECT_TRUE(panel()->laser->toolTip().contains("disarmed"));
  click(panel()->laser);
  EXPECT_EQ(frame.statusMessage(), "The laser is disarmed: switch ARM'ed on first");
  click(panel()->armed);
  EXPECT_FALSE(panel()->laser->toolTip().contains("disarmed"));
  // Shortcuts show in the menu and in the tooltips.
  EXPECT_EQ(frame.openAction->shortcut(), QKeySequence("Ctrl+O"));
  EXPECT_TRUE(panel()->pause->toolTip().contains("Esc"));
}

TEST_F(DesktopTest, FilesOpenOnTheirPageByOpenDropAndTheRecentList) {
  start(true);
  MainWindow& frame = app_->frame();
  PageSet* pages = panel()->pages();
  Workbench& bench = app_->workbench();
  auto write = [this](const char* name, const std::string& text) {
    QFile file(QString::fromStdString(path(name)));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.data(), static_cast<qint64>(text.size()));
    return QString::fromStdString(path(name));
  };
  const QString program = write("part.tap", "G00 X1 Y1\nG01 X2 Y1\n");
  const QString drawing = QString::fromStdString(path("part.dxf"));
  QFile::copy(VORN_SOURCE_DIR "/tests/fixtures/import/line_and_circle.dxf", drawing);
  const QString picture = QString::fromStdString(path("dot.bmp"));
  QImage image(8, 4, QImage::Format_RGB32);
  image.fill(Qt::white);
  image.setPixel(2, 1, qRgb(0, 0, 0));
  ASSERT_TRUE(image.save(picture, "BMP"));
  const QString settings = QString::fromStdString(path("machine.settings"));
  app_->session().doc.motor.setCountsPerInch(kAxisX, 23456);
  ASSERT_TRUE(frame.saveSettings(settings));
  app_->session().doc.motor.setCountsPerInch(kAxisX, 1);

  // File > Open with each kind: the file lands on its page, which comes to the front.
  frame.chooseFileToOpen = [&] { return program; };
  frame.openAction->trigger();
  EXPECT_EQ(pages->currentIndex(), 1);  // "Gcode "
  EXPECT_EQ(bench.gcodePage().programPath, program.toStdString());
  EXPECT_FALSE(bench.gcodePage().program.empty());

  frame.chooseFileToOpen = [&] { return drawing; };
  frame.openAction->trigger();
  EXPECT_EQ(pages->currentIndex(), 2);  // "File import"
  auto* import = qobject_cast<ImportPageWidget*>(pages->page(2));
  ASSERT_NE(import, nullptr);
  EXPECT_EQ(import->model().pathText, drawing.toStdString());
  EXPECT_EQ(import->rows[0].name->text(), "0");

  frame.chooseFileToOpen = [&] { return picture; };
  frame.openAction->trigger();
  EXPECT_EQ(pages->currentIndex(), 9);  // "Digitizer"
  EXPECT_EQ(bench.picture().width(), 8);

  frame.chooseFileToOpen = [&] { return settings; };
  frame.openAction->trigger();
  EXPECT_EQ(app_->session().doc.settings().countsPerInchX, 23456.0f);

  // The recent list holds them, newest first, and reopens each on its page.
  EXPECT_EQ(frame.recentActions[0]->data().toString(), settings);
  EXPECT_EQ(frame.recentActions[1]->data().toString(), picture);
  EXPECT_EQ(frame.recentActions[3]->data().toString(), program);
  EXPECT_TRUE(frame.recentActions[3]->isEnabled());
  bench.gcodePage().program.clear();
  frame.recentActions[3]->trigger();
  EXPECT_EQ(pages->currentIndex(), 1);
  EXPECT_FALSE(bench.gcodePage().program.empty());

  // A drop is routed the same way.
  pages->setCurrentIndex(0);
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(drawing)});
  EXPECT_TRUE(frame.openDropped(data));
  EXPECT_EQ(pages->currentIndex(), 2);
  data.setUrls({QUrl::fromLocalFile(picture)});
  EXPECT_TRUE(frame.openDropped(data));
  EXPECT_EQ(pages->currentIndex(), 9);
  // A file that cannot be read says so and is not listed.
  EXPECT_FALSE(frame.openFile(QString::fromStdString(path("missing.gcode"))));
  EXPECT_TRUE(frame.statusMessage().startsWith("Could not open"));
  EXPECT_NE(frame.recentActions[0]->data().toString().toStdString(), path("missing.gcode"));
}

TEST_F(DesktopTest, ArrowKeysJogOncePerPressAndEscapeOnlyPauses) {
  start(true);
  MainWindow& frame = app_->frame();
  PageSet* pages = panel()->pages();
  pages->setCurrentIndex(6);  // " Jog  "
  frame.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
  QWidget* jogPage = pages->page(6);
  auto* button = jogPage->findChild<QPushButton*>("Xplus");
  ASSERT_NE(button, nullptr);
  button->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), button);
  auto jogs = [](const std::vector<std::string>& sent) {
    std::vector<std::string> out;
    for (const std::string& line : sent) {
      if (line.rfind("PR", 0) == 0) out.push_back(line);
    }
    return out;
  };
  // A held key: one press and its repeats send one jog.
  QTest::keyPress(button, Qt::Key_Right);
  for (int i = 0; i < 3; ++i) {
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(button, &repeat);
  }
  QTest::keyRelease(button, Qt::Key_Right);
  const std::vector<std::string> x = jogs(take());
  ASSERT_EQ(x.size(), 1u);
  EXPECT_EQ(x[0].rfind("PR ", 0), 0u);
  EXPECT_EQ(x[0].find('-'), std::string::npos);  // Right: forward
  EXPECT_NE(x[0].find(";BGX"), std::string::npos);
  // Another press while that jog is in flight is not queued.
  QTest::keyClick(button, Qt::Key_Left);
  EXPECT_TRUE(jogs(take()).empty());
  for (int i = 0; i < 200 && (i == 0 || controlPanel().anyAxisMoving()); ++i) {
    QTest::qWait(5);
    panel()->beat();
  }
  take();
  QTest::keyClick(button, Qt::Key_PageUp);
  const std::vector<std::string> z = jogs(take());
  ASSERT_EQ(z.size(), 1u);
  EXPECT_NE(z[0].find("BGZ"), std::string::npos);

  // Keys typed into an edit stay the edit's; other pages do not jog.
  pages->setCurrentIndex(5);
  QWidget* constraints = pages->page(5);
  constraints->setFocus();
  QTest::keyClick(constraints, Qt::Key_Up);
  EXPECT_TRUE(jogs(take()).empty());

  // Escape pauses a run and never starts one.
  EXPECT_FALSE(frame.pauseRun());
  QTest::keyClick(&frame, Qt::Key_Escape);
  EXPECT_FALSE(controlPanel().model().run);
  EXPECT_FALSE(controlPanel().model().pause);
  controlPanel().model().run = true;
  QTest::keyClick(&frame, Qt::Key_Escape);
  EXPECT_TRUE(controlPanel().model().pause);
  controlPanel().model().run = false;
  controlPanel().model().pause = false;
}

TEST(DesktopOptionsTest, ReadsOptionsAndRefusesMistakes) {
  struct Case {
    std::vector<std::string> args;
    const char* error;  // empty: accepted
  };
  const Case cases[] = {
      {{}, ""},
      {{"--controller", "sim", "--transcript", "t.txt", "--screenshots", "shots"}, ""},
      {{"--controller=tcp://10.0.0.5:23", "--pulse-port", "none"}, ""},
      {{"--controller", "galil"}, "--controller takes sim, none or tcp://HOST[:PORT], not 'galil'"},
      {{"--settings"}, "--settings needs a value"},
      {{"--log-dir="}, "--log-dir needs a value"},
      {{"--colour", "red"}, "unknown option --colour"},
      {{"program.gcode", "--controller", "none", "drawing.svg"}, ""},
      {{"--burn", "b.png", "--burn-dpi", "300"}, ""},
      {{"--burn-dpi", "0"}, "--burn-dpi takes a resolution from 1 to 2000 dots per inch"},
      {{"--controller", "none", "--burn", "b.png"}, "--burn needs the simulated controller"},
  };
  for (const Case& c : cases) {
    std::string error;
    auto options = parseDesktopOptions(c.args, error);
    EXPECT_EQ(options.has_value(), *c.error == 0) << error;
    EXPECT_EQ(error, c.error);
  }
  std::string error;
  auto options = parseDesktopOptions({"--controller=tcp://10.0.0.5:23", "--transcript", "t"}, error);
  ASSERT_TRUE(options);
  EXPECT_EQ(options->controller, "tcp://10.0.0.5:23");
  EXPECT_EQ(options->transcript, "t");
  // Files, wherever they stand among the options, open in the order given.
  options = parseDesktopOptions({"a.ngc", "--controller", "none", "b.svg", "c.png"}, error);
  ASSERT_TRUE(options);
  EXPECT_EQ(options->files, (std::vector<std::string>{"a.ngc", "b.svg", "c.png"}));
}

TEST_F(DesktopTest, PulsePortChosenLastIsUsedAndAMissingOneIsToldOnceWithoutABox) {
  ::unsetenv("VORN_PULSE_PORT");
  const std::string missing = "/dev/vorn-no-such-serial-port";
  rememberPulsePort(missing);
  start(true, {}, "");
  SerialPort* port = app_->workbench().pulsePort();
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->portName(), missing);
  EXPECT_EQ(controlPanel().model().messageLine,
            "Error in Com2Thread - Could not open " + missing + " file, error: 2");
  for (const std::string& box : app_->notifier().messages()) {
    EXPECT_EQ(box.find("Com2Thread"), std::string::npos) << box;
  }
  app_.reset();

  // "none" is remembered too: no port, no complaint, and the dialog can still choose one.
  rememberPulsePort(kNoPulsePort);
  start(true, {}, "");
  port = app_->workbench().pulsePort();
  ASSERT_NE(port, nullptr);
  EXPECT_TRUE(port->noPort());
  EXPECT_EQ(controlPanel().model().messageLine.find("Com2Thread"), std::string::npos);
  CommunicationsDialog dialog(port);
  EXPECT_TRUE(dialog.portNumber->isEnabled());
  EXPECT_EQ(dialog.chosenDevice(), kNoPulsePort);
  EXPECT_EQ(dialog.current->text(), "none");
  // A command-line port still wins over the remembered one.
  app_.reset();
  start(true, {}, missing);
  EXPECT_EQ(app_->workbench().pulsePort()->portName(), missing);
}

TEST_F(DesktopTest, LibraryPageAddsAndAppliesARecipe) {
  start(true);
  auto* library = static_cast<LibraryPageWidget*>(panel()->pages()->pageNamed("Library"));
  auto* import = static_cast<ImportPageWidget*>(panel()->pages()->pageNamed("Import"));
  ASSERT_TRUE(library && import);
  // "File..." on a library of the test's own.
  const std::string file = path("materials.json");
  library->chooseLibrary = [&] { return QString::fromStdString(file); };
  click(library->openLibrary);
  EXPECT_EQ(library->libraryFile->text().toStdString(), file);

  QTest::keyClicks(library->name, "Felt 3mm");
  MaterialRecipe& fields = library->model().fields;
  fields.speed = 0.5;
  fields.watts = 30;
  fields.loops = 2;
  fields.frequency = 1000;
  fields.pulseWidth = 20;
  for (QPushButton* b : library->findChildren<QPushButton*>()) {
    if (b->text() == "Add") click(b);
  }
  ASSERT_EQ(library->materials->count(), 1);
  EXPECT_EQ(library->materials->item(0)->text(), "Felt 3mm");
  MaterialLibrary saved;
  EXPECT_EQ(LoadMaterialLibrary(file, saved).status, LibraryLoad::Loaded);
  ASSERT_NE(saved.find("Felt 3mm"), nullptr);
  EXPECT_EQ(saved.find("Felt 3mm")->watts, 30);

  // The recipe goes to the import page's selected row, the panel and the pulse generator.
  click(import->rows[1].name);
  take();
  click(library->apply);
  const LayerRow& row = import->model().rows[1];
  EXPECT_EQ(row.xyVelocity, 0.5);
  EXPECT_EQ(row.watts, 30);
  EXPECT_EQ(row.loops, 2);
  EXPECT_EQ(import->model().rows[0].watts, initialLayerRows()[0].watts);
  EXPECT_EQ(controlPanel().model().xyVelocity, 0.5);
  EXPECT_EQ(controlPanel().model().powerKnob, 30);
  EXPECT_EQ(app_->workbench().pulsePage()->model.activeRange, 2);
  EXPECT_FALSE(take().empty());  // the new speed went to the controller
}

// The kinds operators' tools write go to their pages; a file of no known kind is looked at and
// refused with the reason, never read as settings by default; the settings reading is for a
// settings file, or for a file chosen as settings on purpose (and its checks still hold).
TEST_F(DesktopTest, EveryKindOfFileGoesToItsPageAndNothingIsReadAsSettingsByDefault) {
  start(true);
  MainWindow& frame = app_->frame();
  PageSet* pages = panel()->pages();
  Workbench& bench = app_->workbench();
  MotorPage& motor = app_->session().doc.motor;
  motor.setCountsPerInch(kAxisX, 4321);
  const auto unchangedSettings = [&] {
    return app_->session().doc.settings().countsPerInchX == 4321.0f;
  };

  const QString program = write("part.ngc", "G21 G90\nG00 X0 Y0\nG01 X10 Y0 F5\nX10 Y10\nM30\n");
  frame.chooseFileToOpen = [&] { return program; };
  frame.openAction->trigger();
  EXPECT_EQ(pages->currentIndex(), 1);  // "Gcode "
  EXPECT_EQ(bench.gcodePage().programPath, program.toStdString());
  EXPECT_FALSE(bench.gcodePage().program.empty());
  EXPECT_TRUE(unchangedSettings());

  const QString drawing = write(
      "tag.svg",
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20mm\" height=\"10mm\" viewBox=\"0 0 20 10\">"
      "<rect x=\"1\" y=\"1\" width=\"18\" height=\"8\" fill=\"none\" stroke=\"#ff0000\"/></svg>\n");
  EXPECT_TRUE(frame.openFile(drawing));
  EXPECT_EQ(pages->currentIndex(), 2);  // "File import"
  EXPECT_EQ(qobject_cast<ImportPageWidget*>(pages->page(2))->model().pathText,
            drawing.toStdString());

  // A PNG goes to the raster page (whether the page reads it is the picture loader's business).
  QImage dot(6, 4, QImage::Format_RGB32);
  dot.fill(Qt::white);
  const QString picture = QString::fromStdString(path("dot.png"));
  ASSERT_TRUE(dot.save(picture, "PNG"));
  pages->setCurrentIndex(0);
  frame.openFile(picture);
  EXPECT_EQ(pages->currentIndex(), 9);  // "Digitizer"
  EXPECT_TRUE(unchangedSettings());

  // Of no known name: what it holds decides, and a file that is none of them is refused.
  const QString cam = write("part.job", "G00 X1 Y1\nG01 X2 Y1\nM30\n");
  pages->setCurrentIndex(0);
  EXPECT_TRUE(frame.openFile(cam));
  EXPECT_EQ(pages->currentIndex(), 1);
  EXPECT_EQ(bench.gcodePage().programPath, cam.toStdString());
  const QString letter = write("notes.job", "Dear operator,\nplease cut ten of these.\n");
  pages->setCurrentIndex(0);
  EXPECT_FALSE(frame.openFile(letter));
  EXPECT_EQ(frame.statusMessage(),
            "Could not open " + letter + ": it is text, but not G-code, a DXF or an SVG drawing");
  EXPECT_EQ(pages->currentIndex(), 0);
  EXPECT_TRUE(unchangedSettings());
  EXPECT_NE(frame.recentActions[0]->data().toString(), letter);

  // A settings file under another name is still one; chosen as settings, a program is refused
  // by the settings checks and changes nothing.
  const QString saved = QString::fromStdString(path("machine.cfg"));
  ASSERT_TRUE(frame.saveSettings(saved));
  motor.setCountsPerInch(kAxisX, 1);
  EXPECT_TRUE(frame.openFile(saved));
  EXPECT_TRUE(unchangedSettings());
  frame.chooseFileToOpen = [&] { return MainWindow::FileChoice(program, true); };
  frame.openAction->trigger();
  EXPECT_TRUE(unchangedSettings());
  const auto& boxes = app_->notifier().messages();
  ASSERT_FALSE(boxes.empty());
  EXPECT_NE(boxes.back().find("not a settings file"), std::string::npos) << boxes.back();

  // The recent list and a drop of several files route the same way, the last one in front.
  bench.gcodePage().program.clear();
  EXPECT_EQ(frame.recentActions[0]->data().toString(), saved);
  pages->setCurrentIndex(0);
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(program), QUrl::fromLocalFile(drawing)});
  EXPECT_TRUE(frame.openDropped(data));
  EXPECT_FALSE(bench.gcodePage().program.empty());
  EXPECT_EQ(pages->currentIndex(), 2);
  for (QAction* recent : frame.recentActions) {
    if (recent->data().toString() != program) continue;
    bench.gcodePage().program.clear();
    recent->trigger();
    EXPECT_EQ(pages->currentIndex(), 1);
    EXPECT_FALSE(bench.gcodePage().program.empty());
  }
}

// `vorn FILE...`: each file on its page in the order given, the last one's page in front.
TEST_F(DesktopTest, FilesOnTheCommandLineOpenEachOnItsPage) {
  const QString program = write("first.ngc", "G00 X0 Y0\nG01 X1 Y0\nM30\n");
  const QString drawing = QString::fromStdString(path("part.dxf"));
  ASSERT_TRUE(QFile::copy(VORN_SOURCE_DIR "/tests/fixtures/import/line_and_circle.dxf", drawing));
  const QString letter = write("notes.job", "not a program at all\n");
  ::testing::internal::CaptureStderr();
  start(true, {}, "none", {program.toStdString(), letter.toStdString(), drawing.toStdString()});
  const std::string err = ::testing::internal::GetCapturedStderr();
  Workbench& bench = app_->workbench();
  EXPECT_EQ(bench.gcodePage().programPath, program.toStdString());
  EXPECT_FALSE(bench.gcodePage().program.empty());
  PageSet* pages = panel()->pages();
  EXPECT_EQ(pages->currentIndex(), 2);
  EXPECT_EQ(qobject_cast<ImportPageWidget*>(pages->page(2))->model().pathText,
            drawing.toStdString());
  // The one that is none of vorn's kinds is said where whoever typed the command looks.
  EXPECT_NE(err.find("Could not open " + letter.toStdString()), std::string::npos) << err;
}

// No port chosen and no standard port on this computer: the pulse generator runs without one,
// nothing is an error, and its page says so plainly.
TEST_F(DesktopTest, FirstStartWithoutAPulseGeneratorIsQuiet) {
  ::unsetenv("VORN_PULSE_PORT");
  userProfile().remove("Communications/PulsePort");
  std::vector<std::string> looked;
  deviceExists_ = [&](const std::string& device) {
    looked.push_back(device);
    return false;
  };
  start(true, {}, "");
  EXPECT_EQ(looked, (std::vector<std::string>{serialPortDeviceName(kPulseGeneratorPort)}));
  SerialPort* port = app_->workbench().pulsePort();
  ASSERT_NE(port, nullptr);
  EXPECT_TRUE(port->noPort());
  EXPECT_EQ(controlPanel().model().messageLine.find("Com2Thread"), std::string::npos);
  EXPECT_EQ(app_->frame().statusMessage(), "Ready");
  EXPECT_TRUE(app_->notifier().messages().empty());
  auto* pwm = panel()->pages()->pageNamed("PulseGenerator");
  ASSERT_NE(pwm, nullptr);
  pwm->refresh();
  auto* line = pwm->findChild<QLabel*>("pulsePortLine");
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->text(), "Pulse generator port: none - choose one under Configure > Communications");
  CommunicationsDialog dialog(port);
  EXPECT_EQ(dialog.current->text(), "none");
  app_.reset();

  // The standard port is there but cannot be opened: still no error, the page says it.
  deviceExists_ = [](const std::string&) { return true; };
  start(true, {}, "");
  port = app_->workbench().pulsePort();
  EXPECT_EQ(port->portName(), serialPortDeviceName(kPulseGeneratorPort));
  if (!port->portOpen()) {
    EXPECT_EQ(controlPanel().model().messageLine.find("Com2Thread"), std::string::npos);
    auto* shown = panel()->pages()->findChild<QLabel*>("pulsePortLine");
    panel()->refresh();
    EXPECT_TRUE(shown->text().contains("could not be opened")) << shown->text().toStdString();
  }
}

// The operator's choices come back at the next start: the Constraints page, the XY velocity
// (sent to the controller as the slide sends it), the power knob, the "gcode can modify"
// switches, the window's size and place and the page in front.
TEST_F(DesktopTest, OperatorChoicesAreRememberedAcrossARestart) {
  start(true);
  auto* page = static_cast<RunOptionsPageWidget*>(panel()->pages()->pageNamed("Constraints"));
  ASSERT_NE(page, nullptr);
  check(page->useM04ForOn);   // on by default: now off
  check(page->useM05ForOff);  // off by default: now on
  check(page->latheMode);
  check(page->generateEStop);
  check(page->inhibitZ);
  page->laserHoldoff->setValue(12.5);
  RunOptions& c = controlPanel().constraints();
  c.zThreshold = 0.125;
  click(panel()->gcodeSetsXYVelocity);
  click(panel()->gcodeSetsPower);
  controlPanel().setXYVelocity(0.375);
  controlPanel().laser().restoreKnob(42.5);
  MainWindow& frame = app_->frame();
  frame.setGeometry(40, 30, 1200, 690);
  panel()->pages()->showPage(panel()->pages()->pageNamed("Jog"));
  const QSize size = frame.size();
  const RunOptions chosen = c;
  app_->exitInstance();
  app_.reset();

  start(true, {}, "none");
  const RunOptions& back = controlPanel().constraints();
  EXPECT_EQ(back.useM04ForOn, chosen.useM04ForOn);
  EXPECT_FALSE(back.useM04ForOn);
  EXPECT_TRUE(back.useM05ForOff);
  EXPECT_TRUE(back.latheMode);
  EXPECT_TRUE(back.generateEStop);
  EXPECT_FALSE(back.inhibitZ);
  EXPECT_EQ(back.laserHoldoffMs, 12.5);
  EXPECT_DOUBLE_EQ(back.zThreshold, 0.125);
  EXPECT_TRUE(controlPanel().model().gcodeSetsXYVelocity);
  EXPECT_TRUE(controlPanel().model().gcodeSetsPower);
  EXPECT_DOUBLE_EQ(controlPanel().model().xyVelocity, 0.375);
  EXPECT_EQ(panel()->xyVelocityLabel->text(), "XY velocity: 0.375 ip/s");
  EXPECT_DOUBLE_EQ(controlPanel().model().powerKnob, 42.5);
  EXPECT_EQ(app_->frame().size(), size);
  EXPECT_EQ(panel()->pages()->currentIndex(), 6);  // " Jog  "
  auto* shown = static_cast<RunOptionsPageWidget*>(panel()->pages()->pageNamed("Constraints"));
  shown->refresh();
  EXPECT_FALSE(shown->useM04ForOn->isChecked());
  EXPECT_TRUE(shown->latheMode->isChecked());

  // The remembered speed reached the controller at start, as the slide would have sent it.
  const MachineSettings& s = app_->session().doc.settings();
  const int x = static_cast<int>(0.375 * s.countsPerInchX);
  const int y = static_cast<int>(0.375 * s.countsPerInchY);
  EXPECT_NE(std::find(startUpCommands_.begin(), startUpCommands_.end(),
                      format("SP %d,%d;VS%d,%d", x, y, x, y)),
            startUpCommands_.end());
}

// The XY velocity slide's range is the motor page's cutting maximum as soon as it changes.
TEST_F(DesktopTest, XYVelocitySlideFollowsTheCuttingMaximumAtOnce) {
  start(true);
  MotorPageDialog* motor = app_->frame().motorDialog();
  motor->refresh();
  motor->cuttingXY->setValue(2.5);
  EXPECT_DOUBLE_EQ(panel()->xyVelocity->maximumValue(), 2.5);
  DoubleSlide* slide = panel()->xyVelocity;
  slide->setFocus();
  QTest::keyClick(slide, Qt::Key_End);
  EXPECT_DOUBLE_EQ(controlPanel().model().xyVelocity, 2.5);
}

// A run with the XY velocity at 0 says which speed it cuts at before the machine moves.
TEST_F(DesktopTest, RunAtXYVelocityZeroSaysItsSpeedBeforeItStarts) {
  start(true);
  Workbench& bench = app_->workbench();
  const std::string program = path("cut.ngc");
  { std::ofstream(program) << "G00 X0.1 Y0.1\nG01 X0.5 Y0.1\nM30\n"; }
  ASSERT_TRUE(bench.gcodePage().openProgram(program));
  panel()->refresh();
  ASSERT_EQ(controlPanel().model().xyVelocity, 0.0);
  take();
  click(panel()->run);
  const double maximum = app_->session().doc.settings().cuttingVelocityXY;
  EXPECT_EQ(controlPanel().model().messageLine,
            format("XY velocity 0.000 ip/s cannot cut; the cutting maximum %.3f ip/s is used",
                   maximum));
  EXPECT_TRUE(take().empty());  // said before anything went to the controller
  click(panel()->run);
}

// Help > Operator's guide opens the guide shipped with the program, from the disk.
TEST_F(DesktopTest, HelpOpensTheShippedGuideLocally) {
  start(false);
  MainWindow& frame = app_->frame();
  QUrl opened;
  frame.openLocalUrl = [&](const QUrl& url) {
    opened = url;
    return true;
  };
  frame.guideAction->trigger();
  ASSERT_TRUE(opened.isLocalFile()) << opened.toString().toStdString();
  QFile guide(opened.toLocalFile());
  ASSERT_TRUE(guide.open(QIODevice::ReadOnly));
  const QByteArray text = guide.readAll();
  EXPECT_TRUE(text.contains("<h1>")) << opened.toString().toStdString();
  EXPECT_TRUE(text.contains("Operator's guide") || text.contains("operator's guide"));
  EXPECT_FALSE(text.contains("http://") || text.contains("https://"));  // nothing to fetch
  EXPECT_TRUE(frame.guideAction->shortcut().isEmpty());  // F1 is the E Stop's
}

// The library lives in the per-user data folder; one left in the installed data folder by an
// earlier version is offered for moving and not shown as if it were the operator's.
TEST_F(DesktopTest, MaterialsLibraryIsPerUserAndAnOldOneIsOffered) {
  const std::string share = path("share");
  QDir().mkpath(QString::fromStdString(share));
  ASSERT_TRUE(QFile::copy(VORN_SOURCE_DIR "/share/vesta5.dmc",
                          QString::fromStdString(share + "/vesta5.dmc")));
  MaterialLibrary old;
  MaterialRecipe birch;
  birch.name = "Birch 3mm";
  birch.speed = 0.35;
  birch.watts = 42.5;
  old.add(birch);
  ASSERT_TRUE(SaveMaterialLibrary(share + "/materials.json", old).ok());
  dataDir_ = share;
  start(true);
  auto* library = static_cast<LibraryPageWidget*>(panel()->pages()->pageNamed("Library"));
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(library->libraryFile->text().toStdString(), path("data") + "/materials.json");
  EXPECT_EQ(library->materials->count(), 0);
  EXPECT_TRUE(library->moveOldLibrary->isVisibleTo(library));
  EXPECT_TRUE(library->oldLibrary->text().contains(QString::fromStdString(share)));

  click(library->moveOldLibrary);
  ASSERT_EQ(library->materials->count(), 1);
  EXPECT_EQ(library->materials->item(0)->text(), "Birch 3mm");
  EXPECT_FALSE(library->moveOldLibrary->isVisibleTo(library));
  EXPECT_FALSE(QFile::exists(QString::fromStdString(share + "/materials.json")));
  MaterialLibrary moved;
  EXPECT_EQ(LoadMaterialLibrary(path("data") + "/materials.json", moved).status,
            LibraryLoad::Loaded);
  EXPECT_EQ(moved.recipes(), old.recipes());
}

}  // namespace
}  // namespace vorn::ui
