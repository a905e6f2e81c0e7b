// A network controller (`vorn sim --listen` on loopback) that dies, freezes (SIGSTOP), goes mute
// or refuses the connection while `vorn run` cuts: the run notices within the link's stated
// time, exits non-zero naming the controller, and never hangs. An interrupted run sends the
// stop and "CB 2" first, as the server's transcript shows; so does one that crashes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QImage>
#include <cmath>
#include <cstring>
#include <functional>

#include "app/JobBound.h"
#include "cli/LyingController.h"
#include "cli/ProcessSupport.h"
#include "config/MachineSettings.h"
#include "controller/ControllerLink.h"
#include "support/ScratchDir.h"

namespace vorn::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class LinkFault : public ::testing::Test {
 protected:
  void SetUp() override {
    env = isolatedEnv(dir);
    port = freePort();
    address = "tcp://127.0.0.1:" + std::to_string(port);
    program = (dir / "long.gcode").string();
    // One cut of 6 in at 0.5 in/s: twelve seconds with the laser on.
    std::ofstream(program) << "G20\nG00 X0.5 Y0.5\nG01 X6.5 Y0.5\nG00 X0 Y0\nM30\n";
  }
  void TearDown() override {
    run.reset();
    sim.reset();
  }

  void startServer() {
    sim = std::make_unique<Process>(
        std::vector<std::string>{"sim", "--listen", "127.0.0.1:" + std::to_string(port),
                                 "--transcript", transcript().string()},
        env, dir, "sim");
    for (int i = 0; i < 200 && !accepting(port); ++i) std::this_thread::sleep_for(25ms);
    ASSERT_TRUE(accepting(port)) << sim->err();
  }
  // Starts the long cut and waits until the controller has switched the laser on.
  void startCutting() {
    run = std::make_unique<Process>(
        std::vector<std::string>{"run", program, "--arm", "--xy-velocity", "0.5", "--controller",
                                 address},
        env, dir, "run");
    for (int i = 0; i < 400 && !sent("XQ #LEN,1"); ++i) std::this_thread::sleep_for(25ms);
    ASSERT_TRUE(sent("XQ #LEN,1")) << run->err();
    std::this_thread::sleep_for(300ms);
  }
  // What the simulator says to a console line ("MG _BGS" and the like), as a number.
  double ask(const std::string& query) {
    const size_t before = sim->out().size();
    sim->write(query + "\n");
    for (int i = 0; i < 200; ++i) {
      const std::string out = sim->out();
      if (out.size() > before && out.back() == '\n') {
        // A query the simulator refuses ("?") is no answer, not a 0.
        char* end = nullptr;
        const double value = std::strtod(out.c_str() + before, &end);
        if (end == out.c_str() + before)
          ADD_FAILURE() << query << " was answered " << out.substr(before);
        return value;
      }
      std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "no answer to " << query;
    return -1;
  }
  // The machine as vorn left it: no sequence, no laser routine, the laser gate clear, no
  // axis moving.
  void expectMachineLeftStopped() {
    std::this_thread::sleep_for(500ms);  // the deceleration after the stop
    EXPECT_EQ(ask("MG _BGS"), 0) << "the vector sequence still runs";
    EXPECT_EQ(ask("MG _HX1"), 0) << "the laser routine still runs";
    EXPECT_EQ(ask("MG @OUT[2]"), 0) << "the laser gate is still set";
    for (const char* axis : {"X", "Y", "Z", "W"}) {
      EXPECT_EQ(ask(std::string("MG _BG") + axis), 0) << "the " << axis << " axis still moves";
    }
  }
  void startCuttingThrough(uint16_t proxyPort) {
    run = std::make_unique<Process>(
        std::vector<std::string>{"run", program, "--arm", "--xy-velocity", "0.5", "--controller",
                                 "tcp://127.0.0.1:" + std::to_string(proxyPort)},
        env, dir, "run");
  }
  fs::path transcript() const { return dir / "sim.transcript"; }
  std::vector<std::string> transcriptLines() const {
    std::vector<std::string> lines;
    std::istringstream in(readText(transcript()));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  bool sent(const std::string& line) const {
    auto lines = transcriptLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  test::ScratchDir scratch{"vorn-linkfault"};
  const std::filesystem::path& dir = scratch.dir();
  std::vector<std::string> env;
  uint16_t port = 0;
  std::string address, program;
  std::unique_ptr<Process> sim, run;
};

struct Fault {
  const char* name;
  std::function<void(Process& sim)> inject;
};

TEST_F(LinkFault, ALostControllerEndsTheRunNonZeroWithinTheStatedTime) {
  const Fault faults[] = {
      {"killed", [](Process& p) { p.signal(SIGKILL); }},
      {"stopped", [](Process& p) { p.signal(SIGSTOP); }},
      {"mute", [](Process& p) { p.write("!silent on\n"); }},
  };
  const double limit = ControllerLink::kLostAfterMs / 1000.0 + 3;
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    startServer();
    startCutting();
    const auto start = std::chrono::steady_clock::now();
    fault.inject(*sim);
    const std::optional<int> status = run->wait(30s);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    RecordProperty(std::string("seconds_to_notice_") + fault.name, std::to_string(seconds));
    ASSERT_TRUE(status) << "still running after 30 s";
    EXPECT_EQ(*status, 3) << run->err();
    EXPECT_LT(seconds, limit);
    EXPECT_THAT(run->err(), ::testing::HasSubstr("lost the controller '" + address + "'"));
    run.reset();
    sim.reset();
    port = freePort();
    address = "tcp://127.0.0.1:" + std::to_string(port);
  }
}

// Once the laser routine runs, the controller's answers go wrong; its commands still reach it.
// vorn gives up (or stops the job on a fault), and the controller is left stopped: by the same
// connection where that still works, by a fresh one where it does not.
TEST_F(LinkFault, AControllerThatLiesIsStoppedAndTheJobIsNeverReportedDone) {
  const struct {
    Lie lie;
    int status;
  } cases[] = {
      {Lie::Late, 3},          {Lie::Latency, 3},        {Lie::Previous, 3},
      {Lie::Garbage, 3},       {Lie::FramedGarbage, 3},  {Lie::Endless, 3},
      {Lie::CloseMidAnswer, 3}, {Lie::NeverRead, 3},     {Lie::RefuseAll, 3},
      {Lie::BufferSpace, 4},   {Lie::AlwaysMoving, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(lieName(c.lie));
    startServer();
    LyingController liar(port, c.lie);
    const auto start = std::chrono::steady_clock::now();
    startCuttingThrough(liar.port());
    const std::optional<int> status = run->wait(40s);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(status) << "still running after 40 s";
    EXPECT_TRUE(liar.lying()) << run->err();
    EXPECT_EQ(*status, c.status) << run->err();
    // The cut takes twelve seconds at least: no lie ends it early with success.
    if (c.status == 3) {
      EXPECT_THAT(run->err(), ::testing::HasSubstr("lost the controller"));
      EXPECT_THAT(run->err(), ::testing::HasSubstr("sent ST and CB 2 to the controller"));
      EXPECT_LT(seconds, 12) << run->err();
    }
    expectMachineLeftStopped();
    const std::vector<std::string> lines = transcriptLines();
    const auto laser = std::find(lines.begin(), lines.end(), "XQ #LEN,1");
    ASSERT_NE(laser, lines.end());
    const auto stop = std::find(laser, lines.end(), "ST");
    EXPECT_NE(stop, lines.end()) << "no stop after the laser routine started";
    EXPECT_NE(std::find(stop, lines.end(), "CB 2"), lines.end());
    run.reset();
    sim.reset();
    port = freePort();
    address = "tcp://127.0.0.1:" + std::to_string(port);
  }
}

// A controller that never finishes: every axis keeps moving, its position creeping on (so the
// stall check never fires), and its buffer never frees a segment. vorn waits no longer than the
// job's motion allows (a run, an engraving, a frame), then stops the job as a fault.
TEST_F(LinkFault, AControllerThatNeverFinishesIsStoppedWithinTheJobsBound) {
  // A few rows of a black bar.
  QImage image(40, 6, QImage::Format_ARGB32);
  image.fill(qRgba(0, 0, 0, 255));
  const std::string picture = (dir / "bar.png").string();
  ASSERT_TRUE(image.save(QString::fromStdString(picture), "PNG"));
  const auto bound = [](double motion) {
    return static_cast<double>(JobBound::allowanceMs(static_cast<int64_t>(motion * 1000))) / 1000;
  };
  // The frame of the cut, from where the machine stands (0, 0): to its far end and back, round
  // the box (6 in by nothing), at the jog page's speed (the rapid speed, 100 %).
  const double frameSeconds =
      (2 * std::hypot(6.5, 0.5) + 2 * 6) / MachineSettings{}.rapidVelocityXY;
  const struct {
    const char* name;
    std::vector<std::string> job;
    std::vector<std::string> estimate;  // the command that prints the job's estimate, if any
    // The least motion the job has left when it stops: for the run the cut alone, 6 in at
    // 0.5 in/s, for the engraving and the frame (bound as a whole) all of it; -1 for the
    // estimate.
    double leastLeft;
    std::vector<std::string> lieFrom;  // the commands after which the controller lies
  } cases[] = {
      {"run",
       {"run", program, "--arm", "--xy-velocity", "0.5"},
       {"info", program, "--arm", "--xy-velocity", "0.5"},
       6 / 0.5,
       {"XQ #LEN"}},
      {"engrave",
       {"engrave", picture, "--size", "1", "--ppi", "50"},
       {"engrave", picture, "--size", "1", "--ppi", "50", "--estimate"},
       -1,
       {"XQ #ZIG"}},
      {"frame", {"frame", program}, {}, frameSeconds, {"BGXY"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    double estimated = c.leastLeft;
    if (!c.estimate.empty()) {
      Process info(c.estimate, env, dir, "estimate");
      ASSERT_EQ(info.wait(60s), std::optional<int>(0)) << info.err();
      const size_t at = info.out().find("estimated machine time: ");
      ASSERT_NE(at, std::string::npos) << info.out();
      int hours = 0, minutes = 0;
      ASSERT_EQ(
          std::sscanf(info.out().c_str() + at + 24, "%d:%d:%lf", &hours, &minutes, &estimated), 3);
      estimated += 3600.0 * hours + 60.0 * minutes;
    }
    const double leastLeft = c.leastLeft < 0 ? estimated : c.leastLeft;
    ASSERT_GE(estimated, leastLeft);

    startServer();
    LyingController liar(port, Lie::EndlessMotion, c.lieFrom);
    std::vector<std::string> args = c.job;
    args.insert(args.end(), {"--controller", "tcp://127.0.0.1:" + std::to_string(liar.port())});
    const auto start = std::chrono::steady_clock::now();
    run = std::make_unique<Process>(args, env, dir, c.name);
    const std::optional<int> status = run->wait(120s);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(status) << "still running after 120 s";
    EXPECT_TRUE(liar.lying()) << run->err();
    EXPECT_EQ(*status, 4) << run->err();
    EXPECT_THAT(run->err(), ::testing::HasSubstr("the job is past its bound"));
    // Not before what the motion left allows, and not much after what the whole job allows
    // (the start-up and the estimate come first).
    EXPECT_GT(seconds, bound(leastLeft)) << run->err();
    EXPECT_LT(seconds, bound(estimated) + 10) << run->err();
    RecordProperty(std::string("seconds_to_give_up_") + c.name, std::to_string(seconds));
    expectMachineLeftStopped();
    const std::vector<std::string> lines = transcriptLines();
    const auto lying = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.find(c.lieFrom.front()) != std::string::npos;
    });
    ASSERT_NE(lying, lines.end());
    const auto stop = std::find(lying, lines.end(), "ST");
    EXPECT_NE(stop, lines.end()) << "no stop after the controller began to lie";
    EXPECT_NE(std::find(stop, lines.end(), "CB 2"), lines.end());
    run.reset();
    sim.reset();
    port = freePort();
    address = "tcp://127.0.0.1:" + std::to_string(port);
  }
}

TEST_F(LinkFault, AnInterruptedRunSendsTheStopAndClearsTheLaserGateFirst) {
  // Ctrl-C, kill, the terminal or SSH session closed, Ctrl-backslash.
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signal));
    startServer();
    startCutting();
    const size_t before = transcriptLines().size();
    run->signal(signal);
    const std::optional<int> status = run->wait(10s);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 128 + signal);
    EXPECT_THAT(run->err(), ::testing::HasSubstr("interrupted"));
    EXPECT_THAT(run->err(), ::testing::HasSubstr("sent ST and CB 2 to the controller"));
    const std::vector<std::string> lines = transcriptLines();
    const std::vector<std::string> after(lines.begin() + static_cast<long>(before), lines.end());
    EXPECT_THAT(after, ::testing::IsSupersetOf({"ST", "CB 2"}));
    // The stop goes out before the laser gate is cleared the last time.
    auto stop = std::find(after.begin(), after.end(), "ST");
    EXPECT_NE(std::find(stop, after.end(), "CB 2"), after.end());
    expectMachineLeftStopped();
    run.reset();
    sim.reset();
    port = freePort();
    address = "tcp://127.0.0.1:" + std::to_string(port);
  }
}

