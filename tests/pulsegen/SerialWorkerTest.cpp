// The pulse generator's serial worker on a pseudo-terminal standing in for the serial line.
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "PulseGeneratorStandIn.h"
#include "pulsegen/SerialPort.h"

namespace vorn {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;
using test::PulseGeneratorStandIn;

const char* const kSettingsRejected =
    "Failure opening serial port %s\nCom2Thread task not active\nUse the menu "
    "Configure->Communications\nto select an alternate port";

std::string openFailure(const std::string& device, int error) {
  return "Error in Com2Thread\nCould not open " + device + " file, error: " + std::to_string(error);
}

// Waits (really) until `done` holds or `limit` has passed; returns whether it held.
template <typename Condition>
bool within(std::chrono::milliseconds limit, Condition done) {
  const auto deadline = Steady::now() + limit;
  while (!done()) {
    if (Steady::now() >= deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

struct SerialWorkerTest : ::testing::Test {
  PulseGeneratorStandIn generator;
  RecordingNotifier notifier;
  std::atomic<bool> shutdownRequested{false};
};

TEST(SerialPortName, StandardDeviceForPortNumber) {
  EXPECT_EQ(serialPortDeviceName(1), "/dev/ttyS0");
  EXPECT_EQ(serialPortDeviceName(2), "/dev/ttyS1");
}

// Nothing chosen: the standard device when the computer has it, otherwise no port at all (a
// quiet start); whatever the operator chose is used as chosen.
TEST(SerialPortName, StartPortIsTheChosenOneOrTheStandardOneWhenItExists) {
  const std::string standard = serialPortDeviceName(kPulseGeneratorPort);
  struct Case {
    std::string chosen;
    bool standardExists;
    std::string expected;
  };
  const Case cases[] = {
      {"", true, standard},
      {"", false, kNoPulsePort},
      {"/dev/ttyUSB0", false, "/dev/ttyUSB0"},
      {"/dev/ttyUSB0", true, "/dev/ttyUSB0"},
      {kNoPulsePort, true, kNoPulsePort},
  };
  for (const Case& c : cases) {
    std::vector<std::string> asked;
    const std::string port = startPulsePort(c.chosen, kPulseGeneratorPort, [&](const std::string& d) {
      asked.push_back(d);
      return c.standardExists;
    });
    EXPECT_EQ(port, c.expected) << c.chosen << " " << c.standardExists;
    // Only the standard device is ever looked for, and only when nothing was chosen.
    EXPECT_EQ(asked, c.chosen.empty() ? std::vector<std::string>{standard} : std::vector<std::string>{});
  }
}

TEST_F(SerialWorkerTest, PageLineSaysWhichPortInPlainWords) {
  EXPECT_EQ(pulsePortSummary(nullptr), "Pulse generator port: none in this run");
  {
    SerialPort none(2, kNoPulsePort, notifier, shutdownRequested);
    EXPECT_EQ(pulsePortSummary(&none),
              "Pulse generator port: none - choose one under Configure > Communications");
  }
  {
    SerialPort missing(2, "/dev/vorn-no-such-port", notifier, shutdownRequested);
    EXPECT_EQ(pulsePortSummary(&missing),
              "Pulse generator port: /dev/vorn-no-such-port could not be opened - choose one "
              "under Configure > Communications");
  }
  SerialPort open(2, generator.device(), notifier, shutdownRequested);
  ASSERT_TRUE(open.portOpen());
  EXPECT_EQ(pulsePortSummary(&open), "Pulse generator port: " + generator.device());
}

TEST(SerialPortName, OverrideComesFromOptionThenEnvironmentThenSettings) {
  struct Case {
    std::optional<std::string> option;
    const char* environment;
    std::optional<std::string> setting;
    std::string expected;
  };
  const Case cases[] = {
      {std::nullopt, nullptr, std::nullopt, ""},
      {std::nullopt, nullptr, "/dev/ttyUSB3", "/dev/ttyUSB3"},
      {std::nullopt, "/dev/ttyACM0", "/dev/ttyUSB3", "/dev/ttyACM0"},
      {"/dev/pts/7", "/dev/ttyACM0", "/dev/ttyUSB3", "/dev/pts/7"},
      {"", "", "/dev/ttyUSB3", "/dev/ttyUSB3"},  // empty values do not count
  };
  for (const Case& c : cases) {
    if (c.environment)
      ::setenv("VORN_PULSE_PORT", c.environment, 1);
    else
      ::unsetenv("VORN_PULSE_PORT");
    EXPECT_EQ(choosePulsePortOverride(c.option, c.setting), c.expected);
  }
  ::unsetenv("VORN_PULSE_PORT");
}

TEST_F(SerialWorkerTest, WritesExactlyTheTextsBytes) {
  SerialPort port(2, generator.device(), notifier, shutdownRequested);
  EXPECT_TRUE(notifier.messages.empty());
  EXPECT_EQ(port.portName(), generator.device());
  EXPECT_TRUE(port.portOpen());

  // Line feed before carriage return, and no terminator: the line must not translate either.
  EXPECT_EQ(port.serialWrite("fL4999\n\r"), 8);
  EXPECT_EQ(generator.take(8), "fL4999\n\r");
  const std::string binary("\x00\r\n\x11\x13\xff", 6);  // NUL, CR, LF, XON, XOFF, 0xFF
  EXPECT_EQ(port.serialWrite(binary), 6);
  EXPECT_EQ(generator.take(6), binary);
}

TEST_F(SerialWorkerTest, LineRunsAt19200Baud8N1WithoutXonXoff) {
  SerialPort port(2, generator.device(), notifier, shutdownRequested);
  const termios t = generator.lineSettings();
  EXPECT_EQ(::cfgetospeed(&t), B19200);
  EXPECT_EQ(::cfgetispeed(&t), B19200);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB), 0u);
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u);
}

TEST_F(SerialWorkerTest, WorkerDrainsAndDiscardsReplies) {
  SerialPort port(2, generator.device(), notifier, shutdownRequested);
  // More than the line holds: the stand-in can only send it all if the worker keeps reading.
  const std::string replies(200000, 'R');
  EXPECT_EQ(generator.reply(replies, 5s), replies.size());
  EXPECT_TRUE(within(2s, [&] { return port.bytesDiscarded() == replies.size(); }))
      << port.bytesDiscarded();
  EXPECT_EQ(generator.unreadByProgram(), 0);
  // Draining does not disturb the write side.
  EXPECT_EQ(port.serialWrite("i1\n\r"), 4);
  EXPECT_EQ(generator.take(4), "i1\n\r");
}

TEST_F(SerialWorkerTest, ShutdownEndsTheWorkerAndClearsTheFlagWithin600ms) {
  SerialPort port(2, generator.device(), notifier, shutdownRequested);
  generator.reply("busy\n\r");
  shutdownRequested.store(true);
  EXPECT_TRUE(within(600ms, [&] { return !shutdownRequested.load(); }));
  EXPECT_FALSE(port.workerRunning());
  EXPECT_FALSE(port.portOpen());
  EXPECT_EQ(port.serialWrite("l0\n\r"), 0);
  EXPECT_EQ(generator.take(), "");
}

TEST_F(SerialWorkerTest, StalledLineTimesOutOnceThenLaterWritesReturnZeroAtOnce) {
  SerialPort port(2, generator.device(), notifier, shutdownRequested);
  const auto timeout = 300ms;
  port.setWriteTimeout(timeout);

  // The stand-in reads nothing: a text larger than the line's queues cannot go out.
  const std::string big(1 << 20, 'x');
  auto start = Steady::now();
  const int written = port.serialWrite(big);
  EXPECT_GE(Steady::now() - start, timeout);
  EXPECT_LT(written, static_cast<int>(big.size()));
  EXPECT_TRUE(port.writesDisabled());

  // The next write does not wait for the line again, even though it is still stalled.
  start = Steady::now();
  EXPECT_EQ(port.serialWrite("p15\n\r"), 0);
  EXPECT_LT(Steady::now() - start, timeout / 2);

  // When the generator reads again, nothing written after the time-out reaches it.
  const std::string drained = generator.take(0, 2s, 100ms);
  EXPECT_EQ(drained.find('p'), std::string::npos);
  EXPECT_EQ(port.serialWrite("p15\n\r"), 0);
  EXPECT_EQ(generator.take(0, 2s, 100ms), "");
  EXPECT_TRUE(notifier.messages.empty());  // a time-out is silent
}

TEST_F(SerialWorkerTest, MissingPortReportsSystemErrorAndProgramGoesOn) {
  const std::string missing = "/dev/vorn-no-such-serial-port";
  SerialPort port(2, missing, notifier, shutdownRequested);
  // The reason is kept for the panel's message line; no box on every start.
  EXPECT_TRUE(notifier.messages.empty());
  EXPECT_EQ(port.problem(), openFailure(missing, ENOENT));
  EXPECT_FALSE(port.portOpen());
  EXPECT_EQ(port.serialWrite("f10000\n\r"), 0);
  // The worker idles without a port and still answers the shutdown request.
  shutdownRequested.store(true);
  EXPECT_TRUE(within(600ms, [&] { return !shutdownRequested.load(); }));
}

TEST_F(SerialWorkerTest, PortIsNotShared) {
  SerialPort first(2, generator.device(), notifier, shutdownRequested);
  std::atomic<bool> otherFlag{false};
  SerialPort second(2, generator.device(), notifier, otherFlag);
  EXPECT_EQ(first.problem(), "");
  // Refused by the terminal's exclusive mode, or (for a privileged user, who may open it
  // anyway) by the lock the first owner holds.
  EXPECT_THAT(second.problem(), ::testing::AnyOf(openFailure(generator.device(), EBUSY),
                                                     openFailure(generator.device(), EWOULDBLOCK)));
  EXPECT_EQ(second.serialWrite("l1\n\r"), 0);
  EXPECT_EQ(first.serialWrite("l0\n\r"), 4);
  EXPECT_EQ(generator.take(4), "l0\n\r");
}

TEST_F(SerialWorkerTest, DeviceThatRefusesLineSettingsStaysOpen) {
  // A plain file opens but is no terminal, so the line settings cannot be applied.
  char path[] = "/tmp/vorn-pulse-port-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::close(fd);
  {
    SerialPort port(2, path, notifier, shutdownRequested);
    char expected[256];
    std::snprintf(expected, sizeof expected, kSettingsRejected, path);
    EXPECT_EQ(port.problem(), expected);
    EXPECT_TRUE(port.portOpen());
    EXPECT_EQ(port.serialWrite("i1\n\r"), 4);
  }
  std::ifstream written(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "i1\n\r");
  ::unlink(path);
}

TEST_F(SerialWorkerTest, ReopenMovesToAnotherPortAndWritesAgain) {
  SerialPort port(2, "/dev/vorn-no-such-serial-port", notifier, shutdownRequested);
  EXPECT_NE(port.problem(), "");
  port.reopen(3, generator.device());
  EXPECT_EQ(port.problem(), "");
  EXPECT_EQ(port.portNumber(), 3);
  EXPECT_TRUE(port.portOpen());
  EXPECT_TRUE(port.workerRunning());
  EXPECT_EQ(port.serialWrite("i1\n\r"), 4);
  EXPECT_EQ(generator.take(4), "i1\n\r");

  // A port given up after a time-out comes back when chosen again.
  PulseGeneratorStandIn stalled;
  port.reopen(4, stalled.device());
  port.setWriteTimeout(100ms);
  port.serialWrite(std::string(1 << 20, 'x'));
  ASSERT_TRUE(port.writesDisabled());
  port.reopen(3, generator.device());
  EXPECT_FALSE(port.writesDisabled());
  EXPECT_EQ(port.serialWrite("l1\n\r"), 4);
  EXPECT_EQ(generator.take(4), "l1\n\r");
}

TEST_F(SerialWorkerTest, NoneRunsWithoutAPortAndWithoutComplaint) {
  SerialPort port(2, kNoPulsePort, notifier, shutdownRequested);
  EXPECT_TRUE(port.noPort());
  EXPECT_FALSE(port.portOpen());
  EXPECT_EQ(port.problem(), "");
  EXPECT_EQ(port.serialWrite("i1\n\r"), 0);
  // Choosing a port later opens it; choosing "none" again lets it go.
  port.reopen(3, generator.device());
  EXPECT_EQ(port.serialWrite("i1\n\r"), 4);
  EXPECT_EQ(generator.take(4), "i1\n\r");
  port.reopen(3, kNoPulsePort);
  EXPECT_FALSE(port.portOpen());
  SerialPort other(2, generator.device(), notifier, shutdownRequested);
  EXPECT_TRUE(other.portOpen()) << other.problem();  // no longer held by the first
  EXPECT_TRUE(notifier.messages.empty());
}

}  // namespace
}  // namespace vorn
