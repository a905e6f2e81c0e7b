// The desktop program's G-code run on a controller elsewhere that never finishes (every axis
// reported moving, positions creeping on, the buffer always full: the panel's stall check never
// fires): the window's tick, which hands the program's estimate to the run, stops the run as a
// fault once it is past its bound, and the controller is left stopped.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "app/JobBound.h"
#include "app/LaserGate.h"
#include "cli/LyingController.h"
#include "sim/SimController.h"
#include "sim/SimServer.h"
#include "support/ScratchDir.h"
#include "workbench/BackgroundEstimates.h"
#include "workbench/HeadlessRun.h"

namespace vorn {
namespace {

using namespace std::chrono_literals;

TEST(RunBound, TheWindowsRunOnAControllerThatNeverFinishesStopsPastItsBound) {
  test::ScratchDir scratch{"vorn-runbound"};
  SystemClock clock;
  sim::SimController sim(clock, sim::SimConfig{});
  sim::SimServer server(sim);
  std::string error;
  ASSERT_TRUE(server.start("127.0.0.1", 0, &error)) << error;
  // The lie begins with the laser routine, once the run is under way.
  test::LyingController liar(server.port(), test::Lie::EndlessMotion);

  const std::string program = (scratch.dir() / "short.gcode").string();
  std::ofstream(program) << "G20\nG00 X0.5 Y0.5\nG01 X0.7 Y0.5\nG01 X0.7 Y0.7\nG00 X0 Y0\nM30\n";
  HeadlessOptions options;
  options.paths = scratch.machinePaths();
  options.controller = "tcp://127.0.0.1:" + std::to_string(liar.port());
  HeadlessRun run(options);
  ASSERT_TRUE(run.start()) << run.error();
  ASSERT_TRUE(run.controllerReady());
  Workbench& bench = run.workbench();
  bench.estimates()->runBound.enabled = true;  // as the desktop program sets it for tcp://
  bench.panel().setXYVelocity(1.0);
  ASSERT_TRUE(bench.gcodePage().openProgram(program));

  // The window follows the workbench on every beat; the estimate is computed meanwhile.
  const auto beat = [&] {
    run.tick();
    bench.estimates()->follow(bench);
  };
  for (int i = 0; i < 600 && !bench.timeLeft().known(); ++i) beat();
  ASSERT_TRUE(bench.timeLeft().known());
  const int64_t estimateMs = bench.timeLeft().estimateMs();

  bench.panel().laser().setArmed(true);
  const auto start = std::chrono::steady_clock::now();
  bench.panel().runSwitched(true);
  const auto bound = std::chrono::milliseconds(JobBound::allowanceMs(estimateMs));
  while (bench.panel().faultStop().empty() && std::chrono::steady_clock::now() - start < bound + 30s) {
    beat();
  }
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(liar.lying());
  EXPECT_THAT(bench.panel().faultStop(), ::testing::HasSubstr("the job is past its bound"));
  EXPECT_FALSE(bench.runner()->active());
  // Not before the margin a bound always has, and not much after the whole program's bound.
  EXPECT_GT(took, std::chrono::milliseconds(JobBound::kMarginMs));
  EXPECT_LT(took, bound + 5s);

  // After the laser routine began, "ST" and then "CB 2" reached the controller.
  std::this_thread::sleep_for(500ms);  // the deceleration after the stop
  server.stop();
  const std::vector<std::string> lines = sim.transcript();
  const auto lying = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("XQ #LEN") != std::string::npos;
  });
  ASSERT_NE(lying, lines.end());
  const auto stop = std::find(lying, lines.end(), "ST");
  ASSERT_NE(stop, lines.end());
  EXPECT_NE(std::find(stop, lines.end(), "CB 2"), lines.end());
  // The controller itself: no sequence, no laser routine, the gate clear, no axis moving.
  const auto ask = [&](const char* query) { return std::atof(sim.command(query).c_str()); };
  EXPECT_EQ(ask("MG _BGS"), 0) << "the vector sequence still runs";
  EXPECT_EQ(ask("MG _HX1"), 0) << "the laser routine still runs";
  EXPECT_EQ(ask("MG @OUT[2]"), 0) << "the laser gate is still set";
  for (const char* query : {"MG _BGX", "MG _BGY", "MG _BGZ", "MG _BGW"}) {
    EXPECT_EQ(ask(query), 0) << query;
  }
}

}  // namespace
}  // namespace vorn
