/*
 * Tests that the toolpath page opens with a demonstration helix and its laser cursor. They also
 * check that program paths replace the helix and refit the axes, and how the controls set the 3D
 * graph's mouse mode, grids, view and text readouts. Plotting and erasing must move the curve
 * revision, because the view redraws only then. The Graph3D tests check that X and Y share one
 * scale, that a pan moves by exact pixels, and which way each plane view points.
 */
#include "pathview/ToolpathPage.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vorn {
namespace {

// The page takes the axis lengths from a callback. Here the callback returns fixed lengths,
// defaulting to X 32, Y 32 and Z 10.
ToolpathPage page(std::array<double, 3> lengths = {32, 32, 10}) {
  return ToolpathPage([lengths] { return lengths; });
}

TEST(Toolpath, OpensWithTheHelixAndItsCursor) {
  ToolpathPage p = page();
  p.open();
  ASSERT_EQ(p.graph.paths().size(), 1u);
  const auto& c = p.graph.paths()[0].points;
  // The helix has 120 points at radius 10, point i at angle i/3 radians. Its z starts at -10 and
  // rises by 1 per point, so point 119 sits at 109.
  ASSERT_EQ(c.size(), 120u);
  EXPECT_DOUBLE_EQ(c[0].x, 10);
  EXPECT_DOUBLE_EQ(c[0].z, -10);
  EXPECT_NEAR(c[119].x, 10 * std::cos(119 / 3.0), 1e-12);
  EXPECT_NEAR(c[119].y, 10 * std::sin(119 / 3.0), 1e-12);
  EXPECT_DOUBLE_EQ(c[119].z, 109);
  EXPECT_EQ(p.graph.cursor.name, "Laser");
  EXPECT_EQ(p.graph.cursor.planeColor, (Rgb{0, 0, 255}));
  EXPECT_TRUE(p.xyPlaneBox);
  EXPECT_FALSE(p.xzPlaneBox);
  EXPECT_TRUE(p.grids);
  EXPECT_TRUE(p.plotMotion);
  // Mouse mode 20 is the mode the page returns to when plotting with the mouse is unchecked.
  EXPECT_EQ(p.graph.mouseMode, 20);
  EXPECT_EQ(p.plotBufferMaximum, 10000);
}

TEST(Toolpath, ProgramPathsReplaceTheHelixAndTheAxesFitThem) {
  ToolpathPage p = page();
  p.open();
  p.graph.zoom = 3;
  // The first path is a rapid move and the second is not, and each path keeps its flag.
  p.plotProgram({Path3{{{0, 0, 0}, {1, 2, 0}}, true}, Path3{{{1, 2, 0}, {4, 2, -1}}, false}});
  ASSERT_EQ(p.graph.paths().size(), 2u);
  EXPECT_TRUE(p.graph.paths()[0].rapid);
  EXPECT_FALSE(p.graph.paths()[1].rapid);
  EXPECT_EQ(p.graph.axes[0].minimum, 0);
  EXPECT_EQ(p.graph.axes[0].maximum, 4);
  EXPECT_EQ(p.graph.axes[2].minimum, -1);
  // Fitting to the program sets the zoom back to 1, discarding the 3 set before.
  EXPECT_EQ(p.graph.zoom, 1);  // fit to the job: the zoom is taken back
}

TEST(Graph3D, XAndYShareOneScale) {
  // A part four times as wide as it is tall stays so on the screen.
  Graph3D g;
  g.axes = {Axis3D{0, 4}, Axis3D{0, 1}, Axis3D{0, 1}};
  g.viewMode = Graph3D::kXYPlane;
  ScreenPoint a = g.project({0, 0, 0}, 300, 300), b = g.project({4, 1, 0}, 300, 300);
  // On a 300 by 300 screen, 4 units of X span four times the pixels of 1 unit of Y.
  EXPECT_NEAR(std::fabs(b.x - a.x), 4 * std::fabs(b.y - a.y), 1e-9);
  g.pan(30, -15, 300, 300);
  ScreenPoint moved = g.project({0, 0, 0}, 300, 300);
  EXPECT_NEAR(moved.x - a.x, 30, 1e-9);
  EXPECT_NEAR(moved.y - a.y, -15, 1e-9);
}

TEST(Toolpath, PlotAndEraseAreNewCurveRevisions) {
  // The 3D view redraws its long curve only when the revision moves.
  ToolpathPage p = page();
  p.open();
  const uint64_t helix = p.graph.curveRevision();
  p.plotProgram({Path3{{{1, 1, 0}, {2, 2, 0}}, false}});
  const uint64_t program = p.graph.curveRevision();
  EXPECT_NE(program, helix);
  // Rescaling does not touch the curve, so its revision stays the same.
  p.maxScaleClicked();
  EXPECT_EQ(p.graph.curveRevision(), program);
  p.eraseSwitched(true);
  EXPECT_NE(p.graph.curveRevision(), program);
}

TEST(Toolpath, MaxScaleFromAxisLengths) {
  struct Case {
    std::array<double, 3> lengths;
    double xMin, xMax, zMin, zMax, zMajor;
  };
  for (const Case& c : {Case{{32, 32, 10}, -16, 16, -5, 5, 2.5},
                        Case{{20, 40, 0}, -10, 10, 0, 0, 5 /* untouched */}}) {
    ToolpathPage p = page(c.lengths);
    p.maxScaleClicked();
    EXPECT_EQ(p.graph.axes[0].minimum, c.xMin);
    EXPECT_EQ(p.graph.axes[0].maximum, c.xMax);
    // The major spacing is half the axis maximum and the minor spacing a tenth: 16 gives 8 and
    // 1.6.
    EXPECT_EQ(p.graph.axes[0].majorSpacing, c.xMax * 0.5);
    EXPECT_DOUBLE_EQ(p.graph.axes[0].minorSpacing, c.xMax * 0.1);
    EXPECT_EQ(p.graph.axes[2].minimum, c.zMin);
    EXPECT_EQ(p.graph.axes[2].maximum, c.zMax);
    EXPECT_EQ(p.graph.axes[2].majorSpacing, c.zMajor);
  }
}

TEST(Toolpath, ControlsAndReadouts) {
  ToolpathPage p = page();
  p.open();
  p.plotMouseChecked(true);
  EXPECT_EQ(p.graph.mouseMode, 1);
  p.plotMouseChecked(false);
  EXPECT_EQ(p.graph.mouseMode, 20);
  p.gridsChecked(false);
  EXPECT_FALSE(p.graph.axes[0].gridLines);
  EXPECT_FALSE(p.graph.axes[1].ticks);
  EXPECT_TRUE(p.graph.axes[2].gridLines);  // Z keeps its grid
  // Direction 3 is a user view at latitude 60 and longitude -290, and direction 1 is the XZ plane.
  p.viewDirection(3);
  EXPECT_EQ(p.graph.viewMode, Graph3D::kUserDirection);
  EXPECT_EQ(p.graph.latitude, 60);
  EXPECT_EQ(p.graph.longitude, -290);
  p.viewDirection(1);
  EXPECT_EQ(p.graph.viewMode, Graph3D::kXZPlane);
  // Readouts show one decimal, so 1.25 shows as "1.2" and -3.04 as "-3.0".
  p.positionEvent(1.25, -3.04, 100);
  EXPECT_EQ(p.xText, "1.2");
  EXPECT_EQ(p.yText, "-3.0");
  EXPECT_EQ(p.zText, "100.0");
  // Angles are rounded to whole degrees in a width of three, so 59.6 shows as " 60".
  p.viewAngleEvent(59.6, -290.2);
  EXPECT_EQ(p.latitudeText, " 60");
  EXPECT_EQ(p.longitudeText, "-290");
  p.eraseSwitched(true);
  EXPECT_TRUE(p.graph.paths().empty());
}

TEST(Graph3D, PlaneViewsProjectTheirAxesOntoTheScreen) {
  Graph3D g;
  g.axes = {Axis3D{0, 10}, Axis3D{0, 10}, Axis3D{0, 10}};
  g.viewMode = Graph3D::kXYPlane;
  ScreenPoint a = g.project({0, 0, 5}, 200, 200), b = g.project({10, 10, 5}, 200, 200);
  EXPECT_LT(a.x, b.x);  // X to the right
  EXPECT_GT(a.y, b.y);  // Y up (screen y grows downward)
  g.viewMode = Graph3D::kXZPlane;
  a = g.project({5, 5, 0}, 200, 200);
  b = g.project({5, 5, 10}, 200, 200);
  EXPECT_NEAR(a.x, b.x, 1e-9);
  EXPECT_GT(a.y, b.y);  // Z up
}

}  // namespace
}  // namespace vorn
