/*
 * Tests CommandLog, which writes each command sent to the controller, with an optional answer, to
 * a file named by the UTC day of the year counted from zero, so the year's first day is
 * DMC-000.log. Time comes from a VirtualClock that the test moves forward, and open failures go to
 * a RecordingNotifier whose messages are counted. setLogging opens the day's file on each call
 * that turns it on, and write adds one line per command while logging is on. toggleFromMenu flips
 * a menu mark that stays set even when the file could not be opened.
 */
#include "controller/CommandLog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "core/Clock.h"
#include "core/Notifier.h"

namespace vorn {
namespace {

using namespace std::chrono;

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class CommandLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // UTC makes any local-time conversion inside CommandLog give the same day as the expected
    // names.
    setenv("TZ", "UTC", 1);
    tzset();
    // One folder per process and test, so parallel runs do not share files; any leftover is
    // removed first.
    dir = std::filesystem::temp_directory_path() /
          ("vorn-log-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // 2026-02-01 23:59:58.250 UTC: day of the year 031.
  static system_clock::time_point start() {
    return system_clock::from_time_t(1769990398) + milliseconds(250);
  }
  std::filesystem::path dir;
  RecordingNotifier notifier;
};

TEST_F(CommandLogTest, NamesTheFileByUtcDayFromZeroAndCreatesTheFolder) {
  VirtualClock clock(start());
  CommandLog log(clock, notifier, (dir / "logging").string());
  log.setLogging(true);
  ASSERT_TRUE(log.logging());
  // The day of the year is written as three digits, in a logging folder that the log created
  // itself.
  EXPECT_EQ(log.fileName(), (dir / "logging" / "DMC-031.log").string());
  EXPECT_TRUE(std::filesystem::exists(log.fileName()));

  VirtualClock newYear(system_clock::from_time_t(1767225600));  // 1 January 2026
  CommandLog first(newYear, notifier, dir.string());
  first.setLogging(true);
  EXPECT_EQ(std::filesystem::path(first.fileName()).filename(), "DMC-000.log");
}

TEST_F(CommandLogTest, LineFormatAndDetailRule) {
  VirtualClock clock(start());
  CommandLog log(clock, notifier, dir.string());
  log.setLogging(true);
  log.write("PA 1,2;BGXY");
  // 58.250 plus 1.005 seconds gives 59.255, the stamp on the next three lines.
  clock.advance(milliseconds(1005));
  log.write("XYZ", " 1: TC: 1 Unrecognized command,  SC: 0");
  log.write("CB 2", "x");  // a one-character detail is not written
  log.write("CB 1", "");
  EXPECT_EQ(readAll(log.fileName()),
            "59:58.250  'PA 1,2;BGXY'\n"
            "59:59.255  'XYZ'    --->  1: TC: 1 Unrecognized command,  SC: 0\n"
            "59:59.255  'CB 2'\n"
            "59:59.255  'CB 1'\n");
}

TEST_F(CommandLogTest, SwitchingOnAgainAppendsToTheDaysFileAndKeepsItsName) {
  VirtualClock clock(start());
  CommandLog log(clock, notifier, dir.string());
  log.setLogging(true);
  std::string name = log.fileName();
  log.write("one");
  // 58.250 plus 5 seconds is 00:03.250 of the next hour and day.
  clock.advance(seconds(5));  // past midnight UTC: the open file keeps its name
  log.write("two");
  EXPECT_EQ(log.fileName(), name);
  log.setLogging(false);
  log.write("not logged");
  log.setLogging(true);  // now on the next day
  EXPECT_NE(log.fileName(), name);
  EXPECT_EQ(readAll(name), "59:58.250  'one'\n00:03.250  'two'\n");

  clock.advance(seconds(1));
  log.write("three");
  // A second call while logging is already on reopens the same day's file for appending.
  log.setLogging(true);  // same day again: the day's lines stay and the next ones follow
  log.write("four");
  EXPECT_EQ(readAll(log.fileName()), "00:04.250  'three'\n00:04.250  'four'\n");
}

TEST_F(CommandLogTest, ALinkFifoOrDeviceInPlaceOfTheDaysFileIsNotWrittenThrough) {
  VirtualClock clock(start());
  std::filesystem::create_directories(dir);
  const std::string name = (dir / "DMC-031.log").string();
  const std::string target = (dir / "elsewhere").string();
  std::ofstream(target) << "keep\n";
  const struct {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"symbolic link", [&] { std::filesystem::create_symlink(target, name); }},
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(name.c_str(), 0644), 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(name);
    c.make();
    notifier.messages.clear();
    CommandLog log(clock, notifier, dir.string());
    log.setLogging(true);  // would hang on a FIFO nobody reads if it were opened for writing
    // Logging stays off, and exactly one message reports it.
    EXPECT_FALSE(log.logging());
    EXPECT_EQ(notifier.messages.size(), 1u);
    log.write("not logged");
    EXPECT_EQ(readAll(target), "keep\n");
  }
}

TEST_F(CommandLogTest, OpenFailureIsReportedAndMenuKeepsItsMark) {
  VirtualClock clock(start());
  // A regular file where the folder should be: the folder cannot be made.
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "blocked") << "x";
  CommandLog log(clock, notifier, (dir / "blocked").string());
  log.toggleFromMenu();
  // The menu mark is set even though the open failed.
  EXPECT_TRUE(log.menuToggle());
  EXPECT_FALSE(log.logging());
  ASSERT_EQ(notifier.messages.size(), 1u);
  EXPECT_EQ(notifier.messages[0],
            "Could not open '" + (dir / "blocked").string() + "/DMC-031.log' for communication logging!");
  log.write("ignored");
  log.toggleFromMenu();
  // The second toggle clears the mark without sending a second message.
  EXPECT_FALSE(log.menuToggle());
  EXPECT_EQ(notifier.messages.size(), 1u);
}

}  // namespace
}  // namespace vorn
