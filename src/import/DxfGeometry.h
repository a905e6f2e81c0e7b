// DxfGeometry - the plane geometry a CAD drawing is shown with: the affine maps of block
// references and of an entity's own coordinate system (its extrusion direction), and the curves
// that are not circular arcs (ellipses, B-splines and NURBS, splines through fit points) turned
// into chains of straight cuts within a tolerance.
#pragma once

#include <functional>
#include <vector>

namespace vorn {

struct PlanePoint {
  double x = 0, y = 0, z = 0;
};

// x' = a·x + b·y + tx, y' = c·x + d·y + ty, z' = zz·z + tz.
struct Affine {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0, zz = 1, tz = 0;

  bool isIdentity() const {
    return a == 1 && b == 0 && c == 0 && d == 1 && tx == 0 && ty == 0 && zz == 1 && tz == 0;
  }
  PlanePoint apply(const PlanePoint& p) const {
    return {a * p.x + b * p.y + tx, c * p.x + d * p.y + ty, zz * p.z + tz};
  }
  double determinant() const { return a * d - b * c; }
  // Circles stay circles: a rotation and a uniform scale, perhaps mirrored.
  bool keepsCircles() const;
  // This map applied after `inner`.
  Affine after(const Affine& inner) const;

  static Affine translation(double x, double y, double z = 0);
  static Affine rotation(double radians);
  static Affine scaling(double sx, double sy, double sz = 1);
};

// The map from an entity's own coordinate system to the drawing's XY plane for the extrusion
// direction (nx, ny, nz), by CAD's arbitrary-axis rule. (0, 0, 1) gives the identity;
// (0, 0, -1) mirrors X.
Affine objectToWorld(double nx, double ny, double nz);

// Points along a curve given by its parameter, close enough that no chord leaves the curve by
// more than `tolerance`. The first point is at t0 and the last at t1.
std::vector<PlanePoint> flattenCurve(const std::function<PlanePoint(double)>& at, double t0,
                                     double t1, double tolerance);

// A B-spline or NURBS curve. Missing or inconsistent knots are replaced by clamped uniform ones
// and missing weights by 1.
struct SplineCurve {
  int degree = 3;
  std::vector<double> knots;
  std::vector<double> weights;
  std::vector<PlanePoint> controls;

  // Makes the knots and weights fit the control points; false when no curve can be drawn.
  bool normalise();
  double first() const { return knots[static_cast<size_t>(degree)]; }
  double last() const { return knots[controls.size()]; }
  PlanePoint at(double t) const;
};

// The cubic spline CAD programs draw through fit points: chord-length parameters and the given
// end tangents (or ones estimated from the first and last points when a tangent is zero).
SplineCurve splineThroughPoints(const std::vector<PlanePoint>& fit, PlanePoint startTangent,
                                PlanePoint endTangent);

}  // namespace vorn
