// The " PWM " page programming a pulse generator stand-in through the real serial worker.
#include <gtest/gtest.h>

#include <atomic>

#include "PulseGeneratorStandIn.h"
#include "pulsegen/SerialPort.h"
#include "pulsegen/PulseGeneratorPanel.h"

namespace vorn {
namespace {

using namespace std::chrono_literals;
using test::PulseGeneratorStandIn;

// Timers that can never be installed, as when the window system has none left.
struct NoTimers final : PageTimers {
  // Every install request fails, so a panel built on these timers never gets its periodic tick and
  // has to report the failure itself.
  bool startTimer(int, std::chrono::milliseconds, std::function<void()>) override { return false; }
  void stopTimer(int) override {}
};

struct PwmPageTest : ::testing::Test {
  PulseGeneratorStandIn generator;
  RecordingNotifier notifier;
  std::atomic<bool> shutdownRequested{false};
  SerialPort port{2, generator.device(), notifier, shutdownRequested};
  VirtualClock clock;
  ClockTimers timers{clock};
  PulseGeneratorPanel page{port, notifier, timers};

  // Page start has to send exactly its three commands. A fatal failure here only leaves this
  // helper, so the calling test goes on.
  void start() {
    ASSERT_TRUE(sends([&] { page.pageStart(); }, "f10000\n\rp15\n\ri1\n\r"));
  }
  // Runs one operator action and checks that the generator receives exactly `expected`.
  template <typename Action>
  ::testing::AssertionResult sends(Action action, const std::string& expected) {
    action();
    // take waits for at least the expected count and then for 40 ms of quiet. Any extra byte the
    // panel sends therefore ends up in `got` and fails the comparison.
    const std::string got = generator.take(expected.size());
    if (got == expected) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "received \"" << escaped(got) << "\", expected \""
                                         << escaped(expected) << "\"";
  }
  // Writes line feed and carriage return as visible escapes, so failure messages show the
  // terminators.
  static std::string escaped(const std::string& bytes) {
    std::string out;
    for (char c : bytes) out += c == '\n' ? std::string("\\n") : c == '\r' ? std::string("\\r") : std::string(1, c);
    return out;
  }
};

TEST_F(PwmPageTest, PageStartProgramsRange2ThenAlternatesL0L1EveryHalfSecond) {
  EXPECT_TRUE(sends([&] { page.pageStart(); }, "f10000\n\rp15\n\ri1\n\r"));
  EXPECT_EQ(page.model.frequencyHz, 1000);
  EXPECT_EQ(page.model.pulseWidthUs, 1.5);
  EXPECT_EQ(page.model.ranges[1].frequency.value, 1000);
  EXPECT_TRUE(notifier.messages.empty());

  // At 499 ms no timer is due yet. The first tick comes at exactly 500 ms, and each tick after it
  // flips the line between l0 and l1.
  clock.advance(499ms);
  EXPECT_EQ(timers.runDue(), 0);
  clock.advance(1ms);
  EXPECT_TRUE(sends([&] { timers.runDue(); }, "l0\n\r"));
  for (const char* expected : {"l1\n\r", "l0\n\r", "l1\n\r"}) {
    clock.advance(500ms);
    EXPECT_TRUE(sends([&] { timers.runDue(); }, expected));
  }
  // One tick at 500 ms plus three more make four.
  EXPECT_EQ(page.ticks(), 4);
}

// This panel gets timers that never install. The failure is reported through the notifier once,
// and slide changes still reach the generator (3 µs goes out as p30).
TEST_F(PwmPageTest, TimerThatCannotBeInstalledIsReportedAndThePageStillWorks) {
  NoTimers none;
  PulseGeneratorPanel lonely(port, notifier, none);
  EXPECT_TRUE(sends([&] { lonely.pageStart(); }, "f10000\n\rp15\n\ri1\n\r"));
  ASSERT_EQ(notifier.messages.size(), 1u);
  EXPECT_EQ(notifier.messages[0], "CLaser1::OnInitiaDialog failed to install timer #2");
  EXPECT_TRUE(sends([&] { lonely.pulseWidthChanged(2, 3); }, "p30\n\r"));
}

// For ranges 2 to 4 the frequency goes out as ten million divided by the hertz (1000 Hz gives
// f10000, 50000 Hz gives f200). Range 1 uses the fL command. Widths go out in tenths of a
// microsecond with the fraction dropped, so 0.15 gives p1.
TEST_F(PwmPageTest, SlideChangesSendTheGeneratorsUnits) {
  struct Case {
    int range;
    bool frequency;  // else pulse width
    double value;
    const char* bytes;
  };
  const Case cases[] = {
      {2, true, 1000, "f10000\n\r"},  {2, true, 5000, "f2000\n\r"},
      {4, true, 50000, "f200\n\r"},   {3, true, 5000, "f2000\n\r"},
      {1, true, 2, "fL49999\n\r"},    {1, true, 10, "fL10000\n\r"},
      {1, true, 200, "fL499\n\r"},    {2, false, 1.5, "p15\n\r"},
      {2, false, 0.15, "p1\n\r"},     {1, false, 500, "p5000\n\r"},
      {4, false, 0, "p0\n\r"},
  };
  start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    // Selecting a range first sends its current settings; those are checked elsewhere.
    page.activeRangeChanged(c.range);
    // Drains what the range selection sent, waiting for 150 ms of quiet, so it cannot leak into
    // the comparison that follows.
    generator.take(0, 2s, 150ms);
    EXPECT_TRUE(sends(
        [&] {
          if (c.frequency)
            page.frequencyChanged(c.range, c.value);
          else
            page.pulseWidthChanged(c.range, c.value);
        },
        c.bytes));
  }
}

TEST_F(PwmPageTest, ReadoutsAndPowerFollowFrequencyAndWidth) {
  start();
  EXPECT_TRUE(sends([&] { page.frequencyChanged(2, 1000); }, "f10000\n\r"));
  EXPECT_TRUE(sends([&] { page.pulseWidthChanged(2, 1.5); }, "p15\n\r"));
  EXPECT_EQ(page.model.frequencyHz, 1000);
  EXPECT_DOUBLE_EQ(page.model.periodUs, 1000);
  // The duty is expected to match a single-precision calculation exactly: 1.5 / 1000 × 100 gives
  // 0.15 %. The caption shows twice that figure in watts.
  EXPECT_EQ(page.model.dutyCyclePercent, static_cast<double>(1.5f / 1000.0f * 100.0f));
  EXPECT_EQ(page.model.power.caption, "0.30 Watts");
  EXPECT_NEAR(page.model.power.value, 0.3, 1e-6);

  // A width longer than the period estimates more than the slide can show.
  EXPECT_TRUE(sends([&] { page.frequencyChanged(2, 5000); }, "f2000\n\r"));
  // At 5000 Hz the period is 200 µs, so 100 µs is 50 % duty. That gives 100.00 Watts, and the
  // pointer sits at 100.
  EXPECT_TRUE(sends([&] { page.pulseWidthChanged(2, 100); }, "p1000\n\r"));
  EXPECT_EQ(page.model.power.caption, "100.00 Watts");
  EXPECT_EQ(page.model.power.value, 100);
  EXPECT_TRUE(sends([&] { page.pulseWidthChanged(2, 0); }, "p0\n\r"));
  EXPECT_EQ(page.model.power.caption, "0.00 Watts");
}

// Right after page start the period is already known from 1000 Hz. So 3 µs gives 0.3 % duty and a
// 0.60 W caption rather than a division by zero.
TEST_F(PwmPageTest, WidthChangeStraightAfterPageStartShowsAFiniteDuty) {
  start();
  EXPECT_TRUE(sends([&] { page.pulseWidthChanged(2, 3); }, "p30\n\r"));
  EXPECT_EQ(page.model.power.caption, "0.60 Watts");
}

TEST_F(PwmPageTest, Range1CaptionsThePowerWithoutMovingItsPointerAndRanges3And4LeaveIt) {
  start();
  EXPECT_TRUE(sends([&] { page.pulseWidthChanged(2, 50); }, "p500\n\r"));  // 5 % at 1000 Hz
  ASSERT_EQ(page.model.power.caption, "10.00 Watts");
  // Selecting range 1 programs its slides as they stand: the lowest frequency and zero width.
  EXPECT_TRUE(sends([&] { page.activeRangeChanged(1); }, "fL49999\n\rp0\n\r"));
  EXPECT_TRUE(sends([&] { page.pulseWidthChanged(1, 250); }, "p2500\n\r"));
  page.setPower(42);  // the panel's power knob moves the pointer
  // At 100 Hz the period is 10000 µs, so 250 µs is 2.5 % duty and 5.00 Watts. The pointer stays at
  // the 42 set by hand.
  EXPECT_TRUE(sends([&] { page.frequencyChanged(1, 100); }, "fL999\n\r"));  // 2.5 % of 10000 µs
  EXPECT_EQ(page.model.dutyCyclePercent, 2.5);
  EXPECT_EQ(page.model.power.caption, "5.00 Watts");
  EXPECT_EQ(page.model.power.value, 42);

  EXPECT_TRUE(sends([&] { page.activeRangeChanged(3); }, "f2000\n\rp0\n\r"));
  page.setPower(42);
  const std::string caption = page.model.power.caption;
  // At 10000 Hz the period is 100 µs. On range 3 the caption is left as it was and the pointer
  // keeps its value.
  EXPECT_TRUE(sends([&] { page.frequencyChanged(3, 10000); }, "f1000\n\r"));
  EXPECT_EQ(page.model.periodUs, 100);
  EXPECT_EQ(page.model.power.caption, caption);
  EXPECT_EQ(page.model.power.value, 42);
}

TEST_F(PwmPageTest, OnlyTheActiveRangeProgramsTheGenerator) {
  start();
  const PwmPageModel before = page.model;
  // Ranges 4 and 1 are not active, so these changes move only their slides.
  page.frequencyChanged(4, 25000);
  page.pulseWidthChanged(1, 100);
  EXPECT_EQ(generator.take(0, 1s, 150ms), "");
  EXPECT_EQ(page.model.ranges[3].frequency.value, 25000);  // the slides themselves move
  EXPECT_EQ(page.model.frequencyHz, before.frequencyHz);
  EXPECT_EQ(page.model.pulseWidthUs, before.pulseWidthUs);

  // Choosing a range programs it with its slides; choosing it again sends nothing.
  page.pulseWidthChanged(4, 2.5);
  // Range 4 at 25000 Hz goes out as f400, and 2.5 µs as p25. The period is 40 µs, so the duty is
  // 6.25 % and the caption reads 12.50 Watts.
  EXPECT_TRUE(sends([&] { page.activeRangeChanged(4); }, "f400\n\rp25\n\r"));
  EXPECT_EQ(page.model.frequencyHz, 25000);
  EXPECT_EQ(page.model.pulseWidthUs, 2.5);
  EXPECT_EQ(page.model.power.caption, "12.50 Watts");
  page.activeRangeChanged(4);
  EXPECT_EQ(generator.take(0, 1s, 150ms), "");

  // Going back to range 2 restores what page start programmed.
  EXPECT_TRUE(sends([&] { page.activeRangeChanged(2); }, "f10000\n\rp15\n\r"));
}

TEST_F(PwmPageTest, SlidesHoldTheirLimits) {
  start();
  EXPECT_TRUE(sends([&] { page.activeRangeChanged(1); }, "fL49999\n\rp0\n\r"));
  // A frequency of 0 is raised to the 2 Hz floor. Widths are held between 0 and 500 µs, and power
  // is capped at 100.
  EXPECT_TRUE(sends([&] { page.frequencyChanged(1, 0); }, "fL49999\n\r"));  // 2 Hz at least
  EXPECT_TRUE(sends([&] { page.pulseWidthChanged(1, -3); }, "p0\n\r"));
  EXPECT_TRUE(sends([&] { page.pulseWidthChanged(1, 9999); }, "p5000\n\r"));
  page.setPower(250);
  EXPECT_EQ(page.model.power.value, 100);
}

TEST_F(PwmPageTest, PwModKnobResendsTheActiveRangesWidth) {
  start();
  EXPECT_TRUE(sends([&] { page.pulseWidthChanged(2, 7.3); }, "p73\n\r"));
  // The model's width is cleared so the test can show that the knob takes the width from the
  // active range's slide, not from the model.
  page.model.pulseWidthUs = 0;
  EXPECT_TRUE(sends([&] { page.pwModChanged(3); }, "p73\n\r"));
  EXPECT_EQ(page.model.pulseWidthUs, 7.3);
  EXPECT_EQ(page.model.pwModKnob.value, 3);
}

TEST_F(PwmPageTest, PageGoesOnQuietlyWhenTheLineIsDown) {
  RecordingNotifier quiet;
  std::atomic<bool> flag{false};
  // The device does not exist, so the port never opens. The panel still computes its readouts and
  // ticks once at 500 ms, and nothing is shown to the operator.
  SerialPort missing(2, "/dev/vorn-no-such-serial-port", quiet, flag);
  PulseGeneratorPanel offline(missing, quiet, timers);
  offline.pageStart();
  offline.pulseWidthChanged(2, 1.5);
  clock.advance(500ms);
  timers.runDue();
  EXPECT_TRUE(quiet.messages.empty());  // the port's open failure waits for the panel
  EXPECT_NE(missing.problem(), "");
  EXPECT_EQ(offline.model.power.caption, "0.30 Watts");
  EXPECT_EQ(offline.ticks(), 1);
}

}  // namespace
}  // namespace vorn
