// The manual-motion pages driving the simulated controller on the virtual clock, with the
// panel's 100 ms status tick: what the operator's buttons do to the machine.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <utility>

#include "app/Session.h"
#include "app/MachineDocument.h"
#include "core/Clock.h"
#include "core/Notifier.h"
#include "motion/MotionPages.h"
#include "sim/SimLibrary.h"
#include "support/ScratchDir.h"

namespace vorn::testing {
namespace {

using Rest = std::pair<int32_t, int32_t>;  // X, Y counts where the machine came to rest

// The session owns the clock and the simulated library, so raw pointers to both are kept before
// ownership moves into the session.
class SimMotion : public ::testing::Test {
 protected:
  void SetUp() override {
    // A controller program with the routines the pages start.
    std::ofstream(dir_ + "/vesta5.dmc") << "#AUTO\nEN\n#XHOLD\nEN\n";
    Paths paths{dir_ + "/settings", dir_ + "/log/", dir_, dir_ + "/user"};
    auto clock = std::make_unique<VirtualClock>();
    clock_ = clock.get();
    auto library = std::make_unique<sim::SimLibrary>(*clock_);
    // Positions are read from the simulated controller itself, independent of the panel's
    // readouts.
    sim_ = &library->controller();
    session = std::make_unique<Session>(std::move(clock), std::move(library), notifier, paths);
    ASSERT_TRUE(session->startUp());
    pages = std::make_unique<MotionPages>(session->panel);
    // Settling after start-up means every test begins with the machine at rest.
    settle();
  }
  void TearDown() override {
    pages.reset();
    session.reset();
  }

  ControlPanel& panel() { return session->panel; }
  JogPanel& jog() { return pages->jog; }
  int32_t counts(int axis) { return sim_->position(axis); }

  // One status tick 100 ms later.
  void tick() {
    // The clock advances before the tick, so each status poll sees 100 ms of simulated motion.
    clock_->advance(std::chrono::milliseconds(100));
    panel().tick();
  }
  // Ticks until no axis has moved for three ticks.
  void settle(int limit = 3000) {
    int still = 0;
    for (int i = 0; i < limit && still < 3; ++i) {
      tick();
      // Any moving tick resets the count. The loop ends after three quiet ticks or after the
      // limit: 3000 ticks, or 300 s of virtual time. It fails nothing itself; the checks that
      // follow catch a machine still running.
      still = panel().anyAxisMoving() ? 0 : still + 1;
    }
  }

  RecordingNotifier notifier;
  std::unique_ptr<Session> session;
  std::unique_ptr<MotionPages> pages;
  sim::SimController* sim_ = nullptr;
  VirtualClock* clock_ = nullptr;

