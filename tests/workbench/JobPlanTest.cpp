// Planning a job before the laser fires: the time estimate against the run it estimates, the
// time left during a run, and the frame traced round a job, all on the simulated controller.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/LaserGate.h"
#include "raster/RasterFixtures.h"
#include "sim/SimController.h"
#include "workbench/HeadlessEngrave.h"
#include "workbench/JobEstimate.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

// A machine unlike the built-in one, so that an estimate that ignored the settings in use
// would be found out.
MachineSettings testMachine() {
  // The settings file written in SetUp and the estimate's setup in setupFor both come from this
  // one function, so the simulated run and its estimate work from the same machine.
  MachineSettings s;
  s.countsPerInchX = s.countsPerInchY = 16000;
  s.countsPerInchW = 12000;
  s.accelX = s.accelY = s.decelX = s.decelY = 240000;
  s.vectorAccel = s.vectorDecel = 240000;
  s.rapidVelocityXY = 3;
  s.cuttingVelocityXY = 1.5;
  return s;
}

// Each test gets a fresh directory named after the process id and the test's name, so concurrent
// test processes and successive tests never share a settings file, log or program.
class JobPlan : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("vorn-plan-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clearing first removes anything left under the same name by an earlier run that died before
    // TearDown.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    options_.paths.settingsFile = (dir_ / "vorn.settings").string();
    options_.paths.logDir = (dir_ / "log").string() + "/";
    // The data directory comes from the source tree; setupFor hands the same path to the estimate,
    // so both read the same shared data.
    options_.paths.dataDir = VORN_SOURCE_DIR "/share";
    // If the settings cannot be written, the ASSERT ends the test here, before any HeadlessRun
    // reads a missing file.
    ASSERT_TRUE(writeSettingsFile(options_.paths.settingsFile, testMachine()).ok());
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes over any file of the same name, which is why the timing loop can reuse "program.gcode"
  // for every program in the table.
  std::string write(const std::string& name, const std::string& text) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path) << text;
    return path;
  }

  // Only the timing differs between setups; the machine settings and data directory are the ones
  // the headless run loads, so a gap between estimate and run is the estimator's own.
  EstimateSetup setupFor(const JobTiming& timing) const {
    EstimateSetup setup;
    setup.settings = testMachine();
    setup.dataDir = options_.paths.dataDir;
    setup.timing = timing;
    return setup;
  }

  fs::path dir_;
  HeadlessOptions options_;
};

// ---- programs and their timing ----

std::string spiral(int lines) {
  std::ostringstream out;
  // Inches, absolute coordinates, a rapid to the spiral's centre (4, 4), then a feed of 0.8.
  out << "G20 G90\nG00 X4 Y4\nF0.8\n";
  for (int k = 1; k <= lines; ++k) {
    // Line k sits at angle 0.15·k rad and radius 0.05 + 2.5·k/lines. With lines = 1500 the radius
    // grows by about 0.0017 in per line, so the innermost segments are under 0.01 in long and the
    // outermost, at r ≈ 2.55, about 0.38 in.
    const double a = k * 0.15, r = 0.05 + 2.5 * k / lines;
    out << "G01 X" << 4 + r * std::cos(a) << " Y" << 4 + r * std::sin(a) << "\n";
  }
  out << "G00 X0 Y0\nM30\n";
  return out.str();
}

// One row of the table: the name for SCOPED_TRACE, the G-code text, and the timing given to both
// the estimate and the real run.
struct TimedProgram {
  const char* name;
  std::string text;
  JobTiming timing;
};

