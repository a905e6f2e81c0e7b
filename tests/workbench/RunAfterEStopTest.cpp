// After E Stop ended a run, Run asks whether to go on from where the machine stopped or to start
// again; checked on the simulated machine by what the controller received after the answer and
// by what the laser burned before and after it, against the program's own square and circles.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>

#include "app/LaserGate.h"
#include "sim/SimController.h"
#include "support/ScratchDir.h"
#include "workbench/HeadlessRun.h"

namespace vorn {
namespace {

using ::testing::HasSubstr;

const std::string kProgram =
    std::string(VORN_SOURCE_DIR) + "/tests/fixtures/gcode/square-and-circle.gcode";
// The program's list lines (from 0): the first side of the square, the first half circle.
constexpr int kFirstSide = 2;
constexpr int kFirstArc = 7;

struct Point {
  double x, y;
};

// The cuts of square-and-circle.gcode, inches, sampled every 0.02 in.
std::vector<Point> programCuts() {
  std::vector<Point> points;
  const Point square[] = {{1, 1}, {3, 1}, {3, 3}, {1, 3}, {1, 1}};
  for (int side = 0; side < 4; ++side) {
    for (int k = 0; k <= 100; ++k) {
      const double t = k / 100.0;
      points.push_back({square[side].x + (square[side + 1].x - square[side].x) * t,
                        square[side].y + (square[side + 1].y - square[side].y) * t});
    }
  }
  for (int k = 0; k <= 314; ++k) {
    const double a = 2 * M_PI * k / 314;
    points.push_back({6 + std::cos(a), 2 + std::sin(a)});
  }
  return points;
}

double distanceToStroke(const sim::BurnStroke& s, double x, double y) {
  const double vx = s.x1 - s.x0, vy = s.y1 - s.y0, length2 = vx * vx + vy * vy;
  const double t =
      length2 > 0 ? std::clamp(((x - s.x0) * vx + (y - s.y0) * vy) / length2, 0.0, 1.0) : 0.0;
  return std::hypot(s.x0 + vx * t - x, s.y0 + vy * t - y);
}

bool burned(const std::vector<sim::BurnStroke>& burn, double x, double y) {
  for (const sim::BurnStroke& s : burn) {
    if (distanceToStroke(s, x, y) <= 0.002) return true;
  }
  return false;
}

// The two numbers of the first "PA x,y..." sent, or nothing.
std::optional<std::pair<long, long>> firstMove(const std::vector<std::string>& sent) {
  for (const std::string& line : sent) {
    if (line.rfind("PA ", 0) != 0) continue;
    char* end = nullptr;
    const long x = std::strtol(line.c_str() + 3, &end, 10);
    const long y = std::strtol(end + 1, nullptr, 10);
    return std::make_pair(x, y);
  }
  return std::nullopt;
}

class RunAfterEStop : public ::testing::Test {
 public:
  void SetUp() override {
    options.paths = scratch.machinePaths();
    run = std::make_unique<HeadlessRun>(options);
    ASSERT_TRUE(run->start()) << run->error();
    ASSERT_TRUE(run->controllerReady());
    panel().setXYVelocity(1.0);
    ASSERT_TRUE(bench().gcodePage().openProgram(kProgram));
    bench().askRunAfterStop = [this](const std::string& question, int line) {
      questions.push_back(question);
      if (duringQuestion) duringQuestion();
      EXPECT_EQ(line, runner().stoppedLine());
      return answer;
    };
  }
  Workbench& bench() { return run->workbench(); }
  ControlPanel& panel() { return run->workbench().panel(); }
  gcode::GcodeRunner& runner() { return *run->workbench().runner(); }
  sim::SimController& sim() { return *run->simulator(); }
  double cpiX() { return bench().doc().settings().countsPerInchX; }
  double cpiY() { return bench().doc().settings().countsPerInchY; }
  size_t sentSoFar() { return sim().transcript().size(); }
  std::vector<std::string> sentSince(size_t mark) {
    const auto& all = sim().transcript();
    return {all.begin() + static_cast<long>(mark), all.end()};
  }