 private:
  test::ScratchDir scratch_{"vorn-motion-sim"};
  const std::string dir_ = scratch_.dir().string();
};

TEST_F(SimMotion, AJogMovesTheAxisByExactlyItsDistance) {
  struct Case {
    int axis;
    bool minus;
    double distance;  // display units
    Units units;
    int32_t counts;
  };
  const Case cases[] = {
      {kAxisX, false, 0.1, Units::Inches, 2000},  {kAxisY, false, 0.25, Units::Inches, 5000},
      {kAxisY, true, 0.05, Units::Inches, -1000}, {kAxisZ, false, 0.05, Units::Inches, 1000},
      {kAxisW, false, 1.5, Units::Inches, 30000}, {kAxisW, true, 0.5, Units::Inches, -10000},
      {kAxisX, false, 2.54, Units::Millimetres, 2000},
      {kAxisX, true, 1.27, Units::Millimetres, -1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "axis " << c.axis << " distance " << c.distance);
    if (panel().units() != c.units) panel().setUnits(c.units);
    jog().model.distance.value = c.distance;
    // Cases move the machine cumulatively, so each case checks the change from its own starting
    // count.
    int32_t before = counts(c.axis);
    if (c.minus) {
      jog().jogMinus(c.axis);
    } else {
      jog().jogPlus(c.axis);
    }
    settle();
    EXPECT_EQ(counts(c.axis) - before, c.counts);
    // The readout, converted back to inches, must match counts / 20000 to within 1e-9.
    EXPECT_NEAR(panel().fromDisplay(panel().model().readouts[c.axis].value), counts(c.axis) / 20000.0,
                1e-9);
  }
  // No command may be rejected by the controller; on failure the message line is printed.
  EXPECT_EQ(panel().rejectedCount(), 0) << panel().model().messageLine;
}

TEST_F(SimMotion, FirstJogSetsTheZAndASpeedsOnTheController) {
  sim_->clearTranscript();
  jog().jogPlus(kAxisZ);
  settle();
  jog().jogPlus(kAxisZ);
  settle();
  int zSpeeds = 0, aSpeeds = 0;
  for (const std::string& line : sim_->transcript()) {
    zSpeeds += line == "SP ,,10000";
    // A bool adds as 0 or 1, so these count exact matches in the transcript.
    aSpeeds += line == "SP ,,,10000";
  }
  EXPECT_EQ(zSpeeds, 1);
  EXPECT_EQ(aSpeeds, 1);
  // Two default 0.1 in jogs give 2 x 2000 = 4000 counts.
  EXPECT_EQ(counts(kAxisZ), 4000);
  EXPECT_EQ(panel().rejectedCount(), 0) << panel().model().messageLine;
}

TEST_F(SimMotion, CoordinatedMovesReachHomeAndDatum) {
  jog().goToXYDatum();
  settle();
  EXPECT_EQ(counts(kAxisX), 20000);
  EXPECT_EQ(counts(kAxisY), 20000);
  jog().model.home[kAxisX].value = 0.5;
  jog().goToXYHome();
  settle();
  EXPECT_EQ(counts(kAxisX), 10000);
  EXPECT_EQ(counts(kAxisY), 0);
  jog().goXAHome();  // X home 0.5, A home 1
  settle();
  EXPECT_EQ(counts(kAxisX), 10000);
  EXPECT_EQ(counts(kAxisW), 20000);
  jog().goXADatum();  // X datum 1, A datum 0
  settle();
  EXPECT_EQ(counts(kAxisX), 20000);
  EXPECT_EQ(counts(kAxisW), 0);
  EXPECT_EQ(panel().rejectedCount(), 0) << panel().model().messageLine;
}

TEST_F(SimMotion, HomeButtonBringsEveryAxisHome) {
  jog().goToXYDatum();
  settle();
  jog().goDatum(kAxisZ);
  settle();
  panel().homeClicked();
  settle();
  EXPECT_EQ(counts(kAxisX), 0);
  EXPECT_EQ(counts(kAxisY), 0);
  EXPECT_EQ(counts(kAxisZ), 0);
  // The Home button sends each axis to its Home value, not necessarily to 0: A Home is 1 in, or
  // 20000 counts.
  EXPECT_EQ(counts(kAxisW), 20000);  // A Home is 1 in
  EXPECT_EQ(panel().rejectedCount(), 0) << panel().model().messageLine;
}

TEST_F(SimMotion, AlignmentPatternZigZagsBetweenHomeAndDatumSteppingY) {
  jog().model.distance.value = 0.25;
  jog().setZigZag(true);
  std::vector<Rest> rests;
  bool wasMoving = false;
  for (int i = 0; i < 3000 && rests.size() < 11; ++i) {
    tick();
    // A rest is recorded on the tick where motion stops, with the counts reached at that moment.
    if (wasMoving && !panel().anyAxisMoving()) rests.emplace_back(counts(kAxisX), counts(kAxisY));
    wasMoving = panel().anyAxisMoving();
  }
  jog().setZigZag(false);
  // With a 0.25 in distance Y climbs in steps of 5000 up to datum 1 (20000), then returns to 0
  // before X returns to home.
  const std::vector<Rest> expected = {
      {20000, 0}, {20000, 5000}, {0, 5000},      {0, 10000}, {20000, 10000}, {20000, 15000},
      {0, 15000}, {0, 20000},    {20000, 20000}, {20000, 0},  // Y at datum 1: back to Y home
      {0, 0},
  };
  EXPECT_EQ(rests, expected);
}

TEST_F(SimMotion, CursorJogAndZeroing) {
  LaserPathPlot& path = pages->path;
  path.cursorChanged(2, 0.5, 0.75, false);
  path.mouseReleased();
  settle();
  // 0.5 in and 0.75 in become 10000 and 15000 counts.
  EXPECT_EQ(counts(kAxisX), 10000);
  EXPECT_EQ(counts(kAxisY), 15000);
  EXPECT_EQ(path.model.cursor1, (PlotPoint{0.5, 0.75}));
  EXPECT_FALSE(path.model.travelledPath.x.empty());

  panel().setUnits(Units::Millimetres);
  path.cursorChanged(2, 25.4, 0, false);
  path.mouseReleased();
  settle();
  // In millimetres the cursor jog yields the same 19999 counts as the double-precision incremental
  // jog.
  EXPECT_EQ(counts(kAxisX), 19999);

  panel().readoutRightPressed();
  // After the right-click on the readouts, zeroAll zeroes all four axes, both in controller counts
  // and on the readouts.
  pages->zeroAxis->zeroAll();
  settle();
  for (int axis = 0; axis < 4; ++axis) {
    EXPECT_EQ(counts(axis), 0);
    EXPECT_EQ(panel().model().readouts[axis].value, 0);
  }
  EXPECT_EQ(panel().rejectedCount(), 0) << panel().model().messageLine;
}

TEST_F(SimMotion, LatchedEStopHoldsTheMachineUntilItIsSwitchedOff) {
  panel().eStopClicked(true);
  jog().model.distance.value = 1.5;
  int32_t y = counts(kAxisY);
  sim_->clearTranscript();
  jog().jogPlus(kAxisY);
  settle();
  EXPECT_EQ(counts(kAxisY), y);
  // An empty transcript shows that nothing reached the simulated controller, not merely that the
  // axis did not move.
  EXPECT_TRUE(sim_->transcript().empty());
  panel().eStopClicked(false);
  jog().jogPlus(kAxisY);
  settle();
  // 1.5 in gives 30000 counts once the latch is cleared.
  EXPECT_EQ(counts(kAxisY), y + 30000);
}

TEST_F(SimMotion, ContinuousJogTurnsAroundOnlyOnceTheAxisStandsStill) {
  jog().setForward(true);
  for (int i = 0; i < 5; ++i) tick();
  int32_t turnedAt = counts(kAxisW);
  EXPECT_GT(turnedAt, 0);
  sim_->clearTranscript();
  jog().setReverse(true);
  // Reversing a running axis first sends only the stop.
  EXPECT_EQ(sim_->transcript(), (std::vector<std::string>{"STW"}));
  int ticks = 0;
  auto reversed = [&] {
    const auto& t = sim_->transcript();
    return std::find(t.begin(), t.end(), "JG ,,,-10000;BGW") != t.end();
  };
  while (!reversed() && ticks < 50) {
    // While the reverse waits for A to stand still, the pending direction reads -1.
    EXPECT_EQ(jog().pendingJog(), -1);
    tick();
    ++ticks;
  }
  ASSERT_TRUE(reversed());
  // At least one tick must pass before the reverse jog is sent.
  EXPECT_GT(ticks, 0);
  for (int i = 0; i < 10; ++i) tick();
  EXPECT_LT(counts(kAxisW), turnedAt);  // running the other way
  EXPECT_EQ(panel().rejectedCount(), 0) << panel().model().messageLine;
  jog().setReverse(false);
  settle();
}

}  // namespace
}  // namespace vorn::testing
