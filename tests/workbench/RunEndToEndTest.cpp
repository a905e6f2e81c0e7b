// A program run headless on the simulated controller: what the laser burned, and what the
// controller received.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "app/LaserGate.h"
#include "core/Format.h"
#include "import/BuiltInConverter.h"
#include "sim/SimController.h"
#include "workbench/HeadlessRun.h"
#include "workbench/RecipeApply.h"
#include "support/ScratchDir.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

class RunEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    options.paths = scratch.machinePaths("vorn V 4.settings");
  }

  // Runs `program` from the fixtures (or at a full path) as the Run button would; false when it
  // did not finish.
  bool runProgram(HeadlessRun& run, const std::string& program, bool armed) {
    if (!run.start() || !run.controllerReady()) return false;
    Workbench& bench = run.workbench();
    bench.panel().setXYVelocity(1.0);
    const std::string path = program.front() == '/'
                                 ? program
                                 : std::string(VORN_SOURCE_DIR) + "/tests/fixtures/gcode/" + program;
    if (!bench.gcodePage().openProgram(path)) return false;
    if (armed) bench.panel().laser().setArmed(true);
    bench.panel().runSwitched(true);
    return run.runUntil(
        [&] { return bench.runner()->page().state == gcode::RunState::Idle; }, 20000);
  }

  test::ScratchDir scratch{"vorn-run"};
  const std::filesystem::path& dir = scratch.dir();
  HeadlessOptions options;
};

// Distance from (x, y) to the outline of the square (1,1)-(3,3) or the circle of radius
// `radius` around (6, 2), inches.
double distanceToShapes(double x, double y, double radius = 1) {
  double dx = std::max({1 - x, 0.0, x - 3}), dy = std::max({1 - y, 0.0, y - 3});
  double outside = std::hypot(dx, dy);
  double inside = std::min({x - 1, 3 - x, y - 1, 3 - y});
  double square = outside > 0 ? outside : inside;
  double circle = std::abs(std::hypot(x - 6, y - 2) - radius);
  return std::min(square, circle);
}

// The laser burned the square (1,1)-(3,3) and the circle of radius `radius` around (6, 2), all
// of them and nothing else, and ended with the laser off.
void ExpectSquareAndCircleBurned(HeadlessRun& run, double radius = 1) {
  std::vector<sim::BurnStroke> burn = run.simulator()->burnRecord();
  ASSERT_FALSE(burn.empty());
  constexpr double kSpot = 0.01;  // inches
  // Every burned point lies on a shape...
  for (const sim::BurnStroke& s : burn) {
    for (double t : {0.0, 0.5, 1.0}) {
      double x = s.x0 + (s.x1 - s.x0) * t, y = s.y0 + (s.y1 - s.y0) * t;
      EXPECT_LT(distanceToShapes(x, y, radius), kSpot) << x << "," << y;
    }
  }
  // ...and every part of each shape was burned.
  auto burnedNear = [&](double x, double y) {
    for (const sim::BurnStroke& s : burn) {
      double vx = s.x1 - s.x0, vy = s.y1 - s.y0, len2 = vx * vx + vy * vy;
      double t = len2 > 0 ? std::clamp(((x - s.x0) * vx + (y - s.y0) * vy) / len2, 0.0, 1.0) : 0;
      if (std::hypot(s.x0 + vx * t - x, s.y0 + vy * t - y) < kSpot) return true;
    }
    return false;
  };
  for (int i = 0; i < 40; ++i) {
    double u = 1 + 2.0 * i / 40;
    EXPECT_TRUE(burnedNear(u, 1)) << u;
    EXPECT_TRUE(burnedNear(3, u)) << u;
    EXPECT_TRUE(burnedNear(u, 3)) << u;
    EXPECT_TRUE(burnedNear(1, u)) << u;
    double a = 2 * M_PI * i / 40;
    EXPECT_TRUE(burnedNear(6 + radius * std::cos(a), 2 + radius * std::sin(a))) << a;
  }
  EXPECT_EQ(run.workbench().panel().rejectedCount(), 0);
  EXPECT_FALSE(run.simulator()->output(2));  // the laser is off at the end
}

TEST_F(RunEndToEnd, ArmedRunBurnsTheSquareAndTheCircleAndNothingElse) {
  HeadlessRun run(options);
  ASSERT_TRUE(runProgram(run, "square-and-circle.gcode", true));
  ExpectSquareAndCircleBurned(run);
  EXPECT_EQ(run.workbench().runner()->stream().sequencesBegun(), 2);
}

