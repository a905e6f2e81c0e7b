/*
 * Tests the control panel on a simulated session: each test gets a fresh SimSession, acts on the
 * panel, the laser gate or the document's pages, then checks the commands the simulator received,
 * the panel's model fields, the command log file and the notifier's messages. `s.sent()` returns
 * what was sent since its last call, so a bare `s.sent()` drops earlier traffic. CountingJobPages
 * stands where the workbench's job pages would be, so Run, stops, unit switches and power changes
 * can be counted without a G-code runner.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "SimSession.h"
#include "app/LaserGate.h"
#include "app/StatusMonitor.h"
#include "config/SystemIoPage.h"
#include "controller/CommandLog.h"

namespace vorn {
namespace {

using ::testing::ElementsAre;
using vorn::test::SimSession;

// Stands in for the jobs above the panel, counting what the panel asks of them.
class CountingJobPages final : public MachineJobPages {
 public:
  // Attaches in the constructor and detaches in the destructor, so each instance must be scoped
  // inside the test and never outlive the panel it was given.
  explicit CountingJobPages(ControlPanel& panel) : panel_(panel) { panel_.attach(*this); }
  ~CountingJobPages() override { panel_.detach(*this); }

  void startRun() override { ++started; }
  void stopRun() override { ++stopped; }
  // Counted with stopRun, so `stopped` tells that the panel stopped the run at all, not which kind
  // of stop it asked for.
  void stopRunKeepingPlace() override { ++stopped; }
  void rewindRun() override {}
  void pauseRun() override {}
  void runTick(bool) override {}
  void engravingStep(bool) override {}
  // Keeps only the last value, so a test sees the state the panel left RUN's enabling in.
  void enableEngravingStart(bool enabled) override { engravingStartEnabled = enabled; }
  void stopEngraving() override {}
  void frameStep(bool) override {}
  void setPulsePower(double watts) override { pulsePower = watts; }
  void unitsChanged() override { ++unitRewrites; }

  // All counters start at zero; pulsePower -1 means the panel never passed a power.
  int started = 0, stopped = 0, unitRewrites = 0;
  bool engravingStartEnabled = true;
  double pulsePower = -1;

 private:
  ControlPanel& panel_;
};

class Panel : public ::testing::Test {
 protected:
  // The session is built with the running test's name, then started, and the start-up commands are
  // drained so each test's first `s.sent()` holds only its own commands.
  Panel() : s(::testing::UnitTest::GetInstance()->current_test_info()->name()) {
    s.startUp();
    s.sent();
  }
  // Reads the command log file back; each line loses a fixed 11-character prefix, and lines no
  // longer than that prefix are skipped.
  std::vector<std::string> logLines() {
    std::ifstream in(s.session->log.fileName());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      if (line.size() > 11) lines.push_back(line.substr(11));
    }
    return lines;
  }
  SimSession s;
};

TEST_F(Panel, EmergencyStopClickSendsTheStopTwiceAndDisarms) {
  LaserGate& laser = s.panel().laser();
  laser.setArmed(true);
  laser.buttonClicked();  // SB 2, manual state on
  ASSERT_TRUE(s.panel().beginJob(MachineJob::Engraving));
  s.sent();
  s.panel().eStopClicked(true);
  // The laser is switched off first (the four laser-off commands), then the stop goes out twice;
  // the job ends and the laser is disarmed.
  EXPECT_THAT(s.sent(), ElementsAre("CB 2", "CB 1", "CB 2", "OF ,,0", "ST;CAS;CST", "ST;CAS;CST"));
  EXPECT_FALSE(s.panel().model().armed);
  EXPECT_FALSE(s.panel().model().laser);
  EXPECT_FALSE(s.panel().jobs().busy());
  // The stop itself is never shown on the command line.
  EXPECT_EQ(s.panel().model().commandLine, "OF ,,0");
  // Releasing E Stop sends the stop once more.
  s.panel().eStopClicked(false);
  EXPECT_THAT(s.sent(), ElementsAre("ST;CAS;CST"));
}

// A repeated velocity sends nothing. Y runs at 10000 counts per inch, so 1.5 ip/s is 15000
// counts/s; the X speed of 30000 shows X at 20000 counts per inch in this session.
TEST_F(Panel, XYVelocitySendsOnlyOnAChange) {
  s.doc().motor.setCountsPerInch(kAxisY, 10000);
  s.panel().setXYVelocity(1.5);
  s.panel().setXYVelocity(1.5);
  EXPECT_THAT(s.sent(), ElementsAre("SP 30000,15000;VS30000,15000"));
  EXPECT_EQ(s.panel().model().xyVelocityLabel, "XY velocity: 1.500 ip/s");
  s.panel().setUnits(Units::Millimetres);
  // The velocity is given in inches per second whatever the units: 0.5 ip/s × 25.4 = 12.7 mm/s on
  // the label.
  s.panel().setXYVelocity(0.5);
  EXPECT_EQ(s.panel().model().xyVelocityLabel, "XY velocity: 12.700 mm/s");
}

TEST_F(Panel, UnitsSwitchConvertsEveryDisplayEachTime) {
  ControlPanel& v = s.panel();
  v.model().readouts[0].value = 2;
  v.setUnits(Units::Millimetres);
  // 2 inches × 25.4 = 50.8 mm; the Z threshold likewise becomes 0.0254.
  EXPECT_DOUBLE_EQ(v.model().readouts[0].value, 50.8);
  EXPECT_EQ(v.model().readouts[0].color, colors::kCyan);
  EXPECT_EQ(v.constraints().unitLabel, "mm");
  EXPECT_NEAR(v.constraints().zThreshold, 0.0254, 1e-12);
  // Callers switch only on a change: a second call multiplies again.
  v.setUnits(Units::Millimetres);
  EXPECT_DOUBLE_EQ(v.model().readouts[0].value, 50.8 * 25.4);
  v.setUnits(Units::Inches);
  EXPECT_EQ(v.model().readouts[0].color, colors::kGreen);
  EXPECT_EQ(v.constraints().unitLabel, "inches");
  CountingJobPages jobs(v);
  double before = v.model().readouts[0].value;
  v.setUnits(static_cast<Units>(7));  // a value of neither unit only refreshes the speed labels
  EXPECT_EQ(v.model().readouts[0].value, before);
  // The jobs are attached only before this last call, so the one count comes from the value of
  // neither unit: attached jobs are still told.
  EXPECT_EQ(jobs.unitRewrites, 1);
}

TEST_F(Panel, RunSwitchResetsProgressAndCounterAndStartsTheRun) {
  CountingJobPages jobs(s.panel());
  // The rejected command raises the rejected count, which Run then clears along with the progress
  // of 40.
  s.panel().sendCommand("ZZ");
  s.panel().model().progress = 40;
  s.panel().runSwitched(true);
  EXPECT_EQ(jobs.started, 1);
  EXPECT_EQ(s.panel().rejectedCount(), 0);
  EXPECT_EQ(s.panel().model().progress, 0);
  EXPECT_EQ(s.panel().model().messageLine, "");
  // While Run is on, the raster start is disabled both on the panel and for the attached jobs;
  // switching Run off enables them again.
  EXPECT_FALSE(s.panel().rasterStartEnabled());
  EXPECT_FALSE(jobs.engravingStartEnabled);
  s.panel().runSwitched(false);
  EXPECT_EQ(jobs.stopped, 1);
  EXPECT_TRUE(s.panel().rasterStartEnabled());
  EXPECT_TRUE(jobs.engravingStartEnabled);
}

TEST_F(Panel, RunIsRefusedWhileAnotherJobHasTheMachine) {
  CountingJobPages jobs(s.panel());
  // The alignment pattern holds the machine, so Run is refused and the switch falls back off; once
  // that job ends, Run takes the machine as the G-code run.
  ASSERT_TRUE(s.panel().beginJob(MachineJob::AlignmentPattern));
  s.panel().runSwitched(true);
  EXPECT_EQ(jobs.started, 0);
  EXPECT_FALSE(s.panel().model().run);
  EXPECT_EQ(s.panel().model().messageLine,
            "The machine is busy with the alignment pattern: stop it first");
  s.panel().endJob(MachineJob::AlignmentPattern);
  s.panel().runSwitched(true);
  EXPECT_EQ(jobs.started, 1);
  EXPECT_TRUE(s.panel().jobs().has(MachineJob::GcodeRun));
  s.panel().runSwitched(false);
  EXPECT_FALSE(s.panel().jobs().busy());
}

TEST_F(Panel, LaserGatingCommandsAndLogLines) {
  LaserGate& laser = s.panel().laser();
  s.session->log.setLogging(true);
  // Not armed: nothing reaches the controller, but the log and the panel still show the laser on.
  laser.setLaser(true);  // not armed: nothing sent, still logged and shown on
  EXPECT_TRUE(s.sent().empty());
  EXPECT_TRUE(s.panel().model().laser);
  laser.setLaser(false);  // switch on -> off: four commands
  EXPECT_THAT(s.sent(), ElementsAre("CB 2", "CB 1", "CB 2", "OF ,,0"));
  laser.setLaser(false);  // already off: only CB 2
  EXPECT_THAT(s.sent(), ElementsAre("CB 2"));
  // The log keeps the order: each marker line, then the commands sent for it.
  EXPECT_THAT(logLines(), ElementsAre("'+*+ laser on'", "'CB 2'", "'--- laser off'", "'CB 1'",
                                      "'CB 2'", "'OF ,,0'", "'CB 2'", "'--- laser off'"));

  laser.setArmed(true);
  // The holdoff is waited on the virtual clock and truncated: 250.9 ms advances it by 250.
  s.panel().constraints().laserHoldoffMs = 250.9;
  s.panel().model().powerKnob = 12.5;
  auto before = s.clockPtr->nowMs();
  laser.setLaser(true);
  EXPECT_EQ(s.clockPtr->nowMs() - before, 250);
  EXPECT_THAT(s.sent(), ElementsAre("XQ #LEN,1"));
  EXPECT_EQ(s.panel().model().powerLabel, "12.50 Watts");
  // The output really switches: #LEN holds output 2 while a sequence runs; the host clears it.
  laser.setLaser(false);
  EXPECT_FALSE(s.simulator->output(2));
}

TEST_F(Panel, LaserButtonTogglesFromItsOwnState) {
  LaserGate& laser = s.panel().laser();
  laser.buttonClicked();  // not armed: nothing
  EXPECT_TRUE(s.sent().empty());
  laser.setArmed(true);
  laser.setLaser(true);  // the program switched the laser on; manual state is still 0
  s.sent();
  // The button toggles the manual state, still off after the program's switch-on, so the first
  // click sends "SB 2" rather than switching off.
  laser.buttonClicked();
  EXPECT_THAT(s.sent(), ElementsAre("SB 2"));
  EXPECT_TRUE(s.simulator->output(2));
  laser.buttonClicked();
  EXPECT_THAT(s.sent(), ElementsAre("CB 2", "CB 1", "CB 2", "OF ,,0"));
  EXPECT_FALSE(s.simulator->output(2));
}

TEST_F(Panel, PowerKnobFollowsArming) {
  LaserGate& laser = s.panel().laser();
  CountingJobPages jobs(s.panel());
  laser.knobMoved(20);
  EXPECT_EQ(s.panel().model().powerLabel, "** Not Arm'ed **");
  // Unarmed, the knob shows the warning label and snaps back to zero on release; armed, its power
  // reaches the attached jobs.
  laser.knobReleased();
  EXPECT_EQ(s.panel().model().powerKnob, 0);
  laser.setArmed(true);
  laser.knobMoved(7.25);
  EXPECT_EQ(s.panel().model().powerLabel, "7.25 Watts");
  EXPECT_EQ(jobs.pulsePower, 7.25);
}

TEST_F(Panel, ServoFaultShowsTheAxisAndStopsOnceUntilEStopIsCleared) {
  ControlPanel& v = s.panel();
  v.constraints().generateEStop = true;
  v.laser().setArmed(true);
  // Axis 1 shows as Y. The fault starts 50 ms ahead, and three ticks pass it, latching E Stop,
  // disarming the laser and raising one notifier message.
  s.simulator->injectServoFault(1, s.clockPtr->now() + std::chrono::milliseconds(50));
  s.tick(3);
  EXPECT_TRUE(v.model().systemFaults);
  EXPECT_EQ(v.model().systemFaultsText, "Y Servo off");
  EXPECT_FALSE(v.model().armed);
  EXPECT_TRUE(v.jobs().eStopLatched());
  EXPECT_TRUE(v.model().eStop);  // the latch shows on the E Stop control
  ASSERT_EQ(s.notifier.messages.size(), 1u);
  EXPECT_EQ(s.notifier.messages[0], "E-Stop event generated from Galil DMC controller");
  // Five more ticks raise no second message: the fault stops the machine once while the latch
  // holds.
  s.tick(5);
  EXPECT_EQ(s.notifier.messages.size(), 1u);
  // Run no longer clears the latch: it is refused, with the reason.
  s.sent();
  v.runSwitched(true);
  EXPECT_FALSE(v.model().run);
  EXPECT_EQ(v.model().messageLine,
            "E Stop is latched: switch E Stop off before moving the machine or using the laser");
  EXPECT_THAT(s.sent(), ElementsAre());
  // Switching E Stop off clears it: the fault, still there, stops the machine once more.
  v.eStopClicked(false);
  EXPECT_FALSE(v.jobs().eStopLatched());
  s.tick();
  EXPECT_EQ(s.notifier.messages.size(), 2u);
  EXPECT_TRUE(v.jobs().eStopLatched());
}

TEST_F(Panel, LatchedEStopKeepsTheLaserDisarmedAndTheRunOff) {
  ControlPanel& v = s.panel();
  v.eStopClicked(true);
  s.sent();
  v.laser().setArmed(true);
  v.laser().buttonClicked();
  v.laser().setLaser(true);
  v.runSwitched(true);
  EXPECT_THAT(s.sent(), ElementsAre());
  EXPECT_FALSE(v.model().armed);
  EXPECT_FALSE(v.model().run);
  v.eStopClicked(false);
  EXPECT_EQ(v.model().messageLine, "E Stop released: the machine may move again");
  v.laser().setArmed(true);
  EXPECT_TRUE(v.model().armed);
}

TEST_F(Panel, ServoFaultWithoutTheOptionOnlyShowsIt) {
  // Without generateEStop the fault only shows as text, here axis 3 as A, and nothing is notified.
  s.simulator->injectServoFault(3, s.clockPtr->now());
  s.tick();
  EXPECT_EQ(s.panel().model().systemFaultsText, "A Servo off");
  EXPECT_TRUE(s.notifier.messages.empty());
}

TEST_F(Panel, LimitIndicatorsShowAndClearOnce) {
  ControlPanel& v = s.panel();
  s.tick();
  s.simulator->forceLimit(0, /*forward=*/true, true);
  s.tick();
  EXPECT_EQ(v.model().indicatorText[0], "F Lim");
  EXPECT_EQ(v.model().indicatorColor[0], colors::kRed);
  EXPECT_EQ(v.model().readouts[0].color, colors::kRed);
  s.simulator->forceLimit(0, /*forward=*/false, true);
  s.tick();
  // With both limits of X forced, the text is the forward limit's.
  EXPECT_EQ(v.model().indicatorText[0], "F Lim");  // both limits show the later text
  s.simulator->forceLimit(0, true, false);
  s.simulator->forceLimit(0, false, false);
  s.tick();
  EXPECT_EQ(v.model().indicatorText[0], "");
  EXPECT_EQ(v.model().readouts[0].color, colors::kGreen);
  // The readout colour is reset only on the tick the limit clears; a later tick leaves a changed
  // colour as it is.
  v.model().readouts[0].color = colors::kCyan;  // cleared once only: a later tick leaves it
  s.tick();
  EXPECT_EQ(v.model().readouts[0].color, colors::kCyan);
}

