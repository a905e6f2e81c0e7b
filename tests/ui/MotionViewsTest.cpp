/*
 * Widget tests for the motion pages: a jog panel, the zero-axis dialog, the laser-path plot and
 * the options controls are each built over the MotionFixture's panel and models and driven with
 * simulated clicks, key edits, wheel turns and drags. Each test then checks the commands collected
 * by sent(), the model fields and what the widgets show. Calling sent() without using the result
 * discards the commands so far, so a later check sees only what the action under test produced.
 */
#include <qcustomplot.h>

#include <QApplication>
#include <QTest>
#include <QWheelEvent>
#include <QTimer>

#include "motion/MotionFixture.h"
#include "core/Format.h"
#include "ui/ZeroAxisDialog.h"
#include "ui/JogPanelWidget.h"
#include "ui/LaserPathPlotWidget.h"
#include "ui/MotionOptionsControls.h"
#include "ui/EStopReach.h"
#include "ui/MotionPagesUi.h"

namespace vorn::testing {
namespace {

using Commands = std::vector<std::string>;

class MotionViews : public MotionFixture {
 protected:
  // argc and argv are static because QApplication keeps references to them for its whole life;
  // stack copies would dangle once this function returns.
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "motion_view_tests";
    static char* argv[] = {name, nullptr};
    // Never a real display, however the test is started.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // One QApplication per process, never deleted, shared by every suite; if another suite already
    // made one it is reused.
    if (!QApplication::instance()) new QApplication(argc, argv);
  }
};

// A jog sends the speed, acceleration and deceleration set-up lines before the relative move, in
// this exact order.
TEST_F(MotionViews, ClickingXPlusSendsTheSpeedSetUpAndTheJog) {
  ui::JogPanelWidget page(panel(), jog());
  QTest::mouseClick(page.plus[kAxisX], Qt::LeftButton);
  EXPECT_EQ(sent(), (Commands{"SP 40000,40000;VS40000,40000", "AC 500000,500000,500000,500000",
                              "DC 500000,500000,500000,500000", "SP ,,10000", "SP ,,,10000",
                              "PR 2000;BGX"}));
}

// refresh() reads the button colours from the panel's readouts: green becomes an rgb(0, 255, 0)
// style sheet, and the plain button face clears the sheet.
TEST_F(MotionViews, JogButtonsShowTheDirectionOfTravel) {
  ui::JogPanelWidget page(panel(), jog());
  panel().motionReadouts().minusButton[kAxisY] = colors::kGreen;
  page.refresh();
  EXPECT_TRUE(page.minus[kAxisY]->styleSheet().contains("rgb(0, 255, 0)"));
  EXPECT_TRUE(page.plus[kAxisY]->styleSheet().isEmpty());
  panel().motionReadouts().minusButton[kAxisY] = colors::kButtonFace;
  page.refresh();
  EXPECT_TRUE(page.minus[kAxisY]->styleSheet().isEmpty());
}

// The slides run from 0 to 10000, so 5000 is 50 %. After switching to millimetres, the 0.5 in
// distance reads 12.7 (0.5 × 25.4) once refresh() runs.
TEST_F(MotionViews, EditsAndSlidesReachTheModel) {
  ui::JogPanelWidget page(panel(), jog());
  page.distance->setValue(0.5);
  page.slides[JogPanel::kSlideZ]->setValue(5000);  // 50 %
  EXPECT_EQ(jog().model.distance.value, 0.5);
  EXPECT_EQ(jog().model.zPercent, 50);
  EXPECT_EQ(page.slideCaptions[JogPanel::kSlideZ]->text(), "% of nominal Z G0 feed rate: 0.250 ip/s");
  panel().setUnits(Units::Millimetres);
  page.refresh();
  EXPECT_DOUBLE_EQ(page.distance->value(), 12.7);
}

// The dialog runs its own event loop, so this zero-delay timer fires inside that loop, while
// readoutRightPressed() has not yet returned.
TEST_F(MotionViews, RightPressOnAReadoutOpensTheZeroAxisDialog) {
  QWidget parent;
  ui::installMotionUi(*pages, &parent);
  bool seen = false;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<ui::ZeroAxisDialog*>(ui::waitingDialog());
    ASSERT_NE(dialog, nullptr);
    seen = true;
    EXPECT_EQ(dialog->windowTitle(), "Zero Axis");
    // Zeroing one axis sends "DP 0" and leaves the dialog open; "all" sends "DP 0,0,0,0" and
    // closes it, after which pages->zeroAxis is null again.
    QTest::mouseClick(dialog->axisButtons[kAxisX], Qt::LeftButton);
    EXPECT_TRUE(dialog->isVisible());
    QTest::mouseClick(dialog->all, Qt::LeftButton);
  });
  panel().readoutRightPressed();
  EXPECT_TRUE(seen);
  EXPECT_EQ(sent(), (Commands{"DP 0", "DP 0,0,0,0"}));
  EXPECT_EQ(pages->zeroAxis, nullptr);
}