TEST_F(RunEndToEnd, SvgDrawingConvertsAndBurnsAsDrawn) {
  // The square and a circle drawn in millimetres on a 8 x 4 inch page, the square through a
  // transform and a <use>: the conversion and the run burn them where a viewer shows them.
  const std::string drawing = (dir / "shapes.svg").string();
  std::ofstream(drawing) << R"svg(<svg xmlns="http://www.w3.org/2000/svg"
      xmlns:xlink="http://www.w3.org/1999/xlink" width="203.2mm" height="101.6mm"
      viewBox="0 0 203.2 101.6">
    <defs><rect id="square" width="25.4" height="25.4"/></defs>
    <g transform="scale(2)"><use xlink:href="#square" x="12.7" y="12.7" fill="none"
       stroke="#ff0000" stroke-width="0.1"/></g>
    <circle cx="152.4" cy="50.8" r="25.4" fill="#0000ff"/>
  </svg>)svg";
  ImportState state;
  state.inputPath = drawing;
  LayerRows rows = initialLayerRows();
  fillRowsFromLayers(rows, readLayerTable(drawing));
  EXPECT_EQ(rows[0].caption, "#ff0000");
  EXPECT_EQ(rows[1].caption, "#0000ff");
  PreviewLists preview;
  const GenerateResult converted =
      generateProgram(state, rows, false, ConvertOptions{}, preview, ConvertProgress{});
  ASSERT_EQ(converted.outcome, GenerateOutcome::Converted) << state.statusText;
  EXPECT_EQ(converted.outputPath, (dir / "shapes.gcode").string());

  HeadlessRun run(options);
  ASSERT_TRUE(runProgram(run, converted.outputPath, true));
  ExpectSquareAndCircleBurned(run, 1.0);
}

TEST_F(RunEndToEnd, DisarmedRunMovesButBurnsNothing) {
  HeadlessRun run(options);
  ASSERT_TRUE(runProgram(run, "square-and-circle.gcode", false));
  EXPECT_TRUE(run.simulator()->burnRecord().empty());
  const auto& sent = run.simulator()->transcript();
  EXPECT_NE(std::find(sent.begin(), sent.end(), "VE;BGS"), sent.end());
  EXPECT_EQ(std::find(sent.begin(), sent.end(), "XQ #LEN,1"), sent.end());
}

TEST_F(RunEndToEnd, BurnPictureIsWritten) {
  options.burn = (dir / "burn.png").string();
  options.burnDpi = 20;
  HeadlessRun run(options);
  ASSERT_TRUE(runProgram(run, "square-and-circle.gcode", true));
  ASSERT_TRUE(run.writeBurn());
  EXPECT_GT(fs::file_size(options.burn), 100u);
}

TEST_F(RunEndToEnd, UnknownControllerIsRefused) {
  options.controller = "serial://x";
  HeadlessRun run(options);
  EXPECT_FALSE(run.start());
  EXPECT_NE(run.error().find("unknown controller"), std::string::npos);
}

TEST_F(RunEndToEnd, MaterialRecipeSetsSpeedPowerAndPulseGenerator) {
  HeadlessRun run(options);
  ASSERT_TRUE(run.start() && run.controllerReady());
  Workbench& bench = run.workbench();
  bench.panel().laser().setArmed(true);
  run.simulator()->clearTranscript();
  MaterialRecipe recipe;
  recipe.name = "Felt";
  recipe.speed = 0.5;
  recipe.watts = 30;
  recipe.frequency = 1000;
  recipe.pulseWidth = 20;
  ApplyRecipeToMachine(bench, recipe);
  EXPECT_EQ(bench.panel().model().xyVelocity, 0.5);
  EXPECT_EQ(bench.panel().model().powerKnob, 30);
  const int counts = static_cast<int>(0.5 * bench.doc().settings().countsPerInchX);
  EXPECT_THAT(run.simulator()->transcript(),
              ::testing::Contains(format("SP %d,%d;VS%d,%d", counts, counts, counts, counts)));
  // 1000 Hz lies in the second range, which now programs the generator.
  const PwmPageModel& pulse = bench.pulsePage()->model;
  EXPECT_EQ(pulse.activeRange, 2);
  EXPECT_EQ(pulse.frequencyHz, 1000);
  EXPECT_EQ(pulse.pulseWidthUs, 20);
}

}  // namespace
}  // namespace vorn