std::vector<TimedProgram> timedPrograms() {
  std::vector<TimedProgram> table;
  JobTiming plain;
  // Every later entry copies this timing and changes only what its case needs, so each case
  // differs from plain in one respect.
  plain.xyVelocity = 1.2;

  table.push_back({"rapids only",
                   "G00 X1 Y1\nG00 X6 Y2\nG00 X3 Y7\nG00 X7 Y7\nG00 X0 Y0\nM30\n", plain});
  table.push_back({"long feed runs",
                   "G00 X1 Y1\nG01 X7 Y1\nG01 X7 Y7\nG01 X1 Y7\nG01 X1 Y1\nG00 X0 Y0\nM30\n",
                   plain});
  // Short segments beyond the controller's buffer: the run is paced by the segment space.
  table.push_back({"many short segments", spiral(1500), plain});
  table.push_back({"arcs",
                   "G00 X4 Y2\nG02 X6 Y4 I0 J2\nG03 X4 Y6 I-2 J0\nG02 X4 Y6 I0 J-2\n"
                   "G01 X2 Y4\nG03 X4 Y2 I2 J0\nG00 X0 Y0\nM30\n",
                   plain});
  JobTiming zMoves = plain;
  // Z moves are left uninhibited here, so the estimate and the run both have to account for the Z
  // steps.
  zMoves.constraints.inhibitZ = false;
  table.push_back({"Z steps",
                   "G00 X2 Y2\nG01 Z-0.05\nG01 X5 Y2\nG01 Z0.1\nG01 X5 Y5\nG01 Z-0.02\n"
                   "G01 X2 Y5\nG01 Z0\nG00 X0 Y0\nM30\n",
                   zMoves});
  // Ends on a feed with no M30 and no return rapid, so the end of a run is found without an
  // explicit program end.
  table.push_back({"ending on a cut", "G00 X1 Y1\nG01 X6 Y3\nG01 X2 Y6\n", plain});
  JobTiming lathe = plain;
  lathe.constraints.latheMode = true;
  table.push_back({"lathe mode", "G00 X1 Y0\nG01 X4 Y3\nG01 X2 Y8\nG00 X0 Y0\nM30\n", lathe});
  // Armed with a laser lead and hold-off, the program's own feeds, in millimetres.
  JobTiming armed = plain;
  // Armed, with a 40 ms laser turn-on and a 150 ms hold-off, and with the program's own F words
  // setting the XY speed instead of the 1.2 in plain.
  armed.armed = true;
  armed.laserTurnOnMs = 40;
  armed.constraints.laserHoldoffMs = 150;
  armed.gcodeSetsXYVelocity = true;
  table.push_back({"armed, metric, program feeds",
                   "G21\nG00 X20 Y20\nF30\nG01 X120 Y20\nG00 X40 Y60\nF15\nG01 X40 Y120\n"
                   "G01 X100 Y100\nM05\nG00 X0 Y0\nM30\n",
                   armed});
  return table;
}

// For each program, the estimate is taken first, then the same file and timing are run to the end
// on the simulator and the two machine times are compared.
TEST_F(JobPlan, EstimateIsWithinOnePercentOfTheRunItEstimates) {
  for (const TimedProgram& p : timedPrograms()) {
    SCOPED_TRACE(p.name);
    const std::string path = write("program.gcode", p.text);
    const Estimate estimate = estimateProgram(path, setupFor(p.timing));
    ASSERT_TRUE(estimate.ok) << estimate.problem;

    HeadlessRun run(options_);
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.controllerReady());
    const Outcome opened = openProgramWith(run.workbench(), path, p.timing);
    ASSERT_TRUE(opened.ok()) << opened.reason();
    // An empty control asks for no pauses and no per-tick checks, so the run goes straight
    // through.
    const ProgramRunResult result = runProgramToEnd(run, {});
    ASSERT_TRUE(result.finished);
    // Every command must be accepted; on failure the panel's message line is printed to show why.
    EXPECT_EQ(run.workbench().panel().rejectedCount(), 0) << run.workbench().panel().model().messageLine;
    // Requiring more than a second of machine time keeps the 1 % tolerance at no less than 10 ms.
    ASSERT_GT(result.machineMs, 1000);
    EXPECT_NEAR(estimate.machineMs, result.machineMs, result.machineMs * 0.01);
    EXPECT_FALSE(estimate.timeline.empty());
  }
}

