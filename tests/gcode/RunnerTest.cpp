// Streaming and run control, checked on the exact command sequence the runner sends through a
// recording host (the controller's "LM?" answers scripted).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "RecordingHost.h"
#include "gcode/GcodeRunner.h"

namespace vorn::gcode {
namespace {

using testing::RecordingHost;
using Commands = std::vector<std::string>;

struct RunnerFixture : ::testing::Test {
  RecordingHost host;
  GcodeProgram program;
  std::unique_ptr<GcodeRunner> runner;

  RunnerFixture() {
    host.machineValues.countsPerInchX = 1000;
    host.machineValues.countsPerInchY = 1000;
    host.machineValues.countsPerInchZ = 1000;
    host.machineValues.countsPerInchW = 1000;
    host.machineValues.accelX = 800;
    host.machineValues.decelX = 600;
    host.inputs.countsPerInchX = 1000;
    host.inputs.countsPerInchW = 1000;
  }

  void load(const std::string& text) {
    program.loadText(text);
    runner = std::make_unique<GcodeRunner>(host, program);
  }
  // startRun and the Starting tick that sends the set-up.
  void start() {
    runner->startRun();
    runner->runTick(false);
  }
  Commands tick(bool moving) {
    const size_t from = host.commands.size();
    runner->runTick(moving);
    return host.since(from);
  }
  int count(const std::string& command) const {
    return int(std::count(host.commands.begin(), host.commands.end(), command));
  }
};

std::string xLines(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += "X1\n";
  return text;
}

// ---- budgets ----

struct BudgetCase {
  int space;
  bool sequenceRunning;
  bool moving;
  int lines;
};

class Budget : public RunnerFixture, public ::testing::WithParamInterface<BudgetCase> {};

TEST_P(Budget, LinesReadInOneTick) {
  const BudgetCase& c = GetParam();
  load(xLines(300));  // no motion mode: every line just advances
  start();
  runner->queue().sequenceRunning = c.sequenceRunning;
  host.segmentSpace = c.space;
  tick(c.moving);
  EXPECT_EQ(runner->working().linesProcessed, c.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Runner, Budget,
    ::testing::Values(BudgetCase{0, false, false, 30}, BudgetCase{199, false, false, 30},
                      BudgetCase{200, false, false, 60}, BudgetCase{511, false, false, 90},
                      // a running sequence needs 2 × budget free segments
                      BudgetCase{59, true, true, 0}, BudgetCase{60, true, true, 30}));

TEST_F(RunnerFixture, UnreadableSegmentSpaceCountsAsZero) {
  EXPECT_EQ(parseSegmentSpace("?"), 0);
  EXPECT_EQ(parseSegmentSpace(" 511\r\n:"), 511);
  EXPECT_EQ(parseSegmentSpace(""), 0);
}

// ---- motion ----

TEST_F(RunnerFixture, RapidLinesEachWaitForTheMachine) {
  load("G00 X1\nG00 X2\n");
  start();
  EXPECT_EQ(tick(false), (Commands{"LM?", "<speed set-up>", "PA 1000,0;BGXY"}));
  EXPECT_EQ(tick(true), (Commands{"LM?"}));
  EXPECT_EQ(tick(false), (Commands{"LM?", "<speed set-up>", "PA 2000,0;BGXY"}));
  EXPECT_EQ(runner->working().currentLine, 2);
}

struct RapidCase {
  bool inhibitZ;
  bool lathe;
  const char* command;
};

class RapidForms : public RunnerFixture, public ::testing::WithParamInterface<RapidCase> {};

TEST_P(RapidForms, AbsoluteMove) {
  host.constraintValues.inhibitZMotion = GetParam().inhibitZ;
  host.inputs.latheMode = GetParam().lathe;
  load("G00 X1 Y2 Z3\n");
  start();
  EXPECT_EQ(tick(false).back(), GetParam().command);
}

INSTANTIATE_TEST_SUITE_P(Runner, RapidForms,
                         ::testing::Values(RapidCase{true, false, "PA 1000,2000;BGXY"},
                                           RapidCase{true, true, "PA 1000,,,2000;BGXW"},
                                           RapidCase{false, false, "PA 1000,2000,3000;BGXYZ"},
                                           RapidCase{false, true, "PA 1000,,3000,2000;BGXZW"}));

TEST_F(RunnerFixture, FiftyOneFeedLinesBeginASequence) {
  std::string text = "G00 X0 Y0\n";
  for (int k = 1; k <= 51; ++k) text += "G01 X" + std::to_string(k * 0.125) + " Y0\n";
  load(text);
  start();
  tick(false);  // the rapid
  Commands expected{"LM?", "CAS;VM XY"};
  for (int k = 1; k <= 51; ++k) expected.push_back("VP " + std::to_string(k * 125) + ",0");
  expected.push_back("VE;BGS");
  EXPECT_EQ(tick(false), expected);  // then the end line M0 stops the run
  EXPECT_EQ(runner->page().state, RunState::Idle);
  EXPECT_EQ(tick(true), (Commands{"LM?"}));  // the tick after a batch only asks
  EXPECT_EQ(tick(false), (Commands{"LM?", "<laser off>"}));
  EXPECT_EQ(host.log.back().first, "motion stoped, segs: 511, laser  OFF");
}

TEST_F(RunnerFixture, SegmentsWhileASequenceRunsGoOutInTens) {
  std::string text = "G01 X0\n";
  for (int k = 1; k <= 80; ++k) text += "X" + std::to_string(k * 0.125) + "\n";
  load(text);
  start();
  host.segmentSpace = 511;
  Commands first = tick(false);  // 81 lines: 51 begin the sequence, the next 30 follow
  ASSERT_GE(first.size(), 55u);
  auto ve = std::find(first.begin(), first.end(), "VE;BGS");
  ASSERT_NE(ve, first.end());
  EXPECT_EQ(std::count_if(first.begin(), ve, [](auto& s) { return s.rfind("VP", 0) == 0; }), 51);
  // 81 feed lines in all: after the batch of 51, three batches of 10 went out and none is left.
  EXPECT_EQ(std::count_if(ve, first.end(), [](auto& s) { return s.rfind("VP", 0) == 0; }), 30);
  EXPECT_TRUE(runner->queue().isEmpty());
}

TEST_F(RunnerFixture, VectorSegmentsUseTheYScaleForBothAxes) {
  host.machineValues.countsPerInchX = 1000;
  host.machineValues.countsPerInchY = 2000;
  load("G00 X0 Y0\nG01 X1 Y0\n");
  start();
  tick(false);
  const Commands c = tick(false);
  EXPECT_NE(std::find(c.begin(), c.end(), "VP 2000,0"), c.end());
}

TEST_F(RunnerFixture, SequenceOriginIsTheReadoutAtItsStart) {
  host.positions = {0.5f, 0.25f, 0};
  load("G01 X1 Y1\n");
  start();
  const Commands c = tick(false);
  EXPECT_NE(std::find(c.begin(), c.end(), "VP 500,750"), c.end());
  EXPECT_EQ(host.log[1].first, "   0  1  x:  0.500  y:  0.250  a:  0.000\n");
  EXPECT_EQ(host.log[1].second, "new move");
}

TEST_F(RunnerFixture, LatheFeedUsesWAndTheTSystem) {
  host.inputs.latheMode = true;
  host.machineValues.countsPerInchW = 500;
  load("G01 X1 Y2\n");
  start();
  EXPECT_EQ(tick(false), (Commands{"LM?", "CAT;VMXW", "VP 500,1000", "VE;BGT"}));
}

TEST_F(RunnerFixture, ArcsAreQueuedAndOpenANewSequenceAfter) {
  load("G00 X1 Y0\nG03 X0 Y1 I-1 J0\nG01 X0 Y2\n");
  start();
  tick(false);
  // The new sequence's origin is the readout when it opens (still 0,0 here: nothing moved).
  EXPECT_EQ(tick(false), (Commands{"LM?", "CAS;VM XY", "CR 1000,0,90", "VP 0,2000", "VE;BGS"}));
}

TEST_F(RunnerFixture, ArcModeLinesWithoutAnArcQueueNothing) {
  load("G00 X1 Y0\nG02 X0 Y-1 I-1 J0\nF10\nG01 X0 Y-2\n");
  start();
  tick(false);
  EXPECT_EQ(tick(false), (Commands{"LM?", "CAS;VM XY", "CR 1000,0,-90", "VP 0,-2000", "VE;BGS"}));
}

TEST_F(RunnerFixture, M00StopsMidProgramAndKeepsItsLine) {
  load("G00 X0\nG01 X1\nG01 X2\nM00\nG01 X3\n");
  start();
  tick(false);
  EXPECT_EQ(tick(false), (Commands{"LM?", "CAS;VM XY", "VP 1000,0", "VP 2000,0", "VE;BGS"}));
  EXPECT_EQ(runner->page().state, RunState::Idle);
  EXPECT_FALSE(host.runSwitch);
  EXPECT_FALSE(runner->page().runButtonOn);
  EXPECT_EQ(runner->working().currentLine, 3);
  EXPECT_EQ(tick(false), (Commands{"LM?"}));
  tick(false);
  EXPECT_EQ(runner->working().modal.mCode, MCode::None);
  EXPECT_TRUE(runner->page().rewindEnabled);
}

TEST_F(RunnerFixture, PlungeThenCut) {
  host.constraintValues.inhibitZMotion = false;
  load("G00 X0 Y0\nG01 X1 Z-0.125\n");
  start();
  EXPECT_EQ(tick(false).back(), "PA 0,0,0;BGXYZ");
  EXPECT_EQ(tick(false), (Commands{"LM?", "PA ,,-125;BGZ"}));
  EXPECT_DOUBLE_EQ(host.gcodeZ, -0.125);
  EXPECT_EQ(tick(true), (Commands{"LM?"}));
  // Z has arrived: the same line now cuts in X.
  EXPECT_EQ(tick(false), (Commands{"LM?", "CAS;VM XY", "VP 1000,0", "VE;BGS"}));
}

TEST_F(RunnerFixture, ZChangeEndsARunningSequence) {
  host.constraintValues.inhibitZMotion = false;
  load("G01 X0 Y0\nX1\nZ-0.5\nX2\n");
  start();
  runner->queue().sequenceRunning = 1;  // a sequence already moving
  host.segmentSpace = 511;
  const Commands c = tick(true);
  EXPECT_EQ(c, (Commands{"LM?", "CAS;VM XY", "VP 0,0", "VP 1000,0", "VE"}));
  EXPECT_EQ(runner->working().currentLine, 2);
}

// ---- laser gating ----

struct GateCase {
  const char* name;
  bool armed;
  double leadMs;
  double holdoffMs;
  const char* program;
  Commands batchTail;  // commands after the VP segments
  int64_t waitedMs;
};

class Gate : public RunnerFixture, public ::testing::WithParamInterface<GateCase> {};

TEST_P(Gate, SequenceStart) {
  const GateCase& c = GetParam();
  host.armedSwitch = c.armed;
  host.constraintValues.laserHoldoffMs = c.holdoffMs;
  load(c.program);
  runner->setLaserTurnOnMs(c.leadMs);
  start();
  const int64_t before = host.virtualClock.nowMs();
  Commands sent = tick(false);
  auto firstTail = std::find_if(sent.begin(), sent.end(), [](auto& s) {
    return s.rfind("VP", 0) != 0 && s != "LM?" && s[0] != 'C';
  });
  EXPECT_EQ(Commands(firstTail, sent.end()), c.batchTail);
  EXPECT_EQ(host.virtualClock.nowMs() - before, c.waitedMs);
  // When the axes stop the laser goes off, armed or not.
  tick(false);
  EXPECT_EQ(tick(false), (Commands{"LM?", "<laser off>"}));
}

INSTANTIATE_TEST_SUITE_P(
    Runner, Gate,
    ::testing::Values(
        GateCase{"disarmed", false, 12, 5, "G01 X1\n", {"VE;BGS"}, 0},
        GateCase{
            "armed", true, 12, 5, "G01 X1\n", {"SB2", "VE;BGS", "<show laser>", "XQ #LEN,1"}, 17},
        GateCase{
            "armed_no_lead", true, 0, 5, "G01 X1\n", {"VE;BGS", "<show laser>", "XQ #LEN,1"}, 5},
        // Z not below the 0.001 in threshold: the laser stays off for this sequence.
        GateCase{"armed_head_up", true, 12, 5, "G01 Z0.5\nX1\n", {"VE;BGS"}, 0},
        GateCase{"armed_head_down",
                 true,
                 0,
                 0,
                 "G01 Z-0.1\nX1\n",
                 {"VE;BGS", "<show laser>", "XQ #LEN,1"},
                 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RunnerFixture, M05WithItsBoxEndsTheLaserForLaterSequences) {
  host.armedSwitch = true;
  host.constraintValues.useM05ForOff = true;
  load("G01 X1\nM05\nX2\nM04\nX3\n");
  start();
  EXPECT_EQ(tick(false),
            (Commands{"LM?", "CAS;VM XY", "VP 1000,0", "VE;BGS", "<show laser>", "XQ #LEN,1"}));
  tick(true);
  tick(false);  // stopped: laser off; the M05 line is read again and takes effect
  EXPECT_EQ(count("XQ #LEN,1"), 1);
  // X2 runs without the laser; M04 brings it back for X3.
  EXPECT_EQ(tick(true), (Commands{"LM?"}));
  tick(false);
  tick(true);
  tick(false);
  EXPECT_EQ(count("XQ #LEN,1"), 2);
  EXPECT_EQ(count("VE;BGS"), 3);
}

TEST_F(RunnerFixture, M05WithoutItsBoxChangesNothing) {
  host.armedSwitch = true;
  load("G01 X1\nM05\nX2\n");
  start();
  // The M05 line is a feed line like any other (it repeats X1).
  EXPECT_EQ(tick(false), (Commands{"LM?", "CAS;VM XY", "VP 1000,0", "VP 1000,0", "VP 2000,0",
                                   "VE;BGS", "<show laser>", "XQ #LEN,1"}));
}

// ---- run control ----

TEST_F(RunnerFixture, SetUpCommands) {
  host.machineValues.countsPerInchY = 1000;
  host.machineValues.countsPerInchW = 500;
  load("");
  runner->startRun();
  EXPECT_EQ(tick(false), (Commands{"LM?", "CAS;VM X,Y;ES1000,1000;VA 800;VD 600"}));
  runner->stopRun();
  host.inputs.latheMode = true;
  runner->startRun();
  EXPECT_EQ(tick(false), (Commands{"LM?", "CAT;VM XW;ES1000,500;VA 800;VD 600"}));
  EXPECT_EQ(runner->page().state, RunState::Running);
  EXPECT_EQ(runner->working().modal.motionMode, MotionMode::ProgramMark);
}

TEST_F(RunnerFixture, StateChanges) {
  load("X1\n");
  auto state = [&] { return runner->page().state; };
  runner->pauseRun();
  EXPECT_EQ(state(), RunState::Idle);
  runner->startRun();
  EXPECT_EQ(state(), RunState::Starting);
  EXPECT_TRUE(runner->page().runButtonOn);
  runner->runTick(false);
  EXPECT_EQ(state(), RunState::Running);
  runner->startRun();
  runner->rewindRun();
  EXPECT_EQ(state(), RunState::Running);
  runner->pauseRun();
  EXPECT_EQ(state(), RunState::Paused);
  runner->startRun();
  runner->runTick(false);
  EXPECT_EQ(state(), RunState::Paused);
  runner->stopRun();
  EXPECT_EQ(state(), RunState::Idle);
  EXPECT_FALSE(host.runSwitch);
  runner->rewindRun();
  EXPECT_EQ(state(), RunState::Rewinding);
  runner->runTick(false);
  EXPECT_EQ(state(), RunState::Idle);
  EXPECT_EQ(runner->page().selectedLine, 0);
}

TEST_F(RunnerFixture, EndOfTheListGoesIdleAtOneHundredPercent) {
  load("G01 X1\nX2\n");
  start();
  tick(false);
  EXPECT_EQ(runner->page().state, RunState::Idle);
  ASSERT_EQ(host.progress.size(), 3u);
  EXPECT_EQ(host.progress[0].second, " 33% processed");
  EXPECT_EQ(host.progress[2].second, "100% processed");
  EXPECT_EQ(runner->page().selectedLine, 1);
}

TEST_F(RunnerFixture, RunTimeShowsHoursMinutesSeconds) {
  load("G00 X1\n");
  start();
  host.virtualClock.advance(std::chrono::seconds(3725));
  tick(true);
  EXPECT_EQ(host.runTime, " 01:02:05");
  EXPECT_EQ(formatRunTime(90000), " 25:00:00");
}

TEST_F(RunnerFixture, Captions) {
  host.machineValues.feedNominalZ = 0.5f;
  load("");
  runner->setZFeedPercent(50);
  EXPECT_EQ(runner->page().zFeedCaption, "Z-axis 'G1' feed rate: 0.250 ip/s");
  host.metric = 1;
  runner->refreshFeedCaptions();
  EXPECT_EQ(runner->page().zFeedCaption, "Z-axis 'G1' feed rate: 6.350 mm/s");
  EXPECT_EQ(runner->page().aFeedCaption, "A-axis 'G1' feed rate: 12.700 mm/s");
  runner->setLaserTurnOnMs(12.7);
  EXPECT_EQ(runner->page().laserTurnOnCaption, "laser will turn on   12 ms befor motion starts");
}

TEST_F(RunnerFixture, FeedPassesTheVelocitySlideOnWhenAllowed) {
  host.inputs.gcodeCanModifyXYVelocity = true;
  load("G01 F2 X1\n");
  start();
  const Commands c = tick(false);
  EXPECT_EQ(c[1], "<xy velocity 2.000000>");
}

}  // namespace
}  // namespace vorn::gcode
