// What the hand-motion pages refuse to send: nothing moves or fires while the emergency stop is
// latched, no go or cursor move leaves the machine's travel, and the alignment pattern gates
// the laser only while armed.
#include <gtest/gtest.h>

#include <functional>

#include "MotionFixture.h"
#include "app/LaserGate.h"
#include "app/MachineDocument.h"

namespace vorn::testing {
namespace {

using Commands = std::vector<std::string>;

// The exact message line every refused action must leave while the stop is latched; the loop below
// compares the panel's message against it word for word, so any change to the application's
// wording must be made here too.
const char* const kHeld =
    "E Stop is latched: switch E Stop off before moving the machine or using the laser";

// Each test starts with one speed set-up already sent and drained. Later expected commands
// therefore carry only the three-line XY set-up from withSetUp, or nothing at all.
class Interlocks : public MotionFixture {
 protected:
  void SetUp() override {
    MotionFixture::SetUp();
    // The first set-up also sends the Z and A speeds. Sending it here means no later action
    // repeats them, and the sent() call after it discards what it produced.
    jog().speedSetUp();
    sent();
  }
  LaserPathPlot& path() { return pages->path; }
  MotionOptions& options() { return pages->options; }
};

TEST_F(Interlocks, LatchedEStopSendsNoMoveAndNoLaserUntilTheOperatorClearsIt) {
  // The stop is latched first, then whatever the click itself sent is drained, so each action in
  // the loop is judged only by its own commands.
  panel().eStopClicked(true);
  EXPECT_TRUE(panel().jobs().eStopLatched());
  sent();
  struct Action {
    const char* name;
    std::function<void()> act;
  };
  // One entry for each way the pages can start motion or the laser: jogs, go buttons, the
  // continuous, homing and zig-zag switches, the options page, both path-plot jogs, Home, Run,
  // ARM'ed and the Laser button.
  const Action actions[] = {
      {"X +", [&] { jog().jogPlus(kAxisX); }},
      {"Y --", [&] { jog().jogMinus(kAxisY); }},
      {"go X Home", [&] { jog().goHome(kAxisX); }},
      {"go Z Datum 1", [&] { jog().goDatum(kAxisZ); }},
      {"go XY Home", [&] { jog().goToXYHome(); }},
      {"go XY Datum 1", [&] { jog().goToXYDatum(); }},
      {"go XA Home", [&] { jog().goXAHome(); }},
      {"Forward", [&] { jog().setForward(true); }},
      {"Reverse", [&] { jog().setReverse(true); }},
      {"Machine Home", [&] { jog().setMachineHome(true); }},
      {"XY zig-zag", [&] { jog().setZigZag(true); }},
      {"options X +", [&] { options().jogXPlus(); }},
      {"options x >", [&] { options().goXHome(); }},
      {"options go XY Home", [&] { options().goXYHome(); }},
      {"cursor jog", [&] { path().mouseReleased(); }},
      {"point jog", [&] { path().pointPressed(1, 1); }},
      {"Home", [&] { panel().homeClicked(); }},
      {"Run", [&] { panel().runSwitched(true); }},
      {"ARM'ed", [&] { panel().laser().setArmed(true); }},
      {"Laser", [&] { panel().laser().buttonClicked(); }},
  };
  for (const Action& a : actions) {
    SCOPED_TRACE(a.name);
    // The message is cleared before every action, so each one must set kHeld itself and cannot
    // pass on the message left by the previous action.
    panel().model().messageLine.clear();
    a.act();
    EXPECT_EQ(sent(), Commands{});
    EXPECT_EQ(panel().model().messageLine, kHeld);
  }
  // Refused switches must also leave their model flags off; otherwise the pages would show armed,
  // running or jogging states that never reached the controller.
  EXPECT_FALSE(panel().model().armed);
  EXPECT_FALSE(panel().model().run);
  EXPECT_FALSE(jog().model.forward || jog().model.reverse || jog().model.zigZag);
  EXPECT_FALSE(panel().jobs().has(MachineJob::AlignmentPattern));

  // A pattern that was running when the stop came takes no further step.
  jog().alignStep(false);
  EXPECT_EQ(sent(), Commands{});
  // The stop ends the alignment job instead of leaving it paused, so nothing can resume it after
  // the latch is cleared.
  EXPECT_FALSE(panel().jobs().has(MachineJob::AlignmentPattern));

  // Only switching E Stop off clears the latch; then the machine moves again.
  panel().eStopClicked(false);
  EXPECT_FALSE(panel().jobs().eStopLatched());
  sent();
  jog().jogPlus(kAxisX);
  // The default jog distance of 0.1 in becomes 2000 counts at 20000 counts per inch, and the XY
  // speed set-up is sent again ahead of it, as before every move.
  EXPECT_EQ(sent(), withSetUp({"PR 2000;BGX"}));
}

TEST_F(Interlocks, MovesOutsideTheTravelAreRefusedNamingAxisAndLimit) {
  // Axis lengths X 32, Y 32, Z 10 in; the travel is 0 to each.
  setPosition(kAxisX, 1);
  setPosition(kAxisY, 1);
  struct Case {
    const char* name;
    std::function<void()> act;
    // The first character is tested below: an empty message means the move must go out and leave
    // the message line blank.
    const char* message;  // empty: the move goes out
  };
  const Case cases[] = {
      {"cursor below Y", [&] { path().cursorChanged(1, 14.9, -14.8, false), path().mouseReleased(); },
       "Y target -14.800 in is outside the travel, below its limit 0.000 in: nothing sent"},
      {"cursor beyond X", [&] { path().cursorChanged(1, 32.5, 3, false), path().mouseReleased(); },
       "X target 32.500 in is outside the travel, beyond its limit 32.000 in: nothing sent"},
      {"cursor at the far corner", [&] { path().cursorChanged(1, 32, 32, false), path().mouseReleased(); },
       ""},
      {"point jog below X", [&] { path().pointPressed(-0.25, 1); },
       "X target -0.250 in is outside the travel, below its limit 0.000 in: nothing sent"},
      {"go Z Datum 1 beyond Z",
       [&] { jog().model.datum[kAxisZ].value = 12, jog().goDatum(kAxisZ); },
       "Z target 12.000 in is outside the travel, beyond its limit 10.000 in: nothing sent"},
      {"go Y Home below Y", [&] { jog().model.home[kAxisY].value = -2, jog().goHome(kAxisY); },
       "Y target -2.000 in is outside the travel, below its limit 0.000 in: nothing sent"},
      {"go XY Datum 1 beyond X",
       [&] { jog().model.datum[kAxisX].value = 40, jog().goToXYDatum(); },
       "X target 40.000 in is outside the travel, beyond its limit 32.000 in: nothing sent"},
      {"go XA Home below X", [&] { jog().model.home[kAxisX].value = -1, jog().goXAHome(); },
       "X target -1.000 in is outside the travel, below its limit 0.000 in: nothing sent"},
      {"options y > below Y", [&] { options().model.yHome.value = -0.5, options().goYHome(); },
       "Y target -0.500 in is outside the travel, below its limit 0.000 in: nothing sent"},
      {"options go XY Home beyond Y",
       [&] { options().model.yHome.value = 33, options().goXYHome(); },
       "Y target 33.000 in is outside the travel, beyond its limit 32.000 in: nothing sent"},
      // The A axis turns; it has no length and no limit.
      {"go A Datum 1 far out", [&] { jog().model.datum[kAxisW].value = -300, jog().goDatum(kAxisW); },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    panel().model().messageLine.clear();
    // The jog model and the options home values are reset for every case, so a value planted by
    // one case, such as Z datum 12, cannot carry into the next.
    jog().model = JogModel{};
    options().model.xHome.value = options().model.yHome.value = 0;
    c.act();
    Commands commands = sent();
    if (*c.message) {
      EXPECT_EQ(commands, Commands{});
      EXPECT_EQ(panel().model().messageLine, c.message);
    } else {
      // For an accepted move the test only checks that some command went out, not which one.
      EXPECT_FALSE(commands.empty());
      EXPECT_EQ(panel().model().messageLine, "");
    }
  }
  // The message is in the units the panel shows.
  panel().setUnits(Units::Millimetres);
  path().cursorChanged(1, 50.8, 900, false);
  path().mouseReleased();
  EXPECT_EQ(sent(), Commands{});
  EXPECT_EQ(panel().model().messageLine,
            "Y target 900.000 mm is outside the travel, beyond its limit 812.800 mm: nothing sent");
}

TEST_F(Interlocks, AlignmentPatternGatesTheLaserOnlyWhileArmed) {
  // Switching the pattern on sends its own set-up commands, which sent() discards.
  jog().setZigZag(true);
  sent();
  setPosition(kAxisX, 0);
  jog().alignStep(false);  // disarmed: the move alone, so the path can be watched
  // From X 0 the pass goes to X datum 1 in, which is +20000 counts. With the laser disarmed, the
  // move is not preceded by XQ #XHOLD,1.
  EXPECT_EQ(sent(), (Commands{"PR 20000;BGX"}));
  setPosition(kAxisX, 1);
  jog().alignStep(false);
  // At the end of an X pass the pattern steps Y by the jog distance: the default 0.1 in gives 2000
  // counts.
  EXPECT_EQ(sent(), (Commands{"PR ,2000;BGY"}));
  panel().laser().setArmed(true);
  jog().alignStep(false);
  // Once armed, the X pass back to home 0 (-20000 counts) is preceded by XQ #XHOLD,1. Y steps
  // never carry it.
  EXPECT_EQ(sent(), (Commands{"XQ #XHOLD,1", "PR -20000;BGX"}));
}

TEST_F(Interlocks, AlignmentPatternStopsAtATargetOffTheTable) {
  // A datum of 35 in lies beyond the 32 in X travel, so the first step is refused before anything
  // is sent, and the job is dropped.
  jog().model.datum[kAxisX].value = 35;
  jog().setZigZag(true);
  sent();
  jog().alignStep(false);
  EXPECT_EQ(sent(), Commands{});
  EXPECT_FALSE(panel().jobs().has(MachineJob::AlignmentPattern));
  EXPECT_EQ(panel().model().messageLine,
            "X target 35.000 in is outside the travel, beyond its limit 32.000 in: nothing sent");
}

}  // namespace
}  // namespace vorn::testing
