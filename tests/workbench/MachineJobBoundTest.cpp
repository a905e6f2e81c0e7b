// The desktop program's jobs on a controller elsewhere: the window's beat (the panel's tick, then
// the estimates and the job's bound) stops whichever job has the machine once it is past its
// bound, when the controller never finishes (every axis reported moving, positions creeping on,
// the buffer always full: the panel's stall check never fires). The controller is left stopped
// ("ST", then "CB 2"). The same jobs on a controller that does its work end untouched.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "app/JobBound.h"
#include "app/LaserGate.h"
#include "cli/LyingController.h"
#include "controller/CommandLog.h"
#include "sim/SimController.h"
#include "sim/SimServer.h"
#include "support/ScratchDir.h"
#include "workbench/BackgroundEstimates.h"
#include "workbench/HeadlessEngrave.h"
#include "workbench/HeadlessRun.h"

namespace vorn {
namespace {

using namespace std::chrono_literals;
using Ms = std::chrono::milliseconds;

enum class Job {
  Run,                // started once the program's estimate is there
  RunBeforeEstimate,  // Run in the beat the program came: no estimate asked yet
  Engraving,          // started once the picture's estimate is there
  EngravingBeforeEstimate,
  Frame,
};

struct JobCase {
  const char* name;
  Job job;
  std::vector<std::string> lieFrom;  // the commands after which the controller lies
  const char* from;                  // where the bound is counted from, as the reason says
};

void PrintTo(const JobCase& c, std::ostream* os) {
  *os << c.name;
}

class WindowJobBound : public ::testing::TestWithParam<JobCase> {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(server_.start("127.0.0.1", 0, &error)) << error;
    program_ = (scratch_.dir() / "short.gcode").string();
    std::ofstream(program_) << "G20\nG00 X0.5 Y0.5\nG01 X0.7 Y0.5\nG01 X0.7 Y0.7\nG00 X0 Y0\nM30\n";
    // Two rows of a short black bar.
    QImage image(20, 2, QImage::Format_ARGB32);
    image.fill(qRgba(0, 0, 0, 255));
    picture_ = (scratch_.dir() / "bar.png").string();
    ASSERT_TRUE(image.save(QString::fromStdString(picture_), "PNG"));
  }

  // The workbench on a controller at `port` (a liar's, or the simulator's own), its jobs bound
  // as the desktop program binds them for tcp://.
  void open(uint16_t port) {
    HeadlessOptions options;
    options.paths = scratch_.machinePaths();
    options.controller = "tcp://127.0.0.1:" + std::to_string(port);
    run_ = std::make_unique<HeadlessRun>(options);
    ASSERT_TRUE(run_->start()) << run_->error();
    ASSERT_TRUE(run_->controllerReady());
    bench().estimates()->jobBound.enabled = true;
    bench().session().log.setLogging(true);  // the operator's command log
    bench().panel().setXYVelocity(1.0);
  }
  Workbench& bench() { return run_->workbench(); }

  // The window follows the workbench on every beat.
  void beat() {
    run_->tick();
    bench().estimates()->follow(bench());
  }
  bool beatUntil(const std::function<bool()>& done, std::chrono::steady_clock::duration limit) {
    const auto start = std::chrono::steady_clock::now();
    while (!done()) {
      if (std::chrono::steady_clock::now() - start > limit) return false;
      beat();
    }
    return true;
  }

  // Starts the job as its control does; the job's motion (ms) once it is known: the estimate,
  // or the frame's path. For a job started before its estimate, `arrived` is set when the
  // estimate came.
  int64_t startJob(Job job) {
    Workbench& b = bench();
    switch (job) {
      case Job::Run:
      case Job::RunBeforeEstimate:
        EXPECT_TRUE(b.gcodePage().openProgram(program_));
        if (job == Job::Run) {
          EXPECT_TRUE(beatUntil([&] { return b.timeLeft().known(); }, 60s));
          EXPECT_TRUE(b.timeLeft().known());
        }
        b.panel().laser().setArmed(true);
        b.panel().runSwitched(true);
        EXPECT_TRUE(b.runner()->active());
        return job == Job::Run ? b.timeLeft().estimateMs() : -1;
      case Job::Engraving:
      case Job::EngravingBeforeEstimate: {
        EngraveOptions options;
        options.picturePath = picture_;
        options.size = 0.5;
        options.resolution = 50;
        EXPECT_TRUE(loadPictureWith(b, options));
        const auto ready = [&] {
          const EstimateWorker::Status s = b.estimates()->picture.status();
          return s.ready && s.estimate().ok;
        };
        if (job == Job::Engraving) {
          EXPECT_TRUE(beatUntil(ready, 60s));
        }
        b.engraver()->runChanged(true);
        EXPECT_TRUE(b.rasterHost()->rasterActive()) << b.panel().model().messageLine;
        return job == Job::Engraving ? b.estimates()->picture.status().estimate().machineMs : -1;
      }
      case Job::Frame:
        EXPECT_TRUE(b.gcodePage().openProgram(program_));
        EXPECT_TRUE(b.frameProgram()) << b.panel().model().messageLine;
        EXPECT_TRUE(b.frame()->pathMs().has_value());
        return b.frame()->pathMs().value_or(-1);
    }
    return -1;
  }
  // The job's motion from its estimate, for a job started before it.
  int64_t arrivedEstimateMs(Job job) {
    if (job == Job::RunBeforeEstimate)
      return bench().timeLeft().known() ? bench().timeLeft().estimateMs() : -1;
    const EstimateWorker::Status s = bench().estimates()->picture.status();
    return s.ready && s.estimate().ok ? s.estimate().machineMs : -1;
  }