TEST_F(LinkFault, ACrashSendsTheStopAndClearsTheLaserGateBeforeTheProgramDies) {
  rlimit core{};
  getrlimit(RLIMIT_CORE, &core);
  core.rlim_cur = 0;  // no core files from the crashes made here
  setrlimit(RLIMIT_CORE, &core);
  for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    SCOPED_TRACE(strsignal(signal));
    startServer();
    startCutting();
    const size_t before = transcriptLines().size();
    run->signal(signal);
    const std::optional<int> status = run->wait(10s);
    ASSERT_TRUE(status);
    // It still dies of the signal: the exit status says what happened.
    EXPECT_EQ(*status, 128 + signal);
    EXPECT_THAT(run->err(), ::testing::ContainsRegex(
                                "vorn: crashed \\(.*\\): sent ST and CB 2 to the controller\n"));
    const std::vector<std::string> lines = transcriptLines();
    const std::vector<std::string> after(lines.begin() + static_cast<long>(before), lines.end());
    EXPECT_THAT(after, ::testing::IsSupersetOf({"ST", "CB 2"}));
    expectMachineLeftStopped();
    run.reset();
    sim.reset();
    port = freePort();
    address = "tcp://127.0.0.1:" + std::to_string(port);
  }
}

#ifdef VORN_HAVE_GUI
TEST_F(LinkFault, TheDesktopProgramSendsTheStopWhenItCrashes) {
  rlimit core{};
  getrlimit(RLIMIT_CORE, &core);
  core.rlim_cur = 0;
  setrlimit(RLIMIT_CORE, &core);
  startServer();
  run = std::make_unique<Process>(std::vector<std::string>{"--controller", address}, env, dir,
                                  "desktop");
  // Connected and past its start-up once it asks for the data record.
  for (int i = 0; i < 800 && !sent("TB;TP;TV;TS"); ++i) std::this_thread::sleep_for(25ms);
  ASSERT_TRUE(sent("TB;TP;TV;TS")) << run->err();
  const size_t before = transcriptLines().size();
  run->signal(SIGSEGV);
  const std::optional<int> status = run->wait(10s);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 128 + SIGSEGV);
  EXPECT_THAT(run->err(), ::testing::HasSubstr(
                              "vorn: crashed (Segmentation fault): sent ST and CB 2 to the "
                              "controller\n"));
  const std::vector<std::string> lines = transcriptLines();
  EXPECT_THAT(std::vector<std::string>(lines.begin() + static_cast<long>(before), lines.end()),
              ::testing::IsSupersetOf({"ST", "CB 2"}));
}
#endif

TEST_F(LinkFault, ARefusedConnectionIsAnErrorNotAWait) {
  // Nothing listens on the port.
  {
    Process check({"check", "--controller", address}, env, dir, "nothing");
    const std::optional<int> status = check.wait(10s);
    ASSERT_TRUE(status);
    EXPECT_NE(*status, 0);
    EXPECT_THAT(check.out() + check.err(), ::testing::HasSubstr("Not connected"));
  }
  // The server is busy with another client: the second is refused at once and the first
  // goes on cutting.
  startServer();
  startCutting();
  const auto start = std::chrono::steady_clock::now();
  Process second({"check", "--controller", address}, env, dir, "second");
  const std::optional<int> status = second.wait(10s);
  ASSERT_TRUE(status);
  EXPECT_NE(*status, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_FALSE(run->wait(500ms)) << "the first client was disturbed: " << run->err();
}

}  // namespace
}  // namespace vorn::test
