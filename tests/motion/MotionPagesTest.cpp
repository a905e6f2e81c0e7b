/*
 * Tests how the options window, the zero-axis dialog and the laser path page, driven through the
 * motion fixture, turn button presses, slider moves, cursor drags and status ticks into controller
 * command texts and model changes. Each sent() call returns only the commands recorded since the
 * previous call, in order, so a test can check the commands of one action at a time. Command texts
 * are compared whole, so any change to spacing, order or comma slots fails these tests. A plain
 * test at the end checks that the travelled-path trace stays bounded on very long jobs.
 */
#include <gtest/gtest.h>

#include "MotionFixture.h"
#include "app/MachineDocument.h"

namespace vorn::testing {
namespace {

using Commands = std::vector<std::string>;

class OptionsWindow : public MotionFixture {
 protected:
  MotionOptions& options() { return pages->options; }
  void SetUp() override {
    MotionFixture::SetUp();
    // The jog page's speed set-up runs before each test, and the following sent() throws away what
    // it sent, so each test's expectations start empty.
    jog().speedSetUp();
    sent();
  }
};

TEST_F(OptionsWindow, ZeroButtonsRedefineThePositionAtOnce) {
  setPosition(kAxisX, 1.25);
  setPosition(kAxisY, 2.5);
  // Zeroing updates the readout at once, without waiting for a status tick. "DP 0" names X alone,
  // and "DP ,0" puts the value in Y's comma slot.
  options().zeroX();
  EXPECT_EQ(panel().model().readouts[kAxisX].value, 0);
  EXPECT_EQ(sent(), (Commands{"DP 0"}));
  options().zeroY();
  EXPECT_EQ(panel().model().readouts[kAxisY].value, 0);
  EXPECT_EQ(sent(), (Commands{"DP ,0"}));
}

TEST_F(OptionsWindow, JogCrossAndHomeMoves) {
  // Mid-travel: a jog is checked against the travel from where the readouts stand.
  setPosition(kAxisX, 1);
  setPosition(kAxisY, 1);
  // The expected texts imply 20000 counts per inch, so a 0.2 in jog becomes 4000 counts. The minus
  // and Y jogs change only the sign and the comma slot.
  options().model.jogDistance.value = 0.2;
  options().jogXPlus();
  EXPECT_EQ(sent(), withSetUp({"PR 4000;BGX"}));
  options().jogXMinus();
  EXPECT_EQ(sent(), withSetUp({"PR -4000;BGX"}));
  options().jogYPlus();
  EXPECT_EQ(sent(), withSetUp({"PR ,4000;BGY"}));
  options().jogYMinus();
  EXPECT_EQ(sent(), withSetUp({"PR ,-4000;BGY"}));

  // Homing moves relatively from the readouts to zero. X at -0.5 needs +0.5 in, which is 10000
  // counts, and Y at 0.25 needs -5000.
  setPosition(kAxisX, -0.5);
  setPosition(kAxisY, 0.25);
  options().goYHome();
  EXPECT_EQ(sent(), withSetUp({"PR ,-5000;BGY"}));
  options().goXHome();
  EXPECT_EQ(sent(), withSetUp({"PR 10000;BGX"}));
  // Homing both axes sends one coordinated move that carries the same two relative distances.
  options().goXYHome();
  EXPECT_EQ(sent(), withSetUp({"ST;CAS;ES20000,20000;VM XY;VA500000;VD 500000;"
                               "VP 10000,-5000;VE;BGS"}));
  // The window's own home, not the jog page's.
  jog().model.home[kAxisX].value = 3;
  options().goXHome();
  EXPECT_EQ(sent(), withSetUp({"PR 10000;BGX"}));
}

TEST_F(OptionsWindow, RapidSlideDrivesTheJogPagesXYSlide) {
  // Half the slide halves the jog page's XY jog speed, and the speed and acceleration commands are
  // sent at once. At 20000 counts per inch, "SP 20000" matches the caption's 1.000 ip/s.
  options().rapidSpeedChanged(50);
  EXPECT_EQ(jog().model.xyPercent, 50);
  EXPECT_EQ(jog().xyJogSpeed(), panel().doc().settings().rapidVelocityXY / 2);
  EXPECT_EQ(options().model.rapidCaption, "% of nominal XY G0 feed rate: 1.000 ip/s");
  EXPECT_EQ(sent(), (Commands{"SP 20000,20000;VS20000,20000", "AC 500000,500000,500000,500000",
                              "DC 500000,500000,500000,500000"}));
}

TEST_F(OptionsWindow, MachineHomeMirrorSendsOncePerChange) {
  // Switching machine home on or off sends the same query and move pair. The repeated true is no
  // change and sends nothing, while the jog page's own toggle and the window's false each send, so
  // the test expects three pairs.
  options().setMachineHome(true);
  EXPECT_TRUE(jog().model.machineHome);
  options().setMachineHome(true);
  jog().setMachineHome(false);  // the jog page's own toggle
  options().setMachineHome(false);
  const std::string ask = "MG _BGX,_BGY,_MOX,_MOY";
  EXPECT_EQ(sent(), (Commands{ask, "FEXY;BGXY", ask, "FEXY;BGXY", ask, "FEXY;BGXY"}));
}

TEST_F(OptionsWindow, UnitButtonsSwitchOnlyOnAChange) {
  // The second mm click is no change, so the 0.1 in jog distance is converted only once, to 2.54
  // mm, and not twice.
  options().mmClicked();
  options().mmClicked();
  EXPECT_EQ(panel().units(), Units::Millimetres);
  EXPECT_DOUBLE_EQ(options().model.jogDistance.value, 2.54);
  EXPECT_EQ(options().model.rapidColor, colors::kCyan);
  options().inchesClicked();
  EXPECT_EQ(panel().units(), Units::Inches);
  EXPECT_DOUBLE_EQ(options().model.jogDistance.value, 0.1);
  // The window's inch flag follows the panel's units even when the window did not make the change.
  panel().setUnits(Units::Millimetres);  // from G21 elsewhere
  EXPECT_FALSE(options().model.inches);
}

TEST_F(OptionsWindow, OptionsButtonShowsTheWindowTopMostAt100100) {
  bool raised = false;
  // optionsShown is called once the window has been placed and shown.
  pages->optionsShown = [&] { raised = true; };
  EXPECT_FALSE(options().model.visible);
  panel().optionsClicked();
  EXPECT_TRUE(options().model.visible);
  EXPECT_TRUE(options().model.topMost);
  EXPECT_EQ(options().model.left, 100);
  EXPECT_EQ(options().model.top, 100);
  EXPECT_TRUE(raised);
}

class ZeroAxisDialog : public MotionFixture {};

TEST_F(ZeroAxisDialog, RightPressOpensItAndEachAxisButtonZeroesOneAxis) {
  // The dialog is created only by the right press on a readout.
  EXPECT_EQ(pages->zeroAxis, nullptr);
  panel().readoutRightPressed();
  ASSERT_NE(pages->zeroAxis, nullptr);
  // Each axis puts its zero in its own comma slot of DP.
  const Commands expected[4] = {{"DP 0"}, {"DP ,0"}, {"DP ,,0"}, {"DP ,,,0"}};
  for (int axis = 0; axis < 4; ++axis) {
    setPosition(axis, 3.5);
    pages->zeroAxis->zeroAxis(axis);
    EXPECT_EQ(panel().model().readouts[axis].value, 0);
    EXPECT_EQ(sent(), expected[axis]);
    // Zeroing a single axis leaves the dialog open.
    EXPECT_FALSE(pages->zeroAxis->closed());
  }
}

TEST_F(ZeroAxisDialog, AllZeroesEveryAxisClearsTheIndicatorsAndCloses) {
  PanelModel& m = panel().model();
  // Positions 1 to 4 and the limit indicators are set first, so the test shows that zeroAll clears
  // every one of them.
  for (int axis = 0; axis < 4; ++axis) setPosition(axis, axis + 1.0);
  m.indicatorText[kAxisY] = "R Lim";
  m.indicatorColor[kAxisY] = colors::kRed;
  m.readouts[kAxisY].color = colors::kRed;
  m.indicatorText[kAxisX] = "Home";
  panel().readoutRightPressed();
  pages->zeroAxis->zeroAll();
  EXPECT_EQ(sent(), (Commands{"DP 0,0,0,0"}));
  for (int axis = 0; axis < 4; ++axis) {
    EXPECT_EQ(m.readouts[axis].value, 0);
    EXPECT_EQ(m.indicatorText[axis], "");
    EXPECT_EQ(m.indicatorColor[axis], colors::kGreen);
    EXPECT_EQ(m.readouts[axis].color, colors::kGreen);
  }
  EXPECT_TRUE(pages->zeroAxis->closed());
}

TEST_F(ZeroAxisDialog, AFrontEndRunsItModallyAndItIsDiscardedAfterwards) {
  int shown = 0;
  // When a front end installs showZeroAxis, each press hands it the dialog and drops the dialog
  // after the call returns. Each press therefore builds a fresh dialog, and here each one zeroes Z
  // once.
  pages->showZeroAxis = [&](ZeroAxis& dialog) {
    ++shown;
    dialog.zeroAxis(kAxisZ);
    dialog.cancel();
  };
  panel().readoutRightPressed();
  panel().readoutRightPressed();
  EXPECT_EQ(shown, 2);
  EXPECT_EQ(pages->zeroAxis, nullptr);
  EXPECT_EQ(sent(), (Commands{"DP ,,0", "DP ,,0"}));
}

class LaserPathPage : public MotionFixture {
 protected:
  LaserPathPlot& path() { return pages->path; }
  // As in the options window, the jog set-up commands are drained so that each test sees only its
  // own.
  void SetUp() override {
    MotionFixture::SetUp();
    jog().speedSetUp();
    sent();
  }
};

TEST_F(LaserPathPage, CursorJogMovesAbsolutelyThroughSinglePrecision) {
  struct Case {
    Units units;
    double x, y;  // display units
    const char* command;
  };
  // Counts are truncated, not rounded. 25.4 mm comes back as just under one inch in single
  // precision, so it becomes 19999 counts instead of 20000.
  const Case cases[] = {
      {Units::Inches, 1.0, 2.0, "PA 20000,40000;BGXY"},
      {Units::Millimetres, 25.4, 0, "PA 19999,0;BGXY"},
      // 0.00005 in single precision lies just below: 0.99999997 counts.
      {Units::Inches, 0.5, 0.00005, "PA 10000,0;BGXY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    if (panel().units() != c.units) panel().setUnits(c.units);
    path().cursorChanged(1, c.x, c.y, false);
    path().mouseReleased();
    EXPECT_EQ(sent(), withSetUp({c.command}));
    // Releasing again without moving repeats the same absolute move.
    path().mouseReleased();  // again, without moving the cursor
    EXPECT_EQ(sent(), withSetUp({c.command}));
  }
}

TEST_F(LaserPathPage, PointJogGoesToThePressedPoint) {
  // A point press moves at once and needs no release.
  path().pointPressed(0.5, 1.0);
  EXPECT_EQ(sent(), withSetUp({"PA 10000,20000;BGXY"}));
}

TEST_F(LaserPathPage, OffsetSwitchesSetTheInterpreterOffsetsAndRedraw) {
  int previews = 0;
  PathOffsets told;
  // offsetsChanged is where the interpreter learns the offsets, and previewProgram stands in for
  // the redraw of the program.
  path().offsetsChanged = [&](const PathOffsets& o) { told = o; };
  path().previewProgram = [&] {
    ++previews;
    EXPECT_TRUE(path().model.autoScale);
    // The preview draws the program shifted by the centre offset.
    PlotSeries cut;
    cut.append(0 - told.centreOffsetX, 0 - told.centreOffsetY);
    cut.append(2 - told.centreOffsetX, 2 - told.centreOffsetY);
    path().showProgram({cut}, {});
  };
  LaserPathModel& m = path().model;
  m.xMinimum = 0, m.xMaximum = 2, m.yMinimum = 0, m.yMaximum = 2;
  m.offsetX = 1, m.offsetY = 1;

  // Centring sets both centre offsets to 1, reports them and previews once with autoscale on. The
  // axes are then fixed to the drawn cut: 0-1 to 2-1 gives -1 to 1.
  path().setCenterXY(true);
  EXPECT_EQ(path().offsets.centreOffsetX, 1.0f);
  EXPECT_EQ(path().offsets.centreOffsetY, 1.0f);
  EXPECT_EQ(told.centreOffsetX, 1.0f);
  EXPECT_EQ(previews, 1);
  EXPECT_FALSE(m.autoScale);
  EXPECT_EQ(m.xAxis, (AxisRange{-1, 1}));
  EXPECT_EQ(m.yAxis, (AxisRange{-1, 1}));

  // Turning centring off zeroes the offsets, and the axes return to 0 to 2.
  path().setCenterXY(false);
  EXPECT_EQ(path().offsets.centreOffsetX, 0.0f);
  EXPECT_EQ(m.xAxis, (AxisRange{0, 2}));

  m.xMinimum = -3.5, m.yMinimum = 0.25;
  // Removing offsets copies the program's minima into the offsets, narrowed to float.
  path().setRemoveOffsets(true);
  EXPECT_EQ(path().offsets.minimumOffsetX, -3.5f);
  EXPECT_EQ(path().offsets.minimumOffsetY, 0.25f);
  path().setRemoveOffsets(false);
  EXPECT_EQ(path().offsets.minimumOffsetX, 0.0f);
  // Each of the four switches previews once, and none of them sends a command.
  EXPECT_EQ(previews, 4);
  EXPECT_TRUE(sent().empty());
}

TEST_F(LaserPathPage, ScalersRedrawOnlyWhileLocked) {
  int previews = 0;
  path().previewProgram = [&] { ++previews; };
  // While unlocked, the scaler value is stored but nothing is redrawn.
  path().scalerChanged(2.0, 1.0);
  EXPECT_EQ(previews, 0);
  EXPECT_EQ(path().model.scalerX, 2.0);
  path().setLockXYScale(true);
  path().scalerChanged(2.0, 0.5);
  EXPECT_EQ(previews, 1);
  // Scalers are clamped: 0 becomes 0.001 and 1000 becomes 100.
  path().scalerChanged(0, 1000);  // beyond the edits' range
  EXPECT_EQ(path().model.scalerX, 0.001);
  EXPECT_EQ(path().model.scalerY, 100);
}

TEST_F(LaserPathPage, StatusTicksFeedThePlotByUnitsAndLatheMode) {
  struct Case {
    Units units;
    bool lathe;
    int appended;  // points added to the travelled path
    PlotPoint cursor;
  };
  // X at 1 in, Y at 0.5 in, W at 0.25 in on each tick.
  const Case cases[] = {
      {Units::Inches, false, 1, {1, 0.5}},
      {Units::Inches, true, 0, {1, 0.25}},
      {Units::Millimetres, false, 0, {25.4, 12.7}},
      {Units::Millimetres, true, 1, {25.4, 6.35}},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(round);
    if (panel().units() != c.units) panel().setUnits(c.units);
    // In lathe mode the cursor's second coordinate comes from W (0.25 in) instead of Y (0.5 in).
    // Millimetres multiply both coordinates by 25.4.
    panel().constraints().latheMode = c.lathe;
    // A position must change for the plot to be updated.
    int32_t base = 1000 * ++round;
    library_->position = {20000 + base, 10000 + base, 0, 5000 + base};
    panel().tick();
    library_->position = {20000, 10000, 0, 5000};
    size_t before = path().model.travelledPath.size();
    panel().tick();
    EXPECT_EQ(path().model.travelledPath.size() - before, static_cast<size_t>(c.appended));
    EXPECT_NEAR(path().model.cursor1.x, c.cursor.x, 1e-9);
    EXPECT_NEAR(path().model.cursor1.y, c.cursor.y, 1e-9);
  }
}

// A day-long job's trace: bounded, still the path in its order from its start, points kept at
// an even stride; a clear starts afresh.
TEST(TravelledPathTrace, StaysBoundedAndKeepsThePathsShape) {
  TravelledPath trace;
  // Ten points and one short of the limit must be kept whole, while a million points forces the
  // trace to thin itself again and again.
  for (const size_t points : {size_t{10}, TravelledPath::kMostPoints - 1, size_t{1000000}}) {
    SCOPED_TRACE(points);
    trace.clear();
    for (size_t i = 0; i < points; ++i) trace.add(static_cast<double>(i), -static_cast<double>(i));
    ASSERT_LT(trace.size(), TravelledPath::kMostPoints);
    if (points < TravelledPath::kMostPoints) {
      EXPECT_EQ(trace.size(), points) << "nothing goes before the trace is full";
      continue;
    }
    // After thinning, at least half the limit remains, the points are evenly spaced from the first
    // point, and each point keeps its own y.
    EXPECT_GE(trace.size(), TravelledPath::kMostPoints / 2);
    ASSERT_EQ(trace.x.size(), trace.y.size());
    const double stride = trace.x[1] - trace.x[0];
    EXPECT_EQ(trace.x.front(), 0);
    for (size_t i = 1; i < trace.size(); ++i) {
      ASSERT_EQ(trace.x[i] - trace.x[i - 1], stride) << i;
      ASSERT_EQ(trace.y[i], -trace.x[i]) << i;
    }
    // The last kept point plus one stride passes the last point added, so the trace reaches the
    // end of the path.
    EXPECT_GT(trace.x.back() + stride, static_cast<double>(points - 1)) << "it reaches the end";
  }
}

TEST_F(LaserPathPage, AxisRangesFollowTheAxisLengths) {
  // In these cases the minimum is minus half the length, with any half dropped: a length of 32
  // gives -16, 7 gives -3 and 25 gives -12.
  EXPECT_EQ(path().model.xAxis, (AxisRange{-16, 32}));
  panel().doc().motor.setAxisLength(kAxisX, 7);
  panel().doc().motor.setAxisLength(kAxisY, 25);
  EXPECT_EQ(path().model.xAxis, (AxisRange{-3, 7}));
  EXPECT_EQ(path().model.yAxis, (AxisRange{-12, 25}));
}

TEST_F(LaserPathPage, HomeButtonPutsTheCursorAtTheOriginThenMovesXYZAndA) {
  path().cursorChanged(1, 3, 4, false);
  setPosition(kAxisX, 1);
  setPosition(kAxisY, 2);
  setPosition(kAxisZ, 0.5);
  setPosition(kAxisW, 0);
  // Home first puts the cursor at the origin, then moves X and Y together, then Z, then W. Each
  // move comes with its own set-up commands.
  panel().homeClicked();
  EXPECT_EQ(path().model.cursorX, 0);
  EXPECT_EQ(path().model.cursorY, 0);
  EXPECT_EQ(path().model.cursor2, (PlotPoint{0, 0}));
  Commands expected =
      withSetUp({"ST;CAS;ES20000,20000;VM XY;VA500000;VD 500000;VP -20000,-40000;VE;BGS"});
  for (const char* go : {"PR ,,-10000;BGZ", "PR ,,,20000;BGW"}) {
    Commands more = withSetUp({go});
    expected.insert(expected.end(), more.begin(), more.end());
  }
  EXPECT_EQ(sent(), expected);
}

}  // namespace
}  // namespace vorn::testing
