// What the operator is told, on the simulated machine: a refused home leaves nothing pending for
// the next move, a controller's refusal is said in words (its code kept in the command log), E
// Stop and the end of a job are announced, and loading a program during a job asks first.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

#include "app/LaserGate.h"
#include "app/StatusMonitor.h"
#include "controller/CommandLog.h"
#include "sim/SimController.h"
#include "support/ScratchDir.h"
#include "workbench/HeadlessRun.h"

namespace vorn {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Reads the whole file through its stream buffer, so the command log is checked as one string
// however many lines it has.
std::string readText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The same fixture program is loaded by every test that needs a G-code run, so run length and
// progress come from one known file.
const std::string kProgram =
    std::string(VORN_SOURCE_DIR) + "/tests/fixtures/gcode/square-and-circle.gcode";

class MachineMessages : public ::testing::Test {
 protected:
  // Each test gets its own scratch settings and a started headless run, and nothing is sent until
  // the simulated controller has answered as ready.
  void SetUp() override {
    options.paths = scratch.machinePaths();
    run = std::make_unique<HeadlessRun>(options);
    ASSERT_TRUE(run->start()) << run->error();
    ASSERT_TRUE(run->controllerReady());
  }
  Workbench& bench() { return run->workbench(); }
  ControlPanel& panel() { return run->workbench().panel(); }
  // Runs the headless loop with a condition met at once, then ticks once more so the panel's model
  // shows what the simulator last reported before anything reads it.
  void settle() {
    ASSERT_TRUE(run->runUntil([] { return true; }, 2000));
    run->tick();
  }
  // The panel's displayed value is read, not the simulator's, so the tests check what the operator
  // would see.
  double readout(int axis) { return panel().model().readouts[axis].value; }
  size_t sentSoFar() { return run->simulator()->transcript().size(); }
  // Copies only the commands sent after a mark taken from sentSoFar, so a test sees only what one
  // control sent; an empty result means nothing reached the controller.
  std::vector<std::string> sentSince(size_t mark) {
    const auto& all = run->simulator()->transcript();
    return {all.begin() + static_cast<long>(mark), all.end()};
  }
  // X driven onto its reverse limit, 1 in below the zero.
  void xOnReverseLimit() {
    // A relative move long enough to run X onto its reverse limit; the assertions confirm that the
    // switch is reported and that X stopped more than 0.9 in below zero.
    panel().sendCommand("PR -40000;BGX");
    settle();
    ASSERT_EQ(panel().status().limit[kAxisX], -1);
    ASSERT_LT(readout(kAxisX), -0.9);
  }