class LaserPathView : public MotionViews {
 protected:
  // The plot is sized, shown and replotted so that coordToPixel has a real axis rectangle to map
  // into. The speed set-up commands are drained here, before each test.
  void SetUp() override {
    MotionViews::SetUp();
    jog().speedSetUp();
    sent();
    page = std::make_unique<ui::LaserPathPlotWidget>(panel(), pages->path);
    page->resize(800, 500);
    page->show();
    page->graph->replot();
  }
  void TearDown() override {
    // The widget is built on the fixture's panel and path page, so it must go before the base
    // TearDown.
    page.reset();
    MotionViews::TearDown();
  }
  // The pixel is truncated to an int, so a click maps back to a nearby coordinate rather than the
  // exact one; tests read it back with pixelToCoord.
  QPoint pixelOf(double x, double y) {
    return QPoint(static_cast<int>(page->graph->xAxis->coordToPixel(x)),
                  static_cast<int>(page->graph->yAxis->coordToPixel(y)));
  }
  std::unique_ptr<ui::LaserPathPlotWidget> page;
};

TEST_F(LaserPathView, ReleasingTheMouseOverTheGraphSendsTheCursorMove) {
  QPoint at = pixelOf(4, 8);
  QTest::mousePress(page->graph, Qt::LeftButton, {}, at);
  QTest::mouseRelease(page->graph, Qt::LeftButton, {}, at);
  const LaserPathModel& m = pages->path.model;
  double x = page->graph->xAxis->pixelToCoord(at.x());
  double y = page->graph->yAxis->pixelToCoord(at.y());
  EXPECT_NEAR(m.cursorX, x, 1e-4);
  EXPECT_NEAR(m.cursorY, y, 1e-4);
  Commands got = sent();
  // Four commands in all, with the absolute move last.
  ASSERT_EQ(got.size(), 4u);
  // Coordinates go through float and then × 20000 counts, truncated; for example x = 4 gives
  // 80000.
  EXPECT_EQ(got.back(), format("PA %d,%d;BGXY", static_cast<int>(static_cast<float>(x) * 20000.0),
                               static_cast<int>(static_cast<float>(y) * 20000.0)));
  EXPECT_NEAR(m.cursor2.x, 4, 0.2);
}

TEST_F(LaserPathView, LockedCursorSnapsToThePlottedPath) {
  PlotSeries feed, rapid;
  feed.append(1, 1);
  feed.append(2, 3);
  pages->path.showProgram({feed}, {rapid});
  // With the cursor locked, a click near (2.05, 2.9) snaps to the plotted point (2, 3), which
  // becomes PA 40000,60000.
  pages->path.setCurserFree(false);
  page->refresh();
  QPoint near = pixelOf(2.05, 2.9);  // the graph now fits the program: stay inside it
  QTest::mousePress(page->graph, Qt::LeftButton, {}, near);
  QTest::mouseRelease(page->graph, Qt::LeftButton, {}, near);
  EXPECT_EQ(sent(), withSetUp({"PA 40000,60000;BGXY"}));
}

