/*
 * Tests CToolpath1, which keeps one curve that is fed from three parallel coordinate arrays. They
 * check that it opens with the same 120-point helix and laser cursor, that a program replaces the
 * whole curve even at 350000 points, and that plotting and erasing move the curve revision. They
 * also check scaling from the axis lengths, the controls and readouts, and the plane views of
 * Graph3D.
 */
#include "pathview/Toolpath.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vorn {
namespace {

// Axis lengths come from the callback and default to X 32, Y 32 and Z 10.
CToolpath1 page(std::array<double, 3> lengths = {32, 32, 10}) {
  return CToolpath1([lengths] { return lengths; });
}

TEST(Toolpath, OpensWithTheHelixAndItsCursor) {
  CToolpath1 p = page();
  p.open();
  const auto& c = p.graph.curve();
  // Point i lies at angle i/3 radians on radius 10, with z = i - 10.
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
  EXPECT_EQ(p.graph.mouseMode, 20);
  EXPECT_EQ(p.plotBufferMaximum, 10000);
}

TEST(Toolpath, ProgramPathReplacesTheCurveWholeStores) {
  CToolpath1 p = page();
  p.open();
  // The arrays are 350000 points long to show that the curve keeps every point and does not cut
  // the program short.
  std::vector<double> x(350000, 0.0), y(350000, 0.0), z(350000, 0.0);
  x[0] = 1;
  y[0] = 2;
  // The three arrays are read index by index, so point i is (x[i], y[i], z[i]).
  p.plotGcodePath(x, y, z);
  ASSERT_EQ(p.graph.curve().size(), 350000u);
  EXPECT_EQ(p.graph.curve()[0].y, 2);
  EXPECT_EQ(p.graph.curve()[349999].x, 0);  // the unfilled tail draws at 0
}

TEST(Toolpath, PlotAndEraseAreNewCurveRevisions) {
  // The 3D view redraws its long curve only when the revision moves.
  CToolpath1 p = page();
  p.open();
  const uint64_t helix = p.graph.curveRevision();
  p.plotGcodePath({1, 2}, {1, 2}, {0, 0});
  const uint64_t program = p.graph.curveRevision();
  EXPECT_NE(program, helix);
  // Rescaling leaves the curve, and so its revision, unchanged.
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
    CToolpath1 p = page(c.lengths);
    p.maxScaleClicked();
    EXPECT_EQ(p.graph.axes[0].minimum, c.xMin);
    EXPECT_EQ(p.graph.axes[0].maximum, c.xMax);
    // The major spacing is half the X maximum and the minor spacing a tenth of it.
    EXPECT_EQ(p.graph.axes[0].majorSpacing, c.xMax * 0.5);
    EXPECT_DOUBLE_EQ(p.graph.axes[0].minorSpacing, c.xMax * 0.1);
    EXPECT_EQ(p.graph.axes[2].minimum, c.zMin);
    EXPECT_EQ(p.graph.axes[2].maximum, c.zMax);
    EXPECT_EQ(p.graph.axes[2].majorSpacing, c.zMajor);
  }
}

TEST(Toolpath, ControlsAndReadouts) {
  CToolpath1 p = page();
  p.open();
  p.plotMouseChecked(true);
  EXPECT_EQ(p.graph.mouseMode, 1);
  p.plotMouseChecked(false);
  EXPECT_EQ(p.graph.mouseMode, 20);
  p.gridsChecked(false);
  EXPECT_FALSE(p.graph.axes[0].gridLines);
  EXPECT_FALSE(p.graph.axes[1].ticks);
  EXPECT_TRUE(p.graph.axes[2].gridLines);  // Z keeps its grid
  // Direction 3 is a user view at 60 and -290, and direction 1 is the XZ plane.
  p.viewDirection(3);
  EXPECT_EQ(p.graph.viewMode, Graph3D::kUserDirection);
  EXPECT_EQ(p.graph.latitude, 60);
  EXPECT_EQ(p.graph.longitude, -290);
  p.viewDirection(1);
  EXPECT_EQ(p.graph.viewMode, Graph3D::kXZPlane);
  p.positionEvent(1.25, -3.04, 100);
  EXPECT_EQ(p.xText, "1.2");
  EXPECT_EQ(p.yText, "-3.0");
  EXPECT_EQ(p.zText, "100.0");
  // Angles become whole degrees in a width of three: 59.6 gives " 60".
  p.viewAngleEvent(59.6, -290.2);
  EXPECT_EQ(p.latitudeText, " 60");
  EXPECT_EQ(p.longitudeText, "-290");
  p.eraseSwitched(true);
  EXPECT_TRUE(p.graph.curve().empty());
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