  // Runs armed until `line` of the list is being cut, the laser on, then presses E Stop there
  // and keeps where the spot was, inches; waits for the machine to stand, releases E Stop and
  // arms again.
  void eStopWhileCutting(int line) {
    panel().laser().setArmed(true);
    panel().runSwitched(true);
    for (int i = 0; i < 3000 && !(runner().lineReached() == line && sim().output(2)); ++i) {
      run->tick();
    }
    ASSERT_EQ(runner().lineReached(), line);
    ASSERT_TRUE(sim().output(2)) << "the laser is not on";
    for (int i = 0; i < 3; ++i) run->tick();  // into the cut
    ASSERT_EQ(runner().lineReached(), line);
    burnBefore = sim().burnRecord();
    stopX = sim().position(kAxisX) / cpiX();
    stopY = sim().position(kAxisY) / cpiY();
    panel().eStopClicked(true);
    ASSERT_FALSE(sim().output(2));
    ASSERT_TRUE(run->runUntil([] { return true; }, 100));
    // The machine ran on to rest after the stop: where it stands is not where the burn ended.
    restX = sim().position(kAxisX) / cpiX();
    panel().eStopClicked(false);
    panel().laser().setArmed(true);
    sim().clearBurnRecord();
  }
  // Presses Run and runs until the program has ended.
  void runToTheEnd() {
    panel().runSwitched(true);
    ASSERT_TRUE(
        run->runUntil([&] { return runner().page().state == gcode::RunState::Idle; }, 20000));
    burnAfter = sim().burnRecord();
  }

  test::ScratchDir scratch{"vorn-after-estop"};
  HeadlessOptions options;
  std::unique_ptr<HeadlessRun> run;
  RunAfterStop answer = RunAfterStop::GoOn;
  std::function<void()> duringQuestion;
  std::vector<std::string> questions;
  std::vector<sim::BurnStroke> burnBefore, burnAfter;
  double stopX = 0, stopY = 0, restX = 0;
};

TEST_F(RunAfterEStop, GoingOnSendsTheMovesFromWhereTheLaserStoppedAndCutsTheRestOnce) {
  eStopWhileCutting(kFirstSide);
  ASSERT_GT(restX - stopX, 0.001) << "the machine should run on past the stop";
  ASSERT_EQ(runner().stoppedLine(), kFirstSide);
  const size_t mark = sentSoFar();
  runToTheEnd();
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0],
            "E Stop ended the run at line 3. Go on from where the machine stopped, or start the "
            "program again from its first line?");
  const std::vector<std::string> sent = sentSince(mark);
  // Back to where the burn ended, then the rest of the side from there, in the frame of that
  // point: nothing of the program before it is sent again.
  const auto back = firstMove(sent);
  ASSERT_TRUE(back);
  EXPECT_NEAR(back->first, stopX * cpiX(), 2);
  EXPECT_NEAR(back->second, stopY * cpiY(), 2);
  const auto vp = std::find_if(sent.begin(), sent.end(),
                               [](const std::string& c) { return c.rfind("VP ", 0) == 0; });
  ASSERT_NE(vp, sent.end());
  char* end = nullptr;
  const long along = std::strtol(vp->c_str() + 3, &end, 10);
  EXPECT_NEAR(along, (3.0 - stopX) * cpiX(), 2) << *vp;
  EXPECT_NEAR(std::strtol(end + 1, nullptr, 10), 0, 1) << *vp;

  // What burned before and after the stop covers every cut, and nothing before the stop
  // burned twice.
  std::vector<sim::BurnStroke> all = burnBefore;
  all.insert(all.end(), burnAfter.begin(), burnAfter.end());
  int gaps = 0;
  for (const Point& p : programCuts()) {
    if (!burned(all, p.x, p.y) && ++gaps <= 3) ADD_FAILURE() << "not burned: " << p.x << "," << p.y;
  }
  for (double x = 1.02; x < stopX - 0.01; x += 0.02) {
    EXPECT_FALSE(burned(burnAfter, x, 1.0)) << "burned again at " << x << ",1";
  }
  EXPECT_FALSE(sim().output(2));
}

TEST_F(RunAfterEStop, GoingOnInsideAnArcFinishesTheArcFromThere) {
  eStopWhileCutting(kFirstArc);
  ASSERT_EQ(runner().stoppedLine(), kFirstArc);
  runToTheEnd();
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_THAT(questions[0], HasSubstr("at line 8."));
  std::vector<sim::BurnStroke> all = burnBefore;
  all.insert(all.end(), burnAfter.begin(), burnAfter.end());
  int gaps = 0;
  for (const Point& p : programCuts()) {
    if (!burned(all, p.x, p.y) && ++gaps <= 3) ADD_FAILURE() << "not burned: " << p.x << "," << p.y;
  }
  // The square was finished before the stop: it is not cut again.
  EXPECT_FALSE(burned(burnAfter, 2.0, 1.0));
  EXPECT_FALSE(burned(burnAfter, 1.0, 2.0));
}

