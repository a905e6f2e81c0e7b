// Every way out of a job stops the machine first: an interruption (SIGINT, SIGTERM), closing the
// workbench (the window), and a controller that stops answering, which is noticed within the
// link's stated time and never taken for the end of the job.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "app/LaserGate.h"
#include "controller/ControllerLink.h"
#include "sim/SimController.h"
#include "workbench/HeadlessRun.h"
#include "support/ScratchDir.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

class JobStop : public ::testing::Test {
 protected:
  void SetUp() override {
    options.paths = scratch.machinePaths("vorn V 4.settings");
    run = std::make_unique<HeadlessRun>(options);
  }
  void TearDown() override {
    HeadlessRun::noteSignal(0);
    run.reset();
  }

  // Starts the square-and-circle program armed and ticks until the laser is on.
  void startCutting() {
    ASSERT_TRUE(run->start());
    ASSERT_TRUE(run->controllerReady());
    Workbench& bench = run->workbench();
    bench.panel().setXYVelocity(1.0);
    ASSERT_TRUE(bench.gcodePage().openProgram(std::string(VORN_SOURCE_DIR) +
                                  "/tests/fixtures/gcode/square-and-circle.gcode"));
    bench.panel().laser().setArmed(true);
    bench.panel().runSwitched(true);
    for (int i = 0; i < 600 && !run->simulator()->output(2); ++i) run->tick();
    ASSERT_TRUE(run->simulator()->output(2)) << "the laser never came on";
    for (int i = 0; i < 5; ++i) run->tick();  // well inside the cut
  }

  // What the controller received after the `mark`th transcript line.
  std::vector<std::string> sentSince(size_t mark) {
    const auto& all = run->simulator()->transcript();
    return {all.begin() + static_cast<long>(mark), all.end()};
  }

  test::ScratchDir scratch{"vorn-jobstop"};
  const std::filesystem::path& dir = scratch.dir();
  HeadlessOptions options;
  std::unique_ptr<HeadlessRun> run;
};

class Interruption : public JobStop, public ::testing::WithParamInterface<int> {};

TEST_P(Interruption, SendsTheStopAndClearsTheLaserGate) {
  const int signal = GetParam();
  startCutting();
  const size_t mark = run->simulator()->transcript().size();
  HeadlessRun::noteSignal(signal);
  run->tick();
  EXPECT_TRUE(run->stopped());
  EXPECT_EQ(run->exitStatus(), 128 + signal);
  EXPECT_THAT(run->stopReason(), ::testing::HasSubstr("sent ST and CB 2 to the controller"));
  EXPECT_THAT(sentSince(mark), ::testing::IsSupersetOf({"ST", "CB 2"}));
  EXPECT_FALSE(run->simulator()->output(2));
  // Nothing more goes out once the job is stopped, and closing sends no second stop.
  const size_t after = run->simulator()->transcript().size();
  run->tick();
  EXPECT_EQ(run->simulator()->transcript().size(), after);
  run->workbench().close();
  EXPECT_THAT(sentSince(after), ::testing::Not(::testing::Contains("ST")));
}

INSTANTIATE_TEST_SUITE_P(Signals, Interruption, ::testing::Values(SIGINT, SIGTERM));

TEST_F(JobStop, ClosingDuringAJobStopsTheMachineFirst) {
  startCutting();
  const size_t mark = run->simulator()->transcript().size();
  testing::internal::CaptureStderr();
  run->workbench().close();
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_THAT(sentSince(mark), ::testing::IsSupersetOf({"ST", "CB 2"}));
  EXPECT_FALSE(run->simulator()->output(2));
  EXPECT_THAT(said, ::testing::HasSubstr("leaving during a job: sent ST and CB 2"));
}

TEST_F(JobStop, ClosingWhenIdleSendsNoStop) {
  ASSERT_TRUE(run->start());
  const size_t mark = run->simulator()->transcript().size();
  run->workbench().close();
  EXPECT_THAT(sentSince(mark), ::testing::Not(::testing::Contains("ST")));
}

TEST_F(JobStop, ASilentControllerIsLostWithinTheStatedTimeAndStopsTheJob) {
  startCutting();
  run->workbench().session().log.setLogging(true);  // the operator's command log
  run->simulator()->setSilent(true);
  const auto start = std::chrono::steady_clock::now();
  // The embedded controller's silence costs no time per call: only real time counts.
  while (!run->stopped() && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
    run->tick();
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  RecordProperty("seconds_to_notice", std::to_string(seconds));
  ASSERT_TRUE(run->stopped());
  EXPECT_GE(seconds, ControllerLink::kLostAfterMs / 1000.0);
  EXPECT_LT(seconds, ControllerLink::kLostAfterMs / 1000.0 + 2);
  EXPECT_EQ(run->exitStatus(), 3);
  EXPECT_THAT(run->stopReason(), ::testing::HasSubstr("lost the controller 'sim'"));
  EXPECT_THAT(run->stopReason(), ::testing::HasSubstr("has not answered"));
  const ControlPanel& panel = run->workbench().panel();
  EXPECT_THAT(panel.model().messageLine, ::testing::StartsWith("Controller lost: "));
  EXPECT_FALSE(panel.model().run);
  EXPECT_EQ(run->workbench().runner()->page().state, gcode::RunState::Idle);
  EXPECT_FALSE(panel.anyAxisMoving());
  // The panel says so in the command log too.
  ASSERT_TRUE(fs::is_directory(options.paths.logDir));
  bool logged = false;
  for (const auto& entry : fs::directory_iterator(options.paths.logDir)) {
    std::ifstream in(entry.path());
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    logged = logged || text.find("Controller lost: ") != std::string::npos;
  }
  EXPECT_TRUE(logged);
}

}  // namespace
}  // namespace vorn