TEST_F(JobPlan, EstimateFollowsTheSettingsInUse) {
  // timedPrograms()[1] is "long feed runs": four 6 in sides of a square, 24 in of feed in all.
  const std::string path = write("feeds.gcode", timedPrograms()[1].text);
  JobTiming slow;
  slow.xyVelocity = 0.5;
  JobTiming fast;
  fast.xyVelocity = 1.0;
  const Estimate a = estimateProgram(path, setupFor(slow));
  const Estimate b = estimateProgram(path, setupFor(fast));
  ASSERT_TRUE(a.ok && b.ok);
  // 24 in of cutting: 48 s against 24 s, the rapids and the start the same.
  EXPECT_NEAR(a.machineMs - b.machineMs, 24000, 600);

  EstimateSetup lowAcceleration = setupFor(fast);
  // The rapids are the 1.41 in out to (1, 1) and the 1.41 in back to (0, 0), about 2.83 in.
  // Cruising alone, that is roughly 0.94 s at 3 and 2.83 s at 1, well over the 800 ms the check
  // asks for.
  lowAcceleration.settings.rapidVelocityXY = 1;
  const Estimate c = estimateProgram(path, lowAcceleration);
  ASSERT_TRUE(c.ok);
  EXPECT_GT(c.machineMs, b.machineMs + 800);  // the rapids go at a third of the speed
}

TEST_F(JobPlan, EstimateStopsWhenCancelledOrTheProgramCannotRun) {
  // Fifteen hundred short segments give the estimate enough work to report progress several times
  // before it finishes.
  const std::string path = write("spiral.gcode", spiral(1500));
  int calls = 0;
  // The private run is left mid-job: its stop is no news to the operator's terminal.
  ::testing::internal::CaptureStderr();
  // The callback receives the fraction done, which must lie between 0 and 1, and returns whether
  // to go on. calls reaches 3 on the third call, 3 < 3 is false, so the estimate stops after
  // exactly three reports.
  const Estimate cancelled = estimateProgram(path, setupFor({}), [&calls](double done) {
    EXPECT_GE(done, 0.0);
    EXPECT_LE(done, 1.0);
    return ++calls < 3;
  });
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(cancelled.ok);
  EXPECT_TRUE(cancelled.cancelled);
  EXPECT_EQ(calls, 3);

  // The estimate refuses the G04 on the second line, and its problem text has to name that line.
  const Estimate refused = estimateProgram(write("bad.gcode", "G00 X1 Y1\nG04 P1\n"), setupFor({}));
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.problem.find("line 2"), std::string::npos) << refused.problem;
}

TEST_F(JobPlan, EngravingEstimateIsWithinOnePercentOfTheEngraving) {
  const std::string picture = (dir_ / "picture.bmp").string();
  // A 30 × 80 picture, white apart from a grey band whose columns run from 10 + r up to 50 + r/2.
  // Row 0 spans columns 10–49 (40 pixels) and row 29 spans 39–63 (25 pixels), with levels (7r + c)
  // mod 200.
  std::vector<std::vector<int>> rows(30, std::vector<int>(80, 255));
  for (int r = 0; r < 30; ++r) {
    for (int c = 10 + r; c < 50 + r / 2; ++c) rows[size_t(r)][size_t(c)] = (r * 7 + c) % 200;
  }
  ASSERT_TRUE(test::grayImage(rows).save(QString::fromStdString(picture), "BMP"));
  struct Case {
    const char* name;
    double width, ppi;
    DitherMode dither;
  };
  for (const Case& c : {Case{"2 in threshold", 2, 50, DitherMode::Threshold},
                        Case{"3 in dithered", 3, 60, DitherMode::FloydSteinberg}}) {
    SCOPED_TRACE(c.name);
    EngraveOptions engrave;
    engrave.picturePath = picture;
    // The sweep field takes whole inches, so 2 and 3 pass through the cast unchanged.
    engrave.sweep = static_cast<int>(c.width);
    engrave.resolution = c.ppi;
    engrave.dither = c.dither;
    // Default timing: the engraving's speeds come from the engrave options and the machine
    // settings.
    const Estimate estimate = estimateEngraving(engrave, setupFor({}));
    ASSERT_TRUE(estimate.ok) << estimate.problem;

    HeadlessRun run(options_);
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.controllerReady());
    // A fresh HeadlessRun engraves the same picture with the same options, so the only difference
    // from the estimate is the simulator actually running.
    const EngraveResult result = engraveHeadless(run, engrave);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.rejectedCommands, 0);
    ASSERT_GT(result.machineMs, 1000);
    EXPECT_NEAR(estimate.machineMs, result.machineMs, result.machineMs * 0.01);
  }
}

// ---- time left ----