TEST_F(LaserPathView, ProgramIsFittedWithOneScaleThenWheelZoomsAndRightDragPans) {
  // A 3.5 in job fills the graph rather than sitting as a speck in the machine's travel.
  PlotSeries cut, rapid;
  cut.append(0.5, 0.25);
  cut.append(4, 0.25);
  cut.append(4, 1.25);
  rapid.append(0, 0);
  rapid.append(0.5, 0.25);
  pages->path.showProgram({cut}, {rapid});
  page->refresh();
  page->graph->replot();
  const QCPRange x = page->graph->xAxis->range(), y = page->graph->yAxis->range();
  EXPECT_LE(x.lower, 0);
  EXPECT_GE(x.upper, 4);
  // A width under 5 shows the axes fit the job, not the machine's travel.
  EXPECT_LT(x.size(), 5);
  EXPECT_LE(y.lower, 0);
  EXPECT_GE(y.upper, 1.25);
  const QRect rect = page->graph->axisRect()->rect();
  EXPECT_NEAR(x.size() / rect.width(), y.size() / rect.height(), 1e-9);  // equal X/Y scale
  // The plot draws the cut and the rapid apart: a gap between paths, none inside one.
  EXPECT_EQ(page->cutCurve->dataCount(), 3);
  EXPECT_EQ(page->rapidCurve->dataCount(), 2);

  const QPoint centre = rect.center();
  QWheelEvent wheel(centre, page->graph->mapToGlobal(centre), {}, {0, 120}, Qt::NoButton, {},
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(page->graph, &wheel);
  const QCPRange zoomedX = page->graph->xAxis->range(), zoomedY = page->graph->yAxis->range();
  EXPECT_LT(zoomedX.size(), x.size());
  // Zooming scales both axes together, so the units-per-pixel ratio survives.
  EXPECT_NEAR(zoomedX.size() / zoomedY.size(), x.size() / y.size(), 1e-9);

  QTest::mousePress(page->graph, Qt::RightButton, {}, centre);
  QMouseEvent move(QEvent::MouseMove, QPointF(centre + QPoint(40, 0)),
                   page->graph->mapToGlobal(QPointF(centre + QPoint(40, 0))), Qt::NoButton,
                   Qt::RightButton, {});
  QApplication::sendEvent(page->graph, &move);
  QTest::mouseRelease(page->graph, Qt::RightButton, {}, centre + QPoint(40, 0));
  // The axis range changes but its size does not: a pure pan.
  EXPECT_LT(page->graph->xAxis->range().lower, zoomedX.lower);  // dragged right: view moves left
  EXPECT_NEAR(page->graph->xAxis->range().size(), zoomedX.size(), 1e-9);
  EXPECT_TRUE(sent().empty());  // panning never moves the head
  // A new status tick keeps the operator's view.
  page->refresh();
  EXPECT_NEAR(page->graph->xAxis->range().size(), zoomedX.size(), 1e-9);
}

TEST_F(LaserPathView, TravelledPathAndCursorFollowTheStatusMonitor) {
  // Positions are in counts. Each tick with a new position adds one point to the travelled curve.
  library_->position = {20000, 10000, 0, 0};
  panel().tick();
  page->refresh();
  EXPECT_EQ(page->travelledCurve->dataCount(), 1);
  library_->position = {30000, 10000, 0, 0};
  panel().tick();
  page->refresh();
  EXPECT_EQ(page->travelledCurve->dataCount(), 2);
  pages->path.clearTravelledPath();
  page->refresh();
  EXPECT_EQ(page->travelledCurve->dataCount(), 0);
}

// A long job's trace is thinned in the model while the view is not looking: the view shows the
// model's points, not the ones it had plus the new.
TEST_F(LaserPathView, ThinnedTravelledPathIsRedrawnWhole) {
  // 130000 appended points exceed what the model keeps, so it thins the trace. The view must take
  // the model's points whole, not append to the 60000 it already showed.
  for (int i = 0; i < 60000; ++i) pages->path.plotAppend(i, -i);
  page->refresh();
  ASSERT_EQ(page->travelledCurve->dataCount(), 60000);
  for (int i = 60000; i < 130000; ++i) pages->path.plotAppend(i, -i);
  page->refresh();
  const TravelledPath& trace = pages->path.model.travelledPath;
  ASSERT_GT(trace.size(), 60000u) << "the trace grew past what the view had";
  ASSERT_EQ(page->travelledCurve->dataCount(), static_cast<int>(trace.size()));
  for (size_t i : {size_t{0}, size_t{1}, size_t{777}, trace.size() - 1}) {
    EXPECT_EQ(page->travelledCurve->data()->at(static_cast<int>(i))->key, trace.x[i]) << i;
    EXPECT_EQ(page->travelledCurve->data()->at(static_cast<int>(i))->value, trace.y[i]) << i;
  }
}

TEST_F(MotionViews, OptionsControlsDriveTheJogPage) {
  ui::MotionOptionsControls controls(panel(), pages->options);
  // As on the jog page, 5000 on the slide is 50 %, and the caption shows the XY rate that results.
  controls.rapidSpeed->setValue(5000);  // 50 %
  EXPECT_EQ(jog().model.xyPercent, 50);
  EXPECT_EQ(controls.rapidCaption->text(), "% of nominal XY G0 feed rate: 1.000 ip/s");
  sent();
  controls.mm->click();
  EXPECT_EQ(panel().units(), Units::Millimetres);
  controls.zeroX->click();
  EXPECT_EQ(sent(), (Commands{"DP 0"}));
}

}  // namespace
}  // namespace vorn::testing