TEST_F(Panel, ReadoutsAndVelocitiesFollowAMove) {
  ControlPanel& v = s.panel();
  // 40000 counts at 20000 counts/s with X at 20000 counts per inch: about 1 ip/s while moving and
  // 2.0 inches once stopped.
  v.sendCommand("SP 20000;PR 40000;BGX");
  s.tick(3);
  EXPECT_TRUE(v.anyAxisMoving());
  EXPECT_EQ(v.motionReadouts().plusButton[0], colors::kGreen);
  EXPECT_NEAR(v.fromDisplay(v.motionReadouts().axisVelocity[0].value), 1.0, 0.05);
  s.tick(30);
  EXPECT_FALSE(v.anyAxisMoving());
  EXPECT_NEAR(v.model().readouts[0].value, 2.0, 1e-9);
  EXPECT_EQ(v.motionReadouts().plusButton[0], colors::kButtonFace);
  EXPECT_DOUBLE_EQ(v.motionReadouts().optionsX.value, 2.0);
  // Stopped axes read no speed, also after a stop cut the move short.
  EXPECT_EQ(v.motionReadouts().axisVelocity[0].value, 0);
  EXPECT_EQ(v.motionReadouts().xyVectorVelocity.value, 0);
  v.sendCommand("SP 20000;PR 40000;BGX");
  s.tick(3);
  ASSERT_GT(v.motionReadouts().axisVelocity[0].value, 0.5);
  // E Stop cuts the second move short; the speed readouts must still drop to zero.
  v.eStopClicked(true);
  s.tick(10);
  EXPECT_FALSE(v.anyAxisMoving());
  EXPECT_EQ(v.motionReadouts().axisVelocity[0].value, 0);
  EXPECT_EQ(v.motionReadouts().xyVectorVelocity.value, 0);
}

