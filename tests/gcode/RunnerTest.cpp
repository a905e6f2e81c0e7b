// Streaming and run control, checked on the exact command sequence the runner sends through a
// recording host (the controller's "LM?" answers scripted).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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
  // Every line queues a segment; lines that send nothing are not held to the budget.
  std::string feeds;
  for (int k = 1; k <= 400; ++k) feeds += "G01 X" + std::to_string(k * 0.001) + "\n";
  load(feeds);
  start();
  if (c.sequenceRunning) {
    // The sequence opens on a still machine and begins once a batch is queued; the tick after
    // the batch does nothing; then it runs.
    host.segmentSpace = 0;
    tick(false);
    host.segmentSpace = kSequenceBufferSegments;
    tick(false);
    tick(true);
    ASSERT_TRUE(runner->stream().running());
  }
  const int before = runner->working().linesProcessed;
  host.segmentSpace = c.space;
  tick(c.moving);
  EXPECT_EQ(runner->working().linesProcessed - before, c.lines);
}

TEST_F(RunnerFixture, LinesThatSendNothingCostNoTicks) {
  // 300 lines without motion are read in one tick, and the cut after them and the program's
  // end with them.
  load("G01\n" + xLines(300) + "G01 X2\n");
  start();
  host.segmentSpace = 0;  // the smallest budget: 30 lines
  tick(false);
  EXPECT_EQ(runner->working().linesProcessed, 303);  // and the list's end line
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

std::string feedProgram(int lines, double step = 0.125) {
  std::string text = "G00 X0 Y0\n";
  for (int k = 1; k <= lines; ++k) text += "G01 X" + std::to_string(k * step) + " Y0\n";
  return text;
}

int countPrefix(const Commands& c, const std::string& prefix) {
  return int(std::count_if(c.begin(), c.end(), [&](auto& s) { return s.rfind(prefix, 0) == 0; }));
}

TEST_F(RunnerFixture, AWholeSequenceInTheQueueBeginsAndEndsAtOnce) {
  load(feedProgram(20));
  start();
  tick(false);  // the rapid
  Commands expected{"LM?", "CAS;VM XY", "VS 1000"};
  for (int k = 1; k <= 20; ++k) expected.push_back("VP " + std::to_string(k * 125) + ",0");
  expected.push_back("VE;BGS");
  EXPECT_EQ(tick(false), expected);  // then the end line M0 ends the program
  EXPECT_EQ(runner->page().state, RunState::Finishing);
  EXPECT_EQ(tick(true), (Commands{"LM?"}));  // the tick after a batch only asks
  EXPECT_EQ(tick(true), (Commands{"LM?"}));  // still cutting: the run is not over
  EXPECT_EQ(runner->page().state, RunState::Finishing);
  EXPECT_EQ(tick(false), (Commands{"LM?", "<laser off>"}));
  EXPECT_EQ(runner->page().state, RunState::Idle);
  EXPECT_EQ(host.log.back().first, "motion stoped, segs: 511, laser  OFF");
  EXPECT_FALSE(host.runSwitch);
}

// Feed runs longer than a batch: begun once with "BGS", fed in tens, closed with one "VE" -
// never begun a second time, whatever follows.
class LongRuns : public RunnerFixture, public ::testing::WithParamInterface<int> {};

TEST_P(LongRuns, BegunOnceAndClosedWithVE) {
  std::string text = feedProgram(GetParam(), 0.05) + "G00 X0 Y0\n";
  load(text);
  start();
  Commands all;
  for (int k = 0; k < 40 && runner->page().state != RunState::Idle; ++k) {
    Commands c = tick(k % 3 == 1);  // the machine moves on some ticks
    all.insert(all.end(), c.begin(), c.end());
  }
  EXPECT_EQ(runner->page().state, RunState::Idle);
  EXPECT_EQ(countPrefix(all, "VP "), GetParam());
  const int begins = int(std::count(all.begin(), all.end(), "BGS")) +
                     int(std::count(all.begin(), all.end(), "VE;BGS"));
  EXPECT_EQ(begins, 1);
  if (GetParam() > 50) {
    EXPECT_EQ(std::count(all.begin(), all.end(), "VE"), 1);
    auto ve = std::find(all.begin(), all.end(), "VE");
    EXPECT_EQ(countPrefix(Commands(ve, all.end()), "VP "), 0);  // nothing after the close
    EXPECT_EQ(countPrefix(Commands(ve, all.end()), "PA "), 1);  // the rapid, after it
  }
}

INSTANTIATE_TEST_SUITE_P(Runner, LongRuns, ::testing::Values(20, 50, 51, 52, 101, 300));

TEST_F(RunnerFixture, SegmentsWhileASequenceRunsGoOutInTens) {
  std::string text = "G01 X0\n";
  for (int k = 1; k <= 80; ++k) text += "X" + std::to_string(k * 0.125) + "\n";
  load(text);
  start();
  Commands first = tick(false);  // 81 lines: 51 begin the sequence, the rest follow in tens
  auto bg = std::find(first.begin(), first.end(), "BGS");
  ASSERT_NE(bg, first.end());
  EXPECT_EQ(countPrefix(Commands(first.begin(), bg), "VP"), 51);
  EXPECT_EQ(countPrefix(Commands(bg, first.end()), "VP"), 29);
  EXPECT_EQ(first.back(), "VE");  // the end line closes the running sequence
  EXPECT_TRUE(runner->stream().queueEmpty());
}

struct ScaleCase {
  float countsPerInchX, countsPerInchY;
  const char* segment;
};

class VectorScale : public RunnerFixture, public ::testing::WithParamInterface<ScaleCase> {};

// "ES" matches the finer axis to the coarser one, so segment numbers count the coarser axis's
// steps on both axes: one inch of X is the coarser counts per inch either way round.
TEST_P(VectorScale, SegmentUnits) {
  host.machineValues.countsPerInchX = GetParam().countsPerInchX;
  host.machineValues.countsPerInchY = GetParam().countsPerInchY;
  load("G00 X0 Y0\nG01 X1 Y0.5\n");
  start();
  tick(false);
  const Commands c = tick(false);
  EXPECT_NE(std::find(c.begin(), c.end(), GetParam().segment), c.end());
}

INSTANTIATE_TEST_SUITE_P(Runner, VectorScale,
                         ::testing::Values(ScaleCase{1000, 2000, "VP 1000,500"},
                                           ScaleCase{2000, 1000, "VP 1000,500"},
                                           ScaleCase{1000, 1000, "VP 1000,500"}));

TEST_F(RunnerFixture, SequenceOriginIsWhereTheStillMachineStands) {
  host.positions = {0.5f, 0.25f, 0};
  load("G01 X1 Y1\n");
  start();
  const Commands c = tick(false);
  EXPECT_NE(std::find(c.begin(), c.end(), "VP 500,750"), c.end());
  EXPECT_EQ(host.log[1].first, "   0  1  x:  0.500  y:  0.250  a:  0.000\n");
  EXPECT_EQ(host.log[1].second, "new move");
}

TEST_F(RunnerFixture, ASequenceNeverOpensWhileTheMachineMoves) {
  load("G01 X1 Y1\n");
  start();
  EXPECT_EQ(tick(true), (Commands{"LM?"}));  // a jog still running: wait
  EXPECT_EQ(runner->working().currentLine, 0);
  EXPECT_EQ(countPrefix(tick(false), "VP"), 1);
}

TEST_F(RunnerFixture, LatheFeedUsesWAndTheTSystem) {
  host.inputs.latheMode = true;
  host.machineValues.countsPerInchW = 500;
  load("G01 X1 Y2\n");
  start();
  EXPECT_EQ(tick(false), (Commands{"LM?", "CAT;VMXW", "VS 500", "VP 500,1000", "VE;BGT"}));
}

TEST_F(RunnerFixture, ArcsAndLinesShareOneSequence) {
  host.positions = {1, 0, 0};  // where the rapid left the machine
  load("G00 X1 Y0\nG03 X0 Y1 I-1 J0\nG01 X0 Y2\nG02 X1 Y3 I1 J0\n");
  start();
  tick(false);
  // Every segment is placed from the frame's origin (1, 0): the line after the arc goes to
  // (0, 2), not to a point measured from where the arc happened to be when it was read.
  EXPECT_EQ(tick(false), (Commands{"LM?", "CAS;VM XY", "VS 1000", "CR 1000,0,90", "VP -1000,2000",
                                   "CR 1000,180,-90", "VE;BGS"}));
}

TEST_F(RunnerFixture, ArcAnglesKeepTheControllersResolution) {
  host.positions = {1, 0, 0};
  const double a = 10.3 * M_PI / 180;
  load("G00 X1 Y0\nG03 X" + std::to_string(std::cos(a)) + " Y" + std::to_string(std::sin(a)) +
       " I-1 J0\n");
  start();
  tick(false);
  const Commands c = tick(false);
  EXPECT_EQ(c[3], "CR 1000,0,10.3008");  // 10.3 rounded to 1/256 degree
}

TEST_F(RunnerFixture, ArcModeLinesWithoutAnArcQueueNothing) {
  host.positions = {1, 0, 0};
  load("G00 X1 Y0\nG02 X0 Y-1 I-1 J0\nF10\nG01 X0 Y-2\n");
  start();
  tick(false);
  EXPECT_EQ(tick(false), (Commands{"LM?", "CAS;VM XY", "VS 1000", "CR 1000,0,-90",
                                   "VP -1000,-2000", "VE;BGS"}));
}

TEST_F(RunnerFixture, ProgramStopFinishesTheMotionAndRunGoesOnAfterIt) {
  load("G00 X0\nG01 X1\nG01 X2\nM00\nG01 X3\n");
  start();
  tick(false);
  EXPECT_EQ(tick(false),
            (Commands{"LM?", "CAS;VM XY", "VS 1000", "VP 1000,0", "VP 2000,0", "VE;BGS"}));
  EXPECT_EQ(runner->page().state, RunState::Pausing);
  EXPECT_FALSE(host.runSwitch);
  EXPECT_EQ(tick(true), (Commands{"LM?"}));
  EXPECT_EQ(tick(true), (Commands{"LM?"}));
  EXPECT_EQ(tick(false), (Commands{"LM?", "<laser off>"}));
  EXPECT_EQ(runner->page().state, RunState::Paused);
  EXPECT_EQ(runner->resumeLine(), 4);
  host.positions = {2, 0, 0};
  runner->startRun();
  tick(false);  // the set-up again
  EXPECT_EQ(tick(false), (Commands{"LM?", "CAS;VM XY", "VS 1000", "VP 1000,0", "VE;BGS"}));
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
  EXPECT_EQ(tick(false), (Commands{"LM?", "CAS;VM XY", "VS 1000", "VP 1000,0", "VE;BGS"}));
}

TEST_F(RunnerFixture, ZChangeClosesTheSequenceFirst) {
  host.constraintValues.inhibitZMotion = false;
  load(feedProgram(60) + "G01 Z-0.5\nX1\n");
  start();
  tick(false);  // the rapid
  const Commands c = tick(false);
  // Begun after 51 segments, fed with the rest, closed with "VE" before the Z move.
  EXPECT_EQ(std::count(c.begin(), c.end(), "BGS"), 1);
  EXPECT_EQ(c.back(), "VE");
  EXPECT_EQ(countPrefix(c, "PA ,,"), 0);
  EXPECT_EQ(runner->working().currentLine, 61);
}

// ---- speed ----

TEST_F(RunnerFixture, CutsRunAtTheSlideWithinTheCuttingMaximum) {
  host.machineValues.cuttingVelocityXY = 1.5f;
  host.velocitySlide = 0.75;
  load("G00 X0\nG01 X1\n");
  start();
  tick(false);
  EXPECT_EQ(tick(false)[2], "VS 750");
  host.velocitySlide = 4;
  runner->stopRun();
  runner->startRun();
  tick(false);
  tick(false);
  EXPECT_EQ(tick(false)[2], "VS 1500");
  ASSERT_FALSE(host.messages.empty());
  EXPECT_EQ(host.messages.back(), "XY velocity 4.000 ip/s limited to the cutting maximum 1.500 ip/s");
}

// The speed the cuts will run at when the slide cannot give it is said when Run is pressed,
// before anything goes to the controller, and not said again at the first cut.
TEST_F(RunnerFixture, ASlideThatCannotCutIsSaidBeforeTheRunStarts) {
  host.machineValues.cuttingVelocityXY = 1.5f;
  struct Case {
    double slide;
    const char* note;  // empty: nothing to say
    const char* speed;
  };
  const Case cases[] = {
      {0, "XY velocity 0.000 ip/s cannot cut; the cutting maximum 1.500 ip/s is used", "VS 1500"},
      {4, "XY velocity 4.000 ip/s limited to the cutting maximum 1.500 ip/s", "VS 1500"},
      {0.75, "", "VS 750"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slide);
    host.velocitySlide = c.slide;
    host.messages.clear();
    load("G00 X0\nG01 X1\n");
    const size_t before = host.commands.size();
    runner->startRun();
    EXPECT_EQ(host.commands.size(), before);
    if (*c.note) {
      EXPECT_EQ(host.messages, (std::vector<std::string>{c.note}));
    } else {
      EXPECT_TRUE(host.messages.empty());
    }
    runner->runTick(false);
    tick(false);
    EXPECT_EQ(tick(false)[2], c.speed);
    EXPECT_EQ(std::count(host.messages.begin(), host.messages.end(), std::string(c.note)),
              *c.note ? 1 : 0);
  }
}

TEST_F(RunnerFixture, ProgramFeedChangesTravelWithTheirSegment) {
  host.inputs.gcodeCanModifyXYVelocity = true;
  load("G00 X0\nG01 F0.5 X1\nF0.25 X2\nX3\n");
  start();
  tick(false);
  EXPECT_EQ(tick(false), (Commands{"LM?", "CAS;VM XY", "VS 500", "VP 1000,0", "VP 2000,0 < 250",
                                   "VP 3000,0 < 250", "VE;BGS"}));
}

// ---- laser gating ----

struct GateCase {
  const char* name;
  bool armed;
  double leadMs;
  double holdoffMs;
  const char* program;
  Commands batchTail;  // commands after the segments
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
    return s.rfind("VP", 0) != 0 && s.rfind("VS", 0) != 0 && s != "LM?" && s[0] != 'C';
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

// Ticks, the machine moving on every other one, until the run is idle; everything sent.
Commands runToIdle(RunnerFixture& f) {
  Commands all;
  for (int k = 0; k < 100 && f.runner->page().state != RunState::Idle; ++k) {
    Commands c = f.tick(k % 2 == 1);
    all.insert(all.end(), c.begin(), c.end());
  }
  return all;
}

TEST_F(RunnerFixture, M05WithItsBoxEndsTheLaserForLaterSequences) {
  host.armedSwitch = true;
  host.constraintValues.useM05ForOff = true;
  load("G01 X1\nM05\nX2\nM04\nX3\n");
  start();
  EXPECT_EQ(tick(false), (Commands{"LM?", "CAS;VM XY", "VS 1000", "VP 1000,0", "VE;BGS",
                                   "<show laser>", "XQ #LEN,1"}));
  runToIdle(*this);
  // X2 runs without the laser; M04 brings it back for X3.
  EXPECT_EQ(count("XQ #LEN,1"), 2);
  EXPECT_EQ(count("VE;BGS"), 3);
}

TEST_F(RunnerFixture, M05WithoutItsBoxChangesNothing) {
  host.armedSwitch = true;
  load("G01 X1\nM05\nX2\n");
  start();
  EXPECT_EQ(tick(false), (Commands{"LM?", "CAS;VM XY", "VS 1000", "VP 1000,0", "VP 2000,0",
                                   "VE;BGS", "<show laser>", "XQ #LEN,1"}));
}

// ---- pause and resume ----

TEST_F(RunnerFixture, PauseStopsTheMachineAndResumesAtTheSegmentItWasCutting) {
  host.armedSwitch = true;
  load(feedProgram(120));
  start();
  tick(false);  // the rapid
  tick(false);  // 90 lines: a sequence begun and fed
  ASSERT_EQ(runner->page().state, RunState::Running);
  tick(true);
  runner->pauseRun();
  EXPECT_EQ(host.commands.back(), "ST");
  EXPECT_EQ(runner->page().state, RunState::Pausing);
  EXPECT_EQ(tick(true), (Commands{"LM?"}));  // decelerating
  host.executingSegment = 37;                 // the 38th segment: list line 38
  host.positions = {4.7f, 0, 0};              // part-way along it (4.625 → 4.75)
  EXPECT_EQ(tick(false), (Commands{"LM?", "MG _CSS", "<laser off>"}));
  EXPECT_EQ(runner->page().state, RunState::Paused);
  EXPECT_EQ(runner->resumeLine(), 38);
  EXPECT_TRUE(host.pausedSwitch);

  runner->startRun();
  tick(false);  // the set-up
  const Commands c = tick(false);
  // The new sequence starts where the machine stands and goes on with line 38's end point.
  ASSERT_GE(c.size(), 5u);
  EXPECT_EQ(c[1], "CAS;VM XY");
  EXPECT_EQ(c[3], "VP 50,0");
  EXPECT_EQ(c[4], "VP 175,0");
  EXPECT_EQ(countPrefix(c, "VP"), 120 - 38 + 1);
}

TEST_F(RunnerFixture, PauseInsideAnArcResumesOnTheSameCircle) {
  host.positions = {1, 0, 0};
  load("G00 X1 Y0\nG03 X1 Y0 I-1 J0\nG00 X0 Y0\n");
  start();
  tick(false);
  tick(false);  // the full circle
  tick(true);
  // The circle goes out whole with "VE;BGS" (the rapid closes it); the pause finds the
  // machine a quarter of the way round.
  ASSERT_EQ(runner->page().state, RunState::Running);
  runner->pauseRun();
  host.executingSegment = 0;
  host.positions = {0, 1, 0};
  tick(false);
  ASSERT_EQ(runner->resumeLine(), 1);
  runner->startRun();
  tick(false);
  const Commands c = tick(false);
  EXPECT_EQ(c[3], "CR 1000,90,270");
}

TEST_F(RunnerFixture, MovedByHandWhilePausedTheRunGoesBackBeforeCutting) {
  load("G00 X0 Y0\nG01 X1 Y0\nM00\nG01 X2 Y0\n");
  start();
  tick(false);
  tick(false);                 // the cut, then the program stop
  host.positions = {1, 0, 0};  // where the cut ended
  tick(false);
  tick(false);
  ASSERT_EQ(runner->page().state, RunState::Paused);
  host.positions = {1.5f, 0.75f, 0};  // jogged away while paused
  runner->startRun();
  EXPECT_EQ(tick(false).back(), "PA 1000,0;BGXY");  // back to the stop, laser off
  EXPECT_EQ(tick(true), (Commands{"LM?"}));
  host.positions = {1, 0, 0};
  EXPECT_EQ(tick(false), (Commands{"LM?", "CAS;VM XY", "VS 1000", "VP 1000,0", "VE;BGS"}));
}

TEST_F(RunnerFixture, PauseDuringARapidMakesTheRapidAgain) {
  load("G00 X5\nG00 X6\n");
  start();
  tick(false);  // PA 5000
  runner->pauseRun();
  tick(false);
  EXPECT_EQ(runner->resumeLine(), 0);
  runner->startRun();
  tick(false);
  EXPECT_EQ(tick(false).back(), "PA 5000,0;BGXY");
}

TEST_F(RunnerFixture, RewindAfterAPauseStartsFromTheFirstLine) {
  load(feedProgram(120));
  start();
  tick(false);
  tick(false);
  runner->pauseRun();
  tick(false);  // the tick after the batch only asks
  tick(false);
  ASSERT_EQ(runner->page().state, RunState::Paused);
  runner->rewindRun();
  tick(false);
  EXPECT_EQ(runner->page().state, RunState::Idle);
  runner->startRun();
  tick(false);
  EXPECT_EQ(tick(false).back(), "PA 0,0;BGXY");
}

// ---- run control ----

TEST_F(RunnerFixture, SetUpCommands) {
  host.machineValues.countsPerInchY = 1000;
  host.machineValues.countsPerInchW = 500;
  load("(set-up only)\n");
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
  load(feedProgram(200));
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
  EXPECT_EQ(state(), RunState::Pausing);
  runner->startRun();
  EXPECT_EQ(state(), RunState::Pausing);
  runner->runTick(false);
  EXPECT_EQ(state(), RunState::Paused);
  runner->startRun();
  EXPECT_EQ(state(), RunState::Starting);
  runner->stopRun();
  EXPECT_EQ(state(), RunState::Idle);
  EXPECT_FALSE(host.runSwitch);
  runner->rewindRun();
  EXPECT_EQ(state(), RunState::Rewinding);
  runner->runTick(false);
  EXPECT_EQ(state(), RunState::Idle);
  EXPECT_EQ(runner->page().selectedLine, 0);
}

TEST_F(RunnerFixture, StopWhileRunningStopsTheMachine) {
  load(feedProgram(200));
  start();
  tick(false);
  const size_t from = host.commands.size();
  runner->stopRun();
  EXPECT_EQ(host.since(from), (Commands{"ST", "<laser off>"}));
  runner->stopRun();  // idle: nothing to stop
  EXPECT_EQ(host.commands.size(), from + 2);
}

TEST_F(RunnerFixture, AProgramWithAnUnsupportedLineDoesNotStart) {
  load("G00 X1\nG04 P2\nG01 X2\n");
  runner->startRun();
  EXPECT_EQ(runner->page().state, RunState::Idle);
  ASSERT_FALSE(host.messages.empty());
  EXPECT_EQ(host.messages.back(),
            "The program cannot run: line 2: G04 is not supported (the standard G-code dialect "
            "reads it)");
  EXPECT_TRUE(host.commands.empty());
}

// The message line names the F the machine cannot cut at, and only when the switch lets the
// program set the speed.
TEST_F(RunnerFixture, AnFBelowTheSlowestCutDoesNotStartWhenItWouldApply) {
  host.machineValues.cuttingVelocityXY = 1.5f;
  load("G00 X1\nG01 X2 F0.0001\nG01 X3\n");
  host.inputs.gcodeCanModifyXYVelocity = true;
  runner->startRun();
  EXPECT_EQ(runner->page().state, RunState::Idle);
  ASSERT_FALSE(host.messages.empty());
  EXPECT_EQ(host.messages.back(),
            "The program cannot run: line 2: F sets a cutting speed of 0.0001 in/s, below the "
            "machine's slowest cut, 0.0015 in/s");
  EXPECT_TRUE(host.commands.empty());
  host.inputs.gcodeCanModifyXYVelocity = false;
  host.messages.clear();
  runner->startRun();
  EXPECT_NE(runner->page().state, RunState::Idle);
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(RunnerFixture, ProgressIsTheShareOfMotionDoneAndEndsAtOneHundred) {
  load("G00 X1\nG00 X3\nG00 X4\n");
  start();
  std::vector<double> shown;
  for (int k = 0; k < 20 && runner->page().state != RunState::Idle; ++k) {
    tick(k % 2 == 0);
    if (!host.progress.empty()) shown.push_back(host.progress.back().first);
  }
  ASSERT_FALSE(shown.empty());
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
  EXPECT_LE(*std::max_element(shown.begin(), shown.end()), 100.0);
  EXPECT_EQ(host.progress.back().second, "100% processed");
  // Before the second rapid is done, a quarter of the motion (1 of 4 in) is.
  EXPECT_NE(std::find(shown.begin(), shown.end(), 25.0), shown.end());
}

TEST_F(RunnerFixture, LinesThatDoNotMoveInRapidModeSendNothing) {
  // Comments, an M code, a blank line and a rapid to where the machine stands neither send a
  // move nor wait for the machine; the first rapid goes out even to the origin, as the
  // machine may stand anywhere before it.
  load("G00 X0\nG00 X1\n(comment)\nM01\n\nG00 X1\nG00 X2\n");
  start();
  EXPECT_EQ(tick(false), (Commands{"LM?", "<speed set-up>", "PA 0,0;BGXY"}));
  EXPECT_EQ(tick(false), (Commands{"LM?", "<speed set-up>", "PA 1000,0;BGXY"}));
  EXPECT_EQ(tick(true), (Commands{"LM?"}));
  EXPECT_EQ(tick(false), (Commands{"LM?", "<speed set-up>", "PA 2000,0;BGXY"}));
}

TEST_F(RunnerFixture, ProgressFollowsTheMachineRoundAnArc) {
  // A 1 in rapid, then a whole circle of radius 1 round the origin: the progress shown while
  // the machine goes round is the rapid and the part of the circle behind the machine.
  load("G00 X1 Y0\nG03 X1 Y0 I-1 J0\n");
  start();
  tick(false);  // the rapid
  tick(false);  // the circle opens, is queued and begun with the program's end
  ASSERT_TRUE(runner->sequence().begun);
  tick(true);  // the tick after a batch only asks
  const double total = 1 + 2 * M_PI;
  for (double degrees : {45.0, 90.0, 180.0, 300.0}) {
    const double a = degrees * M_PI / 180;
    host.positions.x = static_cast<float>(std::cos(a));
    host.positions.y = static_cast<float>(std::sin(a));
    tick(true);
    ASSERT_FALSE(host.progress.empty());
    EXPECT_NEAR(host.progress.back().first, (1 + a) / total * 100, 0.01) << degrees;
  }
}

TEST_F(RunnerFixture, RunTimeCountsOnlyWhileTheRunHoldsTheMachine) {
  load(feedProgram(200));
  host.virtualClock.advance(std::chrono::seconds(500));  // before the run: not counted
  tick(true);
  EXPECT_TRUE(host.runTime.empty());
  start();
  host.virtualClock.advance(std::chrono::seconds(3725));
  tick(true);
  EXPECT_EQ(host.runTime, " 01:02:05");
  for (const auto& [seconds, text] : {std::pair<int64_t, const char*>{90000, " 25:00:00"},
                                      {0, " 00:00:00"},
                                      {-5, " 00:00:00"},
                                      {3599, " 00:59:59"},
                                      {360061, " 100:01:01"}}) {
    EXPECT_EQ(formatRunTime(seconds), text) << seconds;
  }
}

TEST_F(RunnerFixture, Captions) {
  host.machineValues.feedNominalZ = 0.5f;
  load("");
  runner->setZFeedPercent(50);
  EXPECT_EQ(runner->page().zFeedCaption, "Z-axis 'G1' feed rate: 0.250 ip/s");
  host.panelUnits = Units::Millimetres;
  runner->refreshFeedCaptions();
  EXPECT_EQ(runner->page().zFeedCaption, "Z-axis 'G1' feed rate: 6.350 mm/s");
  EXPECT_EQ(runner->page().aFeedCaption, "A-axis 'G1' feed rate: 12.700 mm/s");
  runner->setLaserTurnOnMs(12.7);
  EXPECT_EQ(runner->page().laserTurnOnCaption, "laser will turn on   12 ms befor motion starts");
}

}  // namespace
}  // namespace vorn::gcode