  std::string commandLogText() {
    std::ifstream in(bench().session().log.fileName());
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  test::ScratchDir scratch_{"vorn-jobbound"};
  SystemClock clock_;
  sim::SimController sim_{clock_, sim::SimConfig{}};
  sim::SimServer server_{sim_};
  std::string program_;
  std::string picture_;
  std::unique_ptr<HeadlessRun> run_;
};

TEST_P(WindowJobBound, AJobOnAControllerThatNeverFinishesIsStoppedPastItsBound) {
  const JobCase& c = GetParam();
  test::LyingController liar(server_.port(), test::Lie::EndlessMotion, c.lieFrom);
  open(liar.port());
  const auto start = std::chrono::steady_clock::now();
  int64_t motionMs = startJob(c.job);
  auto cameAt = start;  // when the job's motion became known
  if (motionMs < 0) {
    // The estimate is asked for once the job has the machine, and the bound follows it.
    ASSERT_TRUE(beatUntil([&] { return arrivedEstimateMs(c.job) >= 0; }, 60s));
    cameAt = std::chrono::steady_clock::now();
    motionMs = arrivedEstimateMs(c.job);
  }
  ASSERT_GT(motionMs, 0);
  const Ms bound(JobBound::allowanceMs(motionMs));
  beatUntil([&] { return !bench().panel().faultStop().empty(); }, bound + 30s);
  const auto took = std::chrono::steady_clock::now() - start;

  EXPECT_TRUE(liar.lying());
  const ControlPanel& panel = bench().panel();
  EXPECT_THAT(panel.faultStop(), ::testing::HasSubstr("the job is past its bound"));
  EXPECT_THAT(panel.faultStop(), ::testing::HasSubstr(std::string("left from ") + c.from));
  EXPECT_THAT(panel.model().messageLine, ::testing::HasSubstr("the job is past its bound"));
  EXPECT_THAT(commandLogText(), ::testing::HasSubstr("the job is past its bound"));
  EXPECT_FALSE(panel.jobs().busy());
  EXPECT_FALSE(bench().runner()->active());
  EXPECT_FALSE(bench().rasterModel().run);
  // Not before the margin a bound always has; not much after the bound of the whole job,
  // counted from its start or, for the run, from when its estimate came.
  EXPECT_GT(took, Ms(JobBound::kMarginMs));
  EXPECT_LT(took, (cameAt - start) + bound + 5s);

  // After the controller began to lie, "ST" and then "CB 2" reached it.
  std::this_thread::sleep_for(500ms);  // the deceleration after the stop
  server_.stop();
  const std::vector<std::string> lines = sim_.transcript();
  const auto lying = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.find(c.lieFrom.front()) != std::string::npos;
  });
  ASSERT_NE(lying, lines.end());
  const auto stop = std::find(lying, lines.end(), "ST");
  ASSERT_NE(stop, lines.end());
  EXPECT_NE(std::find(stop, lines.end(), "CB 2"), lines.end());
  // The controller itself: no sequence, no laser routine, the gate clear, no axis moving.
  const auto ask = [&](const char* query) { return std::atof(sim_.command(query).c_str()); };
  EXPECT_EQ(ask("MG _BGS"), 0) << "the vector sequence still runs";
  EXPECT_EQ(ask("MG _HX1"), 0) << "the laser routine or the engraving's line still runs";
  EXPECT_EQ(ask("MG @OUT[2]"), 0) << "the laser gate is still set";
  for (const char* query : {"MG _BGX", "MG _BGY", "MG _BGZ", "MG _BGW"}) {
    EXPECT_EQ(ask(query), 0) << query;
  }
}

TEST_P(WindowJobBound, AJobThatEndsInTimeIsLeftAlone) {
  const JobCase& c = GetParam();
  open(server_.port());
  startJob(c.job);
  const Workbench& b = bench();
  // Ended of itself: the machine given back and still, no fault.
  ASSERT_TRUE(beatUntil(
      [&] { return !b.panel().jobs().busy() && !b.runner()->active() && !b.panel().anyAxisMoving(); },
      90s));
  EXPECT_EQ(b.panel().faultStop(), "");
  EXPECT_THAT(b.panel().model().messageLine, ::testing::HasSubstr("ended after"));
  EXPECT_THAT(commandLogText(), ::testing::Not(::testing::HasSubstr("past its bound")));
  switch (c.job) {
    case Job::Run:
    case Job::RunBeforeEstimate:
      EXPECT_EQ(b.panel().model().progress, 100);
      break;
    case Job::Engraving:
    case Job::EngravingBeforeEstimate:
      EXPECT_EQ(b.engraver()->job().row, b.engraver()->job().lastRow + 1);
      break;
    case Job::Frame:
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    EachJob, WindowJobBound,
    ::testing::Values(JobCase{"run", Job::Run, {"XQ #LEN"}, "line "},
                      JobCase{
                          "run_before_its_estimate", Job::RunBeforeEstimate, {"XQ #LEN"}, "line "},
                      JobCase{"engraving", Job::Engraving, {"XQ #ZIG"}, "the engraving's start"},
                      JobCase{"engraving_before_its_estimate",
                              Job::EngravingBeforeEstimate,
                              {"XQ #ZIG"},
                              "the engraving's start"},
                      JobCase{"frame", Job::Frame, {"BGXY"}, "the frame's start"}),
    [](const ::testing::TestParamInfo<JobCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vorn