TEST_F(Panel, MotorConfigurationHandlers) {
  MotorPage& m = s.doc().motor;
  s.session->log.setLogging(true);
  m.setAcceleration(kAxisX, 750.7f);
  m.setDeceleration(kAxisW, 2048);
  // The controller refuses an acceleration below 1024; the panel diagnoses it as usual.
  EXPECT_THAT(s.sent(), ElementsAre("AC 750", "TC 1", "SC 1", "DC ,,,2048"));
  EXPECT_EQ(s.panel().model().messageLine,
            "The controller did not accept 'AC 750': Number out of range");
  m.setServoEnable(kAxisZ, false);
  EXPECT_TRUE(m.zSwitchesEnabled());
  m.setServoEnable(kAxisZ, true);
  EXPECT_FALSE(m.zSwitchesEnabled());
  EXPECT_THAT(s.sent(), ElementsAre("MO Z", "SH Z"));
  m.setPolarity(kAxisW, false);
  EXPECT_THAT(s.sent(), ElementsAre("MO W", "MTW=-1;CE ,,,2", "DPW=0;SH W"));
  m.setHomeForward(false);
  EXPECT_EQ(m.homeCaption(), "reverse direction");
  m.setHomeForward(true);
  EXPECT_EQ(m.homeCaption(), "forward direction");
  EXPECT_THAT(s.sent(), ElementsAre("CN ,-1", "CN ,1"));
  // The polarity commands are neither logged nor shown.
  for (const std::string& line : logLines()) EXPECT_EQ(line.find("MTW"), std::string::npos);
  std::vector<std::pair<int, int>> ranges;
  // The expected ranges match minus half the length and the length, each truncated toward zero: 7
  // gives -3 to 7, and 25.9 gives -12 to 25.
  m.onGraphAxis = [&](int axis, int lo, int hi) { ranges.push_back({lo, hi}); (void)axis; };
  m.setAxisLength(kAxisX, 7);
  m.setAxisLength(kAxisY, 25.9f);
  EXPECT_THAT(ranges, ElementsAre(std::make_pair(-3, 7), std::make_pair(-12, 25)));
}

