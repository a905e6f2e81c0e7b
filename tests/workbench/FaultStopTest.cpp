// A servo fault or a limit switch met while a job runs on the simulated controller: the G-code
// run, the raster engraving and the alignment pattern stop and the laser gate is cleared,
// whatever the "Generate E-Stop event" option says; that option still decides the emergency
// stop and its box.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>

#include "app/LaserGate.h"
#include "raster/RasterFixtures.h"
#include "sim/SimController.h"
#include "workbench/HeadlessEngrave.h"
#include "workbench/HeadlessRun.h"
#include "support/ScratchDir.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

class FaultStop : public ::testing::Test {
 protected:
  void SetUp() override {
    options.paths = scratch.machinePaths();
  }

  // Starts a run of the square-and-circle program, armed, and ticks until it is under way.
  void startProgram(HeadlessRun& run) {
    ASSERT_TRUE(run.start()) << run.error();
    ASSERT_TRUE(run.controllerReady());
    Workbench& bench = run.workbench();
    bench.panel().setXYVelocity(1.0);
    ASSERT_TRUE(bench.gcodePage().openProgram(std::string(VORN_SOURCE_DIR) +
                                  "/tests/fixtures/gcode/square-and-circle.gcode"));
    bench.panel().laser().setArmed(true);
    bench.panel().runSwitched(true);
    for (int i = 0; i < 30; ++i) run.tick();
    ASSERT_EQ(bench.runner()->page().state, gcode::RunState::Running);
  }

  // What the controller received from line `from` on.
  static Lines since(HeadlessRun& run, size_t from) {
    const auto& all = run.simulator()->transcript();
    return Lines(all.begin() + static_cast<long>(std::min(from, all.size())), all.end());
  }
  static bool contains(const Lines& lines, const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  }
  // "ST" and then "CB 2" went out, in that order.
  static void expectStopThenGateCleared(const Lines& lines) {
    auto st = std::find(lines.begin(), lines.end(), "ST");
    ASSERT_NE(st, lines.end());
    EXPECT_NE(std::find(st, lines.end(), "CB 2"), lines.end());
  }

  test::ScratchDir scratch{"vorn-fault"};
  const std::filesystem::path& dir = scratch.dir();
  HeadlessOptions options;
};

TEST_F(FaultStop, ServoFaultOrLimitStopsTheRunWithTheEStopOptionClear) {
  struct Case {
    const char* name;
    std::function<void(sim::SimController&, Clock::Duration now)> fault;
    const char* message;
  };
  const Case cases[] = {
      {"X servo fault",
       [](sim::SimController& sim, Clock::Duration now) { sim.injectServoFault(0, now); },
       "X Servo off: job stopped, laser off"},
      {"Y forward limit",
       [](sim::SimController& sim, Clock::Duration) { sim.forceLimit(1, true, true); },
       "Y forward limit: job stopped, laser off"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeadlessRun run(options);
    startProgram(run);
    Workbench& bench = run.workbench();
    ASSERT_FALSE(bench.panel().constraints().generateEStop);
    const size_t before = run.simulator()->transcript().size();
    c.fault(*run.simulator(), run.clock().now());
    run.tick();
    EXPECT_EQ(bench.runner()->page().state, gcode::RunState::Idle);
    EXPECT_FALSE(bench.panel().model().run);
    EXPECT_EQ(bench.panel().model().messageLine, c.message);
    expectStopThenGateCleared(since(run, before));
    const size_t stopped = run.simulator()->transcript().size();
    for (int i = 0; i < 100; ++i) run.tick();
    // Nothing more begins and the laser is never gated again.
    Lines after = since(run, stopped);
    EXPECT_FALSE(contains(after, "XQ #LEN,1"));
    EXPECT_FALSE(std::any_of(after.begin(), after.end(), [](const std::string& l) {
      return l.find("BG") != std::string::npos;
    }));
    EXPECT_FALSE(run.simulator()->output(2));
    // The option alone decides the emergency stop: none here.
    EXPECT_FALSE(bench.panel().jobs().eStopLatched());
  }
}

TEST_F(FaultStop, WithTheEStopOptionTheEmergencyStopStillComesWithItsBox) {
  HeadlessRun run(options);
  startProgram(run);
  Workbench& bench = run.workbench();
  bench.panel().constraints().generateEStop = true;
  run.simulator()->injectServoFault(0, run.clock().now());
  run.tick();
  EXPECT_TRUE(bench.panel().jobs().eStopLatched());
  EXPECT_TRUE(bench.panel().model().eStop);
  EXPECT_EQ(bench.runner()->page().state, gcode::RunState::Idle);
  EXPECT_FALSE(run.simulator()->output(2));
}

TEST_F(FaultStop, ServoFaultStopsTheAlignmentPattern) {
  HeadlessRun run(options);
  ASSERT_TRUE(run.start());
  Workbench& bench = run.workbench();
  bench.panel().laser().setArmed(true);
  bench.motion()->jog.setZigZag(true);
  for (int i = 0; i < 20; ++i) run.tick();
  ASSERT_TRUE(bench.panel().jobs().has(MachineJob::AlignmentPattern));
  // Z is off on purpose while the pattern runs; that is no fault.
  EXPECT_EQ(bench.panel().model().messageLine.find("job stopped"), std::string::npos);
  const size_t before = run.simulator()->transcript().size();
  run.simulator()->injectServoFault(1, run.clock().now());
  run.tick();
  EXPECT_FALSE(bench.panel().jobs().has(MachineJob::AlignmentPattern));
  EXPECT_EQ(bench.panel().model().messageLine, "Y Servo off: job stopped, laser off");
  expectStopThenGateCleared(since(run, before));
  const size_t stopped = run.simulator()->transcript().size();
  for (int i = 0; i < 30; ++i) run.tick();
  EXPECT_FALSE(contains(since(run, stopped), "XQ #XHOLD,1"));
}

TEST_F(FaultStop, LimitStopsTheRasterEngraving) {
  std::vector<std::vector<int>> rows(40, std::vector<int>(60, 0));
  std::string picture = (dir / "picture.bmp").string();
  ASSERT_TRUE(test::grayImage(rows).save(QString::fromStdString(picture), "BMP"));
  HeadlessRun run(options);
  ASSERT_TRUE(run.start());
  const size_t before = run.simulator()->transcript().size();
  // The X forward limit closes a few seconds into the engraving.
  run.simulator()->forceLimit(0, true, false);
  EngraveOptions engrave;
  engrave.picturePath = picture;
  engrave.limitTicks = 100000;
  bool limitSet = false;
  EngraveResult result = engraveHeadless(run, engrave, [&](const EngraveProgress& p) {
    if (!limitSet && p.machineMs > 3000) {
      run.simulator()->forceLimit(0, true, true);
      limitSet = true;
    }
  });
  ASSERT_TRUE(limitSet);
  EXPECT_TRUE(result.finished);
  EXPECT_LT(result.linesSent, result.rows);
  EXPECT_FALSE(run.workbench().rasterModel().run);
  EXPECT_EQ(run.workbench().panel().model().messageLine, "X forward limit: job stopped, laser off");
  Lines lines = since(run, before);
  auto st = std::find(lines.begin(), lines.end(), "ST");
  ASSERT_NE(st, lines.end());
  EXPECT_NE(std::find(st, lines.end(), "CB 2"), lines.end());
  EXPECT_FALSE(std::any_of(st, lines.end(),
                           [](const std::string& l) { return l.rfind("XQ #Z", 0) == 0; }));
  EXPECT_FALSE(run.simulator()->output(2));
}

}  // namespace
}  // namespace vorn
