// The manual-motion pages as the workbench wires them to the G-code page: the preview drawn on
// the laser path page, and a feed slide moved during a run.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

#include "core/Clock.h"
#include "core/Notifier.h"
#include "pulsegen/PageTimers.h"
#include "sim/SimLibrary.h"
#include "workbench/Workbench.h"
#include "support/ScratchDir.h"

namespace vorn::testing {
namespace {

class WorkbenchPath : public ::testing::Test {
 protected:
  void SetUp() override {
    Paths paths{dir_ + "/settings", dir_ + "/log/", std::string(VORN_SOURCE_DIR) + "/share", dir_ + "/user"};
    auto clock = std::make_unique<VirtualClock>();
    clock_ = clock.get();
    auto library = std::make_unique<sim::SimLibrary>(*clock_);
    sim_ = &library->controller();
    timers_ = std::make_unique<ClockTimers>(*clock_);
    WorkbenchOptions options;
    options.openPulsePort = false;
    bench = std::make_unique<Workbench>(std::move(clock), std::move(library), notifier, paths,
                                        *timers_, options);
    ASSERT_TRUE(bench->startUp());
  }
  void TearDown() override {
    bench.reset();
  }
  std::string writeProgram(const char* text) {
    std::string path = dir_ + "/job.gcode";
    std::ofstream(path) << text;
    return path;
  }
  void tick() {
    clock_->advance(std::chrono::milliseconds(100));
    bench->panel().tick();
  }

  RecordingNotifier notifier;
  std::unique_ptr<Workbench> bench;
  sim::SimController* sim_ = nullptr;
  VirtualClock* clock_ = nullptr;

 private:
  std::unique_ptr<ClockTimers> timers_;
  test::ScratchDir scratch_{"vorn-motion-bench"};
  const std::string dir_ = scratch_.dir().string();
};

TEST_F(WorkbenchPath, PreviewDrawsSeparateCutsAndRapidsAndFitsTheJob) {
  // Two cuts with a rapid between them: the plot holds each cut as its own path, starting at
  // the point the cut starts from, and the rapids apart.
  const LaserPathModel& m = bench->motion()->path.model;
  unsigned before = m.programRevision;
  ASSERT_TRUE(bench->gcodePage().openProgram(writeProgram(
      "G00 X1 Y1\nG01 X2 Y1 F10\nG01 X2 Y2\nG00 X3 Y0.5\nG01 X3.5 Y0.5\n")));
  EXPECT_GT(m.programRevision, before);
  ASSERT_EQ(m.cutPaths.size(), 2u);
  EXPECT_EQ(m.cutPaths[0].x, (std::vector<double>{1, 2, 2}));
  EXPECT_EQ(m.cutPaths[0].y, (std::vector<double>{1, 1, 2}));
  EXPECT_EQ(m.cutPaths[1].x, (std::vector<double>{3, 3.5}));
  ASSERT_EQ(m.rapidPaths.size(), 2u);
  EXPECT_EQ(m.rapidPaths[1].x, (std::vector<double>{2, 3}));
  EXPECT_EQ(m.rapidPaths[1].y, (std::vector<double>{2, 0.5}));
  EXPECT_EQ(m.xMaximum, 3.5);
  // Fit to the job, not the machine's whole travel.
  EXPECT_EQ(m.xAxis, (AxisRange{0, 3.5}));
  EXPECT_EQ(m.yAxis, (AxisRange{0, 2}));
}

TEST_F(WorkbenchPath, FeedSlideDuringAFeedMoveWaitsForTheNextSpeedSetUp) {
  JogPanel& jog = bench->motion()->jog;
  jog.speedSetUp();
  // Long enough that the runner is still reading it when the slide moves.
  std::string text = "G01 X0.001 Y0 F1\n";
  for (int i = 1; i <= 3000; ++i) text += "G01 X" + std::to_string(0.001 * i) + " Y0\n";
  ASSERT_TRUE(bench->gcodePage().openProgram(writeProgram(text.c_str())));
  bench->panel().runSwitched(true);
  bool feeding = false;
  for (int i = 0; i < 100 && !feeding; ++i) {
    tick();
    feeding = bench->runner()->page().state == gcode::RunState::Running &&
              bench->runner()->working().modal.motionMode == gcode::MotionMode::Feed;
  }
  ASSERT_TRUE(feeding);
  sim_->clearTranscript();
  jog.feedSlideChanged(JogPanel::kSlideZ, 50);
  for (const std::string& line : sim_->transcript()) EXPECT_NE(line, "SP ,,5000");
  bench->panel().runSwitched(false);
  jog.feedSlideChanged(JogPanel::kSlideZ, 50);
  bool sent = false;
  for (const std::string& line : sim_->transcript()) sent = sent || line == "SP ,,5000";
  EXPECT_TRUE(sent);
}

}  // namespace
}  // namespace vorn::testing