  test::ScratchDir scratch{"vorn-messages"};
  HeadlessOptions options;
  std::unique_ptr<HeadlessRun> run;
};

TEST_F(MachineMessages, ARefusedHomeLeavesNothingPendingForTheNextJog) {
  xOnReverseLimit();
  const size_t mark = sentSoFar();
  // With X on its limit, Machine Home is refused before any command goes out, not even a status
  // query.
  bench().motion()->jog.setMachineHome(true);
  EXPECT_EQ(sentSince(mark), std::vector<std::string>{});
  EXPECT_EQ(panel().model().messageLine, "X is on its reverse limit: jog it off before homing");

  // The panel's Home, then a 1 in jog: X goes 1 in from home and no farther.
  panel().homeClicked();
  settle();
  EXPECT_NEAR(readout(kAxisX), 0, 0.001);
  // The jog distance is set to 1 in, so any leftover home move would show as X travelling past 1.
  bench().motion()->jog.model.distance.value = 1;
  bench().motion()->jog.jogPlus(kAxisX);
  settle();
  EXPECT_NEAR(readout(kAxisX), 1, 0.001);
  // A limit of 0 shows that X came off the reverse switch and did not run into the forward one.
  EXPECT_EQ(panel().status().limit[kAxisX], 0);
}

// Machine Home that the controller would refuse for another reason than a limit switch sends
// no find-edge: the next jog of either axis moves it by the jog's distance and no more.
TEST_F(MachineMessages, AMachineHomeThatWouldBeRefusedLeavesNothingPendingForTheNextJog) {
  struct Case {
    const char* name;
    std::function<void()> before;
    const char* said;
    std::function<void()> after;
  };
  // Each case sets up a state that makes the controller refuse a home, then undoes it with after
  // so that the later jogs can move.
  const Case cases[] = {
      {"X moving", [&] { panel().sendCommand("PR 200000;BGX"); },
       "X is moving: Machine Home once it stands still", [&] { panel().sendCommand("STX"); }},
      {"Y's motor off", [&] { panel().doc().motor.setServoEnable(kAxisY, false); },
       "Y's motor is off: switch it on before homing",
       [&] { panel().doc().motor.setServoEnable(kAxisY, true); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.before();
    run->tick();
    const size_t mark = sentSoFar();
    // Toggling from the current setting makes this a change whatever an earlier case left behind.
    bench().motion()->jog.setMachineHome(!bench().motion()->jog.model.machineHome);
    const std::vector<std::string> sent = sentSince(mark);
    // Only the status query goes out; the refusal is decided from its answer, with no home or
    // find-edge command.
    EXPECT_EQ(sent, std::vector<std::string>{"MG _BGX,_BGY,_MOX,_MOY"});
    EXPECT_EQ(panel().model().messageLine, c.said);
    c.after();
    settle();

    bench().motion()->jog.model.distance.value = 1;
    for (int axis : {kAxisX, kAxisY}) {
      const double from = readout(axis);
      const size_t jogged = sentSoFar();
      bench().motion()->jog.jogPlus(axis);
      settle();
      EXPECT_NEAR(readout(axis), from + 1, 0.001) << "axis " << axis;
      for (const std::string& command : sentSince(jogged)) {
        // No command sent for either jog may contain FE, which would show a find-edge left pending
        // by the refused home.
        EXPECT_EQ(command.find("FE"), std::string::npos) << command;
      }
    }
    EXPECT_EQ(run->simulator()->stopCode(kAxisX), 1);
    EXPECT_EQ(run->simulator()->stopCode(kAxisY), 1);
  }
}

TEST_F(MachineMessages, AControllerRefusalIsSaidInWordsWithItsCodeInTheLog) {
  panel().log().setLogging(true);
  xOnReverseLimit();
  panel().sendCommand("PR -2000;BGX");
  EXPECT_EQ(panel().model().messageLine,
            "X is on its reverse limit: move it forward, off the switch, first");
  panel().sendCommand("QQ");
  EXPECT_THAT(panel().model().messageLine,
              StartsWith("The controller did not accept 'QQ': Unrecognized command"));
  const std::string log = readText(panel().log().fileName());
  // The log numbers the refusals in order and keeps the controller's TC code and text beside the
  // command.
  EXPECT_THAT(
      log, HasSubstr("'PR -2000;BGX'    --->  1: TC: 22 Begin not possible due to Limit Switch"));
  EXPECT_THAT(log, HasSubstr("'QQ'    --->  2: TC: 1 Unrecognized command"));
}

TEST_F(MachineMessages, EStopPressAndReleaseAreAnnouncedAndReplaceTheRefusal) {
  ASSERT_TRUE(bench().gcodePage().openProgram(kProgram));
  panel().runSwitched(true);
  // Five ticks let the run take the machine before E Stop is pressed, so the press ends a live
  // run.
  for (int i = 0; i < 5; ++i) run->tick();
  panel().eStopClicked(true);
  EXPECT_EQ(panel().model().messageLine,
            "E Stop pressed: axes stopped, laser off, the G-code run ended. Switch E Stop off to "
            "move the machine again");
  // A jog while E Stop is latched is refused, and its reason replaces the press announcement.
  bench().motion()->jog.jogPlus(kAxisX);
  EXPECT_THAT(panel().model().messageLine, StartsWith("E Stop is latched"));
  panel().eStopClicked(false);
  EXPECT_EQ(panel().model().messageLine, "E Stop released: the machine may move again");
}

TEST_F(MachineMessages, AJobThatEndsSaysHowLongItTook) {
  ASSERT_TRUE(bench().gcodePage().openProgram(kProgram));
  panel().setXYVelocity(1.0);
  panel().runSwitched(true);
  // The start time is taken after this tick, so the time counted matches the time the run held the
  // machine.
  run->tick();  // the tick that sees the run take the machine
  const int64_t began = run->clock().nowMs();
  ASSERT_TRUE(panel().jobs().has(MachineJob::GcodeRun)) << panel().model().messageLine;
  ASSERT_TRUE(run->runUntil([this] { return !panel().jobs().busy(); }, 20000));
  // Integer division truncates: 65432 ms gives 65 s, and "0:01:05" parses to 65, within the
  // allowed 1 s.
  const int64_t seconds = (run->clock().nowMs() - began) / 1000;
  std::smatch said;
  const std::string line = panel().model().messageLine;
  ASSERT_TRUE(
      std::regex_match(line, said, std::regex("The G-code run ended after 0:(\\d\\d):(\\d\\d)")))
      << "'" << line << "'";
  const int64_t shown = std::stoi(said[1]) * 60 + std::stoi(said[2]);
  EXPECT_GT(seconds, 5);  // a real cut, not an instant refusal
  EXPECT_LE(std::abs(shown - seconds), 1);
}

TEST_F(MachineMessages, LoadingDuringARunAsksAndStopsTheRunOnlyWhenTheOperatorGoesOn) {
  ASSERT_TRUE(bench().gcodePage().openProgram(kProgram));
  panel().runSwitched(true);
  // Twenty ticks give the run time to report some progress, so a later reset to 0 can be seen.
  for (int i = 0; i < 20; ++i) run->tick();
  ASSERT_TRUE(panel().jobs().has(MachineJob::GcodeRun));
  ASSERT_GT(panel().model().progress, 0);
  std::vector<std::string> asked;
  bool goOn = false;
  // The callback records each question and answers with goOn, so one program load can be declined
  // and the next accepted.
  panel().setLoadQuestion([&](const std::string& question) {
    asked.push_back(question);
    return goOn;
  });
  size_t mark = sentSoFar();
  EXPECT_FALSE(bench().gcodePage().openProgram(kProgram));
  EXPECT_EQ(asked,
            std::vector<std::string>{"Loading the program stops the G-code run. Load it anyway?"});
  EXPECT_EQ(panel().model().messageLine, "Nothing loaded: the G-code run goes on");
  EXPECT_TRUE(panel().jobs().has(MachineJob::GcodeRun));
  EXPECT_EQ(sentSince(mark), std::vector<std::string>{});

  goOn = true;
  mark = sentSoFar();
  EXPECT_TRUE(bench().gcodePage().openProgram(kProgram));
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_FALSE(panel().jobs().busy());
  EXPECT_THAT(sentSince(mark), ::testing::Contains("ST"));
  EXPECT_EQ(panel().model().messageLine, "The G-code run was stopped to load the program");
  EXPECT_EQ(panel().model().progress, 0);
  // The callback captures local variables by reference, so it is removed before they go out of
  // scope.
  panel().setLoadQuestion(nullptr);
}

}  // namespace
}  // namespace vorn