TEST_F(JobPlan, TimeLeftComesFromTheEstimateAndHoldsOverAPause) {
  // Long cuts first, then many short ones: the share of lines read says little of the time.
  std::string text = "G00 X1 Y1\nF1\nG01 X7 Y1\nG01 X7 Y7\nG01 X1 Y7\n" + spiral(800);
  const std::string path = write("mixed.gcode", text);
  JobTiming timing;
  timing.xyVelocity = 1;
  const Estimate estimate = estimateProgram(path, setupFor(timing));
  ASSERT_TRUE(estimate.ok) << estimate.problem;

  for (bool pause : {false, true}) {
    SCOPED_TRACE(pause ? "paused twice" : "straight through");
    HeadlessRun run(options_);
    ASSERT_TRUE(run.start());
    Workbench& bench = run.workbench();
    const Outcome opened = openProgramWith(bench, path, timing);
    ASSERT_TRUE(opened.ok()) << opened.reason();
    // Handing over the estimate's total and timeline makes the remaining time follow the estimate
    // rather than the share of lines read.
    bench.timeLeft().setEstimate(estimate.machineMs, estimate.timeline);
    ProgramRunControl control;
    if (pause) control.pausesMs = {5000, 21000};
    // −1 marks "not set": pausedLeft is −1 while not paused, and the other two are −1 until their
    // first value.
    int64_t pausedLeft = -1, leftBeforePause = -1, previousLeft = -1;
    int64_t worst = 0;
    control.eachTick = [&](const ProgramRunTick& t) {
      const RunTimeLeft& left = bench.timeLeft();
      const gcode::RunState state = bench.runner()->page().state;
      // Ticks before time left is known (negative) and idle ticks are skipped, since there is
      // nothing to compare yet.
      if (left.remainingMs < 0 || state == gcode::RunState::Idle) return true;
      if (state == gcode::RunState::Paused) {
        // A paused run's clocks stand still.
        if (pausedLeft >= 0) {
          EXPECT_EQ(left.remainingMs, pausedLeft);
        }
        // On the first paused tick, the value from the tick before the pause is kept, for
        // comparison when the run resumes.
        if (pausedLeft < 0) leftBeforePause = previousLeft;
        pausedLeft = left.remainingMs;
      } else {
        if (pausedLeft >= 0 && state == gcode::RunState::Running) {
          // Going on from where it stopped, the time left is what it was, give or take the
          // line the machine was on.
          EXPECT_NEAR(left.remainingMs, leftBeforePause, 2500);
          // Resetting to −1 lets the second pause record its own value instead of comparing
          // against the first.
          pausedLeft = -1;
        }
        // Elapsed plus remaining should equal the estimated total at any instant of the run.
        const int64_t off = std::abs(left.elapsedMs + left.remainingMs - estimate.machineMs);
        // Only the first excursion past 400 ms is reported, with its time, line and state, so that
        // a drift does not produce one failure per tick.
        if (!pause && off > 400 && worst <= 400) {
          ADD_FAILURE() << "at " << t.machineMs << " ms, line " << t.lineReached << " state "
                        << gcode::runStateName(state) << ": elapsed " << left.elapsedMs
                        << " + remaining " << left.remainingMs << " against "
                        << estimate.machineMs;
        }
        // In the paused case the sum is not tracked; only the 2500 ms resume check applies there.
        if (!pause) worst = std::max(worst, off);
      }
      previousLeft = left.remainingMs;
      return true;
    };
    const ProgramRunResult result = runProgramToEnd(run, control);
    ASSERT_TRUE(result.finished);
    // Once the run has finished, the time left must have reached exactly zero.
    EXPECT_EQ(bench.timeLeft().remainingMs, 0);
    // Straight through, elapsed and left add up to the estimate all along (within a tick or
    // two of the estimate's timeline).
    if (!pause) {
      EXPECT_LE(worst, 400);
    }
  }
}

// ---- frame ----

struct Move {
  double x, y;
};

// The targets of "PA x,y;BGXY" commands, inches.
std::vector<Move> frameMoves(const std::vector<std::string>& transcript, size_t from, double cpiX,
                             double cpiY) {
  std::vector<Move> moves;
  for (size_t k = from; k < transcript.size(); ++k) {
    int x = 0, y = 0;
    // Only lines that parse both counts are kept; every other command is skipped. Counts become
    // inches by dividing by counts per inch, so 32000 counts at 16000 is 2 in.
    if (std::sscanf(transcript[k].c_str(), "PA %d,%d;BGXY", &x, &y) == 2) {
      moves.push_back({x / cpiX, y / cpiY});
    }
  }
  return moves;
}