TEST_F(Panel, AccelerationDuringStartUpSendsNothing) {
  // While the settings are not ready, a setting change sends nothing to the controller.
  s.doc().settingsReady = false;
  s.doc().motor.setAcceleration(kAxisY, 9000);
  EXPECT_TRUE(s.sent().empty());
}

TEST_F(Panel, SystemOutputsSwitchTheControllerUnlogged) {
  SystemIoPage system(s.doc().link, *s.clockPtr);
  s.session->log.setLogging(true);
  // System output 1 switches controller output 4, and neither command is written to the log.
  system.setOutput(1, true);
  EXPECT_TRUE(s.simulator->output(4));
  system.setOutput(1, false);
  EXPECT_THAT(s.sent(), ElementsAre("SB 4", "CB 4"));
  EXPECT_TRUE(logLines().empty());

  struct Case {
    double pwm;
    std::vector<bool> onAtTick;  // output 8 after ticks with counter 1..10
  };
  // pwm 0 never turns output 8 on, 10 turns it on at every tick, 3 only at the first two of ten.
  for (const Case& c : {Case{0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
                        Case{3, {1, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
                        Case{10, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}}}) {
    SystemIoPage page(s.doc().link, *s.clockPtr);
    page.pwm = c.pwm;
    for (int t = 0; t < 10; ++t) {
      page.tick();
      EXPECT_EQ(page.output8On(), c.onAtTick[t]) << c.pwm << " tick " << t + 1;
      EXPECT_EQ(s.simulator->output(8), c.onAtTick[t]);
    }
    // Each case leaves output 8 off with one tick at pwm 0, since every page drives the same
    // simulator output.
    page.pwm = 0;
    page.tick();
  }
}

}  // namespace
}  // namespace vorn