TEST_F(RunAfterEStop, StartingAgainRunsFromTheFirstLine) {
  answer = RunAfterStop::StartAgain;
  eStopWhileCutting(kFirstSide);
  const size_t mark = sentSoFar();
  runToTheEnd();
  ASSERT_EQ(questions.size(), 1u);
  // The program's first rapid, to X1 Y1, and the first side burned again from its start.
  const auto first = firstMove(sentSince(mark));
  ASSERT_TRUE(first);
  EXPECT_NEAR(first->first, cpiX(), 1);
  EXPECT_NEAR(first->second, cpiY(), 1);
  for (double x = 1.05; x < 3; x += 0.1) EXPECT_TRUE(burned(burnAfter, x, 1.0)) << x;
  EXPECT_EQ(runner().stoppedLine(), -1);
}

TEST_F(RunAfterEStop, CancelStartsNothingAndTheRunCanStillGoOn) {
  answer = RunAfterStop::Cancel;
  eStopWhileCutting(kFirstSide);
  const size_t mark = sentSoFar();
  panel().runSwitched(true);
  run->tick();
  ASSERT_EQ(questions.size(), 1u);
  for (const std::string& c : sentSince(mark)) {
    EXPECT_EQ(c.find("BG"), std::string::npos) << c;
    EXPECT_NE(c.rfind("PA", 0), 0u) << c;
  }
  EXPECT_EQ(runner().page().state, gcode::RunState::Idle);
  EXPECT_FALSE(panel().model().run);
  EXPECT_FALSE(panel().jobs().busy());
  EXPECT_EQ(panel().model().messageLine,
            "Run not started: the stopped run can still go on from line 3");
  // Asked again, the operator goes on.
  answer = RunAfterStop::GoOn;
  runToTheEnd();
  EXPECT_EQ(questions.size(), 2u);
  EXPECT_FALSE(burned(burnAfter, 1.2, 1.0));
  EXPECT_TRUE(burned(burnAfter, 2.9, 1.0));
}

TEST_F(RunAfterEStop, EStopWhileTheQuestionIsOpenStartsNothing) {
  eStopWhileCutting(kFirstSide);
  duringQuestion = [this] { panel().eStopClicked(true); };
  const size_t mark = sentSoFar();
  panel().runSwitched(true);
  for (int i = 0; i < 20; ++i) run->tick();
  ASSERT_EQ(questions.size(), 1u);
  for (const std::string& c : sentSince(mark)) {
    EXPECT_EQ(c.find("BG"), std::string::npos) << c;
  }
  EXPECT_EQ(runner().page().state, gcode::RunState::Idle);
  EXPECT_TRUE(panel().jobs().eStopLatched());
  // The place is still there for when E Stop is released.
  EXPECT_EQ(runner().stoppedLine(), kFirstSide);
}

TEST_F(RunAfterEStop, EStopDuringAPauseKeepsThePausesPlace) {
  panel().laser().setArmed(true);
  panel().runSwitched(true);
  for (int i = 0; i < 3000 && runner().lineReached() != kFirstSide + 1; ++i) run->tick();
  panel().pauseClicked();
  ASSERT_TRUE(run->runUntil([&] { return runner().page().state == gcode::RunState::Paused; }, 200));
  const int paused = runner().resumeLine();
  ASSERT_GE(paused, kFirstSide + 1);
  panel().eStopClicked(true);
  EXPECT_EQ(runner().page().state, gcode::RunState::Idle);
  EXPECT_EQ(runner().stoppedLine(), paused);
}

// A run ended otherwise, or a place forgotten, starts again from the first line unasked.
TEST_F(RunAfterEStop, NoQuestionWithoutAKeptPlace) {
  struct Case {
    const char* name;
    std::function<void(RunAfterEStop&)> between;
  };
  const Case cases[] = {
      {"Run switched off",
       [](RunAfterEStop& t) {
         t.panel().laser().setArmed(true);
         t.panel().runSwitched(true);
         for (int i = 0; i < 300; ++i) t.run->tick();
         t.panel().runSwitched(false);
       }},
      {"rewound after E Stop",
       [](RunAfterEStop& t) {
         t.eStopWhileCutting(kFirstSide);
         t.panel().rewindClicked();
         t.run->tick();
       }},
      {"program loaded again after E Stop",
       [](RunAfterEStop& t) {
         t.eStopWhileCutting(kFirstSide);
         ASSERT_TRUE(t.bench().gcodePage().openProgram(kProgram));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.between(*this);
    ASSERT_TRUE(run->runUntil([] { return true; }, 200));
    EXPECT_EQ(runner().stoppedLine(), -1);
    const size_t mark = sentSoFar();
    questions.clear();
    panel().runSwitched(true);
    for (int i = 0; i < 30; ++i) run->tick();
    EXPECT_TRUE(questions.empty());
    const auto first = firstMove(sentSince(mark));
    ASSERT_TRUE(first);
    EXPECT_NEAR(first->first, cpiX(), 1);
    panel().runSwitched(false);
  }
}

}  // namespace
}  // namespace vorn