TEST_F(JobPlan, FrameTracesTheCutsExtentWithTheLaserOffAndComesBack) {
  // Rapids go further than the cuts; the arc's sweep sets the top edge (y = 5 + 1.5).
  const std::string path = write("frame.gcode",
                                 "G00 X0.5 Y0.5\nG00 X2 Y2\nG01 X6 Y2\nG03 X6 Y5 I0 J1.5\n"
                                 "G01 X3 Y3\nG00 X9 Y9\nM30\n");
  HeadlessRun run(options_);
  ASSERT_TRUE(run.start());
  Workbench& bench = run.workbench();
  ASSERT_TRUE(bench.gcodePage().openProgram(path));
  bench.motion()->jog.goToXYDatum();  // the frame starts and ends at (1, 1)
  // Waits for the go move to the datum to settle, so its commands fall before the mark taken next.
  ASSERT_TRUE(run.runUntil([] { return true; }, 200));
  sim::SimController& sim = *run.simulator();
  const size_t before = sim.transcript().size();
  ASSERT_TRUE(bench.frameProgram()) << bench.panel().model().messageLine;
  EXPECT_TRUE(bench.panel().jobRunning());
  bool laserEverOn = false;
  ASSERT_TRUE(run.runUntil([&] {
    // Output 2 is sampled on every tick and OR-ed in, so even a single tick with it on would fail
    // the check.
    laserEverOn |= sim.output(2);
    return !bench.frame()->active();
  }, 2000));
  EXPECT_FALSE(laserEverOn);
  EXPECT_EQ(bench.panel().rejectedCount(), 0);

  const std::vector<std::string> sent(sim.transcript().begin() + long(before), sim.transcript().end());
  for (const std::string& command : sent) {
    EXPECT_EQ(command.find("SB"), std::string::npos) << command;
    EXPECT_EQ(command.find("#LEN"), std::string::npos) << command;
  }
  const MachineSettings s = testMachine();
  const std::vector<Move> moves = frameMoves(sent, 0, s.countsPerInchX, s.countsPerInchY);
  // Six moves: the box's four corners plus the return to the first corner, then the move back to
  // (1, 1).
  ASSERT_EQ(moves.size(), 6u);
  const double tolerance = 0.002;  // the preview draws arcs as 3-degree chords
  // The box spans the cuts only. X runs from 2 to 7.5 and Y from 2 to 5; the rapid points (0.5,
  // 0.5) and (9, 9) lie outside it and are left out. The corners are taken counterclockwise from
  // the lower left.
  const Move corners[5] = {{2, 2}, {7.5, 2}, {7.5, 5}, {2, 5}, {2, 2}};
  // The arc's centre is (6, 3.5), radius 1.5: it reaches X 7.5 and runs from Y 2 to Y 5.
  for (int k = 0; k < 5; ++k) {
    EXPECT_NEAR(moves[size_t(k)].x, corners[k].x, tolerance) << "corner " << k;
    EXPECT_NEAR(moves[size_t(k)].y, corners[k].y, tolerance) << "corner " << k;
  }
  EXPECT_NEAR(moves[5].x, 1, 1e-3);
  EXPECT_NEAR(moves[5].y, 1, 1e-3);
  // Readouts 0 and 1 show X and Y back where the frame started.
  EXPECT_NEAR(bench.panel().model().readouts[0].value, 1, 1e-3);
  EXPECT_NEAR(bench.panel().model().readouts[1].value, 1, 1e-3);
}

