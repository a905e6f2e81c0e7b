/*
 * Checks the exact commands the jog page sends through the recording library: incremental jogs, go
 * home and go datum, coordinated XY and XA moves, feed slides, the continuous A jog, machine
 * homing and the alignment pattern. Each test calls sent() between actions, so an expectation
 * lists only what one action produced. Most expectations are built with withSetUp, because every
 * move is preceded by the XY speed set-up. The cases also fix the rounding: a jog converts in
 * double precision and a go move in single precision, so the same 25.4 mm becomes 19999 counts in
 * one and 20000 in the other.
 */
#include <gtest/gtest.h>

#include "MotionFixture.h"
#include "app/LaserGate.h"
#include "app/MachineDocument.h"

namespace vorn::testing {
namespace {

using Commands = std::vector<std::string>;

class JogPage : public MotionFixture {
 protected:
  // Sends one speed set-up so that later commands show only the XY part of it.
  void primeSpeeds() {
    jog().speedSetUp();
    sent();
  }
};

TEST_F(JogPage, FirstJogSendsZAndASpeedsOnlyOnce) {
  jog().jogPlus(kAxisX);
  // The first jog appends the Z and A speeds after the deceleration line. The nominal feeds are 2
  // ip/s for XY and 0.5 ip/s for Z and A, which at 20000 counts per inch give 40000 and 10000.
  EXPECT_EQ(sent(), (Commands{"SP 40000,40000;VS40000,40000", "AC 500000,500000,500000,500000",
                              "DC 500000,500000,500000,500000", "SP ,,10000", "SP ,,,10000",
                              "PR 2000;BGX"}));
  // The document records the XY value, 100, with which the set-up was just sent.
  EXPECT_EQ(panel().doc().speedsSent.xy, 100.0f);
  jog().jogPlus(kAxisX);
  // A second jog repeats only the XY part, because the Z and A speeds are unchanged.
  EXPECT_EQ(sent(), withSetUp({"PR 2000;BGX"}));
}

struct JogCase {
  int axis;
  bool minus;
  double distance;  // display units
  Units units;
  const char* command;
};

// The 19999 case: 25.4 mm converts to 0.9999999999999999 in, and times 20000 that falls just short
// of 20000, giving 19999 counts.
TEST_F(JogPage, IncrementalJogsConvertTheDistanceInDoublePrecision) {
  const JogCase cases[] = {
      {kAxisX, false, 0.1, Units::Inches, "PR 2000;BGX"},
      {kAxisX, true, 0.1, Units::Inches, "PR -2000;BGX"},
      {kAxisY, false, 0.1, Units::Inches, "PR ,2000;BGY"},
      {kAxisY, true, 0.1, Units::Inches, "PR ,-2000;BGY"},
      {kAxisZ, false, 0.25, Units::Inches, "PR ,,5000;BGZ"},
      {kAxisZ, true, 0.25, Units::Inches, "PR ,,-5000;BGZ"},
      {kAxisW, false, 1.5, Units::Inches, "PR ,,,30000;BGW"},
      {kAxisW, true, 1.5, Units::Inches, "PR ,,,-30000;BGW"},
      {kAxisX, false, 2.54, Units::Millimetres, "PR 2000;BGX"},
      {kAxisY, true, 2.54, Units::Millimetres, "PR ,-2000;BGY"},
      // 25.4 mm is 0.9999999999999999 in through the display conversion.
      {kAxisX, false, 25.4, Units::Millimetres, "PR 19999;BGX"},
      {kAxisX, false, 0, Units::Inches, "PR 0;BGX"},
  };
  primeSpeeds();
  // Mid-travel: a jog is checked against the travel from where the readouts stand.
  for (int axis : {kAxisX, kAxisY, kAxisZ}) setPosition(axis, 5);
  for (const JogCase& c : cases) {
    SCOPED_TRACE(c.command);
    // Switching units converts the displayed lengths, so the distance is written after the switch
    // and is not converted again.
    if (panel().units() != c.units) panel().setUnits(c.units);
    jog().model.distance.value = c.distance;
    if (c.minus) {
      jog().jogMinus(c.axis);
    } else {
      jog().jogPlus(c.axis);
    }
    Commands got = sent();
    // This is an ASSERT because back() on an empty list would be undefined.
    ASSERT_FALSE(got.empty());
    // Only the last command is compared, so the set-up lines sent before it do not affect these
    // cases.
    EXPECT_EQ(got.back(), c.command);
  }
}

struct GoCase {
  const char* name;
  int axis;
  bool datum;
  double target;    // display units
  double position;  // inches
  Units units;
  const char* command;
};

TEST_F(JogPage, GoMovesByTheDifferenceTakenInSinglePrecision) {
  const GoCase cases[] = {
      {"X home from 1.5", kAxisX, false, 0, 1.5, Units::Inches, "PR -30000;BGX"},
      {"Y datum from 0", kAxisY, true, 1, 0, Units::Inches, "PR ,20000;BGY"},
      {"Z home from -0.3", kAxisZ, false, 0, -0.3, Units::Inches, "PR ,,6000;BGZ"},
      {"A home default 1", kAxisW, false, 1, 0, Units::Inches, "PR ,,,20000;BGW"},
      {"A datum far", kAxisW, true, 1000, 0, Units::Inches, "PR ,,,20000000;BGW"},
      // The same 25.4 mm that an incremental jog turns into 19999 counts: the single-precision
      // product rounds up to 20000.
      {"X home 25.4 mm", kAxisX, false, 25.4, 0, Units::Millimetres, "PR 20000;BGX"},
  };
  primeSpeeds();
  for (const GoCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (panel().units() != c.units) panel().setUnits(c.units);
    // setPosition takes inches and converts to the current display units, so each case's position
    // stays in inches.
    setPosition(c.axis, c.position);
    if (c.datum) {
      jog().model.datum[c.axis].value = c.target;
      jog().goDatum(c.axis);
    } else {
      jog().model.home[c.axis].value = c.target;
      jog().goHome(c.axis);
    }
    EXPECT_EQ(sent(), withSetUp({c.command}));
  }
}

TEST_F(JogPage, CoordinatedMovesToHomeAndDatum) {
  primeSpeeds();
  setPosition(kAxisX, 1.5);
  setPosition(kAxisY, 0.5);
  jog().goToXYHome();
  // The VP pair carries the X and Y differences in counts: home 0 from 1.5 and 0.5 in gives -30000
  // and -10000.
  EXPECT_EQ(sent(), withSetUp({"ST;CAS;ES20000,20000;VM XY;VA500000;VD 500000;"
                               "VP -30000,-10000;VE;BGS"}));
  jog().goToXYDatum();  // datum 1, 1; note the blank after VA
  EXPECT_EQ(sent(), withSetUp({"ST;CAS;ES20000,20000;VM XY;VA 500000;VD 500000;"
                               "VP -10000,10000;VE;BGS"}));
  setPosition(kAxisW, 0.5);
  jog().goXAHome();  // X home 0, A home 1
  // The second value is for A: home 1 from 0.5 in gives +10000.
  EXPECT_EQ(sent(), withSetUp({"ST;CAS;ES20000,20000;VM XW;VA500000;VD 500000;"
                               "VP -30000,10000;VE;BGS"}));
  jog().goXADatum();  // X datum 1, A datum 0
  EXPECT_EQ(sent(), withSetUp({"ST;CAS;ES20000,20000;VM XW;VA500000;VD 500000;"
                               "VP -10000,-10000;VE;BGS"}));
}

// The settings are changed before the set-up is sent, to show that each send reads them afresh. Y
// keeps 20000 counts per inch, so vy = 20000 x 1.5 = 30000. The vector acceleration 250000.9 is
// sent as 250000, and ES carries the truncated 10000 counts per inch for X.
TEST_F(JogPage, SpeedSetUpUsesTheSettingsAtTheMomentOfUse) {
  MotorPage& motor = panel().doc().motor;
  motor.setCountsPerInch(kAxisX, 10000.7f);
  motor.setRapidVelocityXY(1.5f);
  motor.setVectorAcceleration(250000.9f);
  primeSpeeds();
  jog().goToXYHome();
  // vx = trunc(trunc(10000.7) x 1.5): the counts per inch are truncated first.
  EXPECT_EQ(sent(), (Commands{"SP 15000,30000;VS15000,30000", "AC 500000,500000,500000,500000",
                              "DC 500000,500000,500000,500000",
                              "ST;CAS;ES10000,20000;VM XY;VA250000;VD 500000;VP 0,0;VE;BGS"}));
}

TEST_F(JogPage, FeedSlidesCaptionAndSendAtOnceUnlessARunDefersIt) {
  const MachineSettings& s = panel().doc().settings();
  EXPECT_EQ(jog().model.xyCaption, "% of nominal XY G0 feed rate: 2.000 ip/s");
  EXPECT_EQ(jog().model.zCaption, "% of nominal Z G0 feed rate: 0.500 ip/s");
  primeSpeeds();

  // A 50 % Z slide gives 0.25 ip/s, which is 5000 counts, sent at once behind the XY set-up.
  jog().feedSlideChanged(JogPanel::kSlideZ, 50);
  EXPECT_EQ(jog().zJogSpeed(), s.feedNominalZ * 0.5f);
  EXPECT_EQ(jog().model.zCaption, "% of nominal Z G0 feed rate: 0.250 ip/s");
  EXPECT_EQ(sent(), withSetUp({"SP ,,5000"}));

  bool feedMoveRunning = true;
  // While this hook returns true, slide changes update only captions and stored speeds, and
  // nothing is sent.
  jog().deferSpeedSetUp = [&] { return feedMoveRunning; };
  jog().feedSlideChanged(JogPanel::kSlideA, 200);
  EXPECT_EQ(jog().model.aCaption, "% of nominal A G0 feed rate: 1.000 ip/s");
  EXPECT_TRUE(sent().empty());
  jog().feedSlideChanged(JogPanel::kSlideXY, 50);
  EXPECT_TRUE(sent().empty());
  feedMoveRunning = false;
  jog().jogPlus(kAxisY);
  // The deferred set-up goes out with the next jog. XY at 50 % gives 20000, and A at 200 % gives
  // 20000 and is resent. Z is not resent, since its 5000 already went out.
  EXPECT_EQ(sent(), (Commands{"SP 20000,20000;VS20000,20000", "AC 500000,500000,500000,500000",
                              "DC 500000,500000,500000,500000", "SP ,,,20000", "PR ,2000;BGY"}));

  panel().setUnits(Units::Millimetres);
  // 50 % of 2 ip/s and 200 % of 0.5 ip/s are both 1 ip/s, shown as 25.4 mm/s. The options page's
  // rapid caption mirrors the XY caption.
  EXPECT_EQ(jog().model.xyCaption, "% of nominal XY G0 feed rate: 25.400 mm/s");
  EXPECT_EQ(jog().model.aCaption, "% of nominal A G0 feed rate: 25.400 mm/s");
  EXPECT_EQ(pages->options.model.rapidCaption, jog().model.xyCaption);
}

TEST_F(JogPage, ContinuousAJogKeepsOneDirection) {
  jog().setReverse(true);
  // Reverse at the nominal 0.5 ip/s A feed gives -10000 counts.
  EXPECT_EQ(sent(), (Commands{"JG ,,,-10000;BGW"}));
  // Turning around stops the axis first; the new direction starts once it stands still.
  jog().setForward(true);
  EXPECT_FALSE(jog().model.reverse);
  EXPECT_EQ(sent(), (Commands{"STW"}));
  jog().jogStep(/*wMoving=*/true);
  EXPECT_TRUE(sent().empty());
  jog().jogStep(false);
  EXPECT_EQ(sent(), (Commands{"JG ,,,10000;BGW"}));
  // Switching the running direction off sends the stop, and switching it off again sends nothing.
  jog().setForward(false);
  EXPECT_EQ(sent(), (Commands{"STW"}));
  jog().setForward(false);
  EXPECT_TRUE(sent().empty());
}

TEST_F(JogPage, MachineHomeSendsFindEdgeOnEveryChange) {
  jog().setMachineHome(true);
  jog().setMachineHome(true);
  // Three calls give two find-edge pairs: the repeated true sends nothing, while switching on and
  // switching off each send one pair.
  jog().setMachineHome(false);
  // Each find-edge after the controller was asked whether X and Y can begin now.
  const std::string ask = "MG _BGX,_BGY,_MOX,_MOY";
  EXPECT_EQ(sent(), (Commands{ask, "FEXY;BGXY", ask, "FEXY;BGXY"}));
}

TEST_F(JogPage, ZigZagSwitchesTheAlignmentJob) {
  jog().setZigZag(true);
  EXPECT_TRUE(panel().jobs().has(MachineJob::AlignmentPattern));
  // Off sends CB 2 again, followed by the stop string.
  EXPECT_EQ(sent(), (Commands{"CB 2", "MO Z"}));
  jog().setZigZag(false);
  EXPECT_FALSE(panel().jobs().has(MachineJob::AlignmentPattern));
  EXPECT_EQ(sent(), (Commands{"CB 2", "ST;CAS;CST;DP ,,0;SH Z"}));
}

TEST_F(JogPage, AlignmentPatternZigZagsAndResumesWhereItStopped) {
  // With a 0.5 in distance each Y step is 10000 counts, and X passes run 20000 counts between home
  // 0 and datum 1.
  jog().model.distance.value = 0.5;
  struct Step {
    double x, y;  // position before the step, inches
    Commands commands;
  };
  const Step steps[] = {
      {0, 0, {"XQ #XHOLD,1", "PR 20000;BGX"}},
      {1, 0, {"PR ,10000;BGY"}},
      {1, 0.5, {"XQ #XHOLD,1", "PR -20000;BGX"}},
      {0, 0.5, {"PR ,10000;BGY"}},
      {0, 1, {"XQ #XHOLD,1", "PR 20000;BGX"}},
      {1, 1, {"PR ,-20000;BGY"}},  // Y at datum 1: back to Y home
  };
  panel().laser().setArmed(true);
  jog().setZigZag(true);
  sent();
  int index = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(index++);
    setPosition(kAxisX, step.x);
    setPosition(kAxisY, step.y);
    // A true argument means an axis is still moving, so the pattern waits and sends nothing.
    pages->alignStep(true);  // still moving: nothing
    EXPECT_TRUE(sent().empty());
    pages->alignStep(false);
    EXPECT_EQ(sent(), step.commands);
    // SCOPED_TRACE(index++) has already advanced index, so this runs after the third step.
    // Switching the pattern off and on again does not restart it: the expected fourth step
    // continues the zig-zag.
    if (index == 3) {  // off and on again: the next step follows
      jog().setZigZag(false);
      jog().setZigZag(true);
      sent();
    }
  }
  EXPECT_EQ(jog().alignStepIndex(), 2);
}

TEST_F(JogPage, LengthDisplaysFollowTheUnitsSwitch) {
  panel().setUnits(Units::Millimetres);
  // Defaults in inches are converted: the 0.1 in distance becomes 2.54 mm, A home 1 in becomes
  // 25.4 mm, and the datum minimum of -36000 in is scaled the same way.
  EXPECT_DOUBLE_EQ(jog().model.distance.value, 2.54);
  EXPECT_DOUBLE_EQ(jog().model.home[kAxisW].value, 25.4);
  EXPECT_DOUBLE_EQ(jog().model.datum[kAxisW].minimum, -36000 * 25.4);
  EXPECT_EQ(jog().model.datum[kAxisX].color, colors::kCyan);
  EXPECT_DOUBLE_EQ(pages->options.model.xDatum.value, 25.4);
  EXPECT_FALSE(pages->options.model.inches);
}

}  // namespace
}  // namespace vorn::testing