TEST_F(JobPlan, FrameIsRefusedOutsideTheTravelDuringAJobAndUnderEStop) {
  HeadlessRun run(options_);
  ASSERT_TRUE(run.start());
  Workbench& bench = run.workbench();
  sim::SimController& sim = *run.simulator();
  // A refusal must report false, name its reason in the message line, send no command beginning
  // with "PA" after the mark, and leave no frame active.
  auto refused = [&](const char* expected) {
    const size_t before = sim.transcript().size();
    EXPECT_FALSE(bench.frameProgram());
    EXPECT_NE(bench.panel().model().messageLine.find(expected), std::string::npos)
        << bench.panel().model().messageLine;
    for (size_t k = before; k < sim.transcript().size(); ++k) {
      EXPECT_EQ(sim.transcript()[k].rfind("PA", 0), std::string::npos) << sim.transcript()[k];
    }
    EXPECT_FALSE(bench.frame()->active());
  };
  // X 40 lies beyond the machine's travel, so the frame is refused before any move goes out.
  ASSERT_TRUE(bench.gcodePage().openProgram(write("wide.gcode", "G00 X1 Y1\nG01 X40 Y2\nM30\n")));
  refused("outside the travel");

  ASSERT_TRUE(bench.gcodePage().openProgram(write("ok.gcode", "G00 X1 Y1\nG01 X4 Y2\nG01 X1 Y3\nM30\n")));
  bench.panel().emergencyStop();
  refused("E Stop");
  // Releasing the E Stop leaves the next case free to be refused for its own reason.
  bench.panel().eStopClicked(false);

  bench.panel().setXYVelocity(1);
  bench.panel().runSwitched(true);
  // Two ticks put the G-code run under way, so a frame asked for now meets a busy machine.
  run.tick();
  run.tick();
  refused("busy with the G-code run");
  // The E Stop ends a frame under way.
  bench.panel().runSwitched(false);
  // With the run switched off and the machine settled, the frame can start; one tick puts it under
  // way before the E Stop.
  ASSERT_TRUE(run.runUntil([] { return true; }, 100));
  ASSERT_TRUE(bench.frameProgram()) << bench.panel().model().messageLine;
  run.tick();
  bench.panel().eStopClicked(true);
  EXPECT_FALSE(bench.frame()->active());
  EXPECT_FALSE(bench.frame()->active());
}

TEST_F(JobPlan, PictureFrameHoldsWhatTheEngravingBurns) {
  const std::string picture = (dir_ / "picture.bmp").string();
  std::vector<std::vector<int>> rows(24, std::vector<int>(90, 255));
  // A 24 × 90 picture, white apart from a black parallelogram in rows 3–19. Its columns run from
  // 12 + r up to 40 + 2r, so row 3 spans 15–44 and row 19 spans 31–77.
  for (int r = 3; r < 20; ++r) {
    for (int c = 12 + r; c < 40 + 2 * r; ++c) rows[size_t(r)][size_t(c)] = 0;
  }
  ASSERT_TRUE(test::grayImage(rows).save(QString::fromStdString(picture), "BMP"));
  EngraveOptions engrave;
  engrave.picturePath = picture;
  engrave.sweep = 2;
  engrave.resolution = 50;

  FrameBox box;
  std::vector<sim::BurnStroke> burn;
  {
    HeadlessRun run(options_);
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(loadPictureWith(run.workbench(), engrave));
    ASSERT_TRUE(run.workbench().framePicture()) << run.workbench().panel().model().messageLine;
    const MachineSettings s = testMachine();
    box = engravingBox(run.workbench().engraved(), run.workbench().rasterModel(), s.countsPerInchX,
                       s.countsPerInchY, 0, 0);
    ASSERT_TRUE(run.runUntil([&] { return !run.workbench().frame()->active(); }, 2000));
  }
  {
    HeadlessRun run(options_);
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(engraveHeadless(run, engrave).finished);
    // The burn record holds each stroke the simulated laser made, with its start and end points.
    burn = run.simulator()->burnRecord();
  }
  ASSERT_FALSE(burn.empty());
  FrameBox burned;
  // The box around all the stroke ends is the extent actually burned.
  for (const sim::BurnStroke& s : burn) {
    burned.add(s.x0, s.y0);
    burned.add(s.x1, s.y1);
  }
  // One line at 50 per inch is 0.02 in. X is allowed that much difference, while Y must agree to
  // within 0.001 in.
  const double pitch = 1.0 / 50;
  EXPECT_NEAR(box.xMin, burned.xMin, pitch);
  EXPECT_NEAR(box.xMax, burned.xMax, pitch);
  EXPECT_NEAR(box.yMin, burned.yMin, 1e-3);
  EXPECT_NEAR(box.yMax, burned.yMax, 1e-3);
}

}  // namespace
}  // namespace vorn
