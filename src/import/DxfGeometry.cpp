/*
 * Builds and composes the affine maps, derives an entity's map to the drawing's XY plane from its
 * extrusion normal, flattens any parametric curve into chord points by recursive splitting, and
 * evaluates, repairs and builds B-spline and NURBS curves. flattenCurve only needs a callable from
 * parameter to point, so a lambda around SplineCurve::at can be passed together with first() and
 * last(). SplineCurve::at expects knots of count n+p+1 and a degree of at most 11, so a curve read
 * from a file should go through normalise first. splineThroughPoints reuses at on unit control
 * points to get the basis values of its tridiagonal system.
 */
#include "import/DxfGeometry.h"

#include <algorithm>
#include <cmath>

namespace vorn {

// The tolerance scales with the sum of the entry magnitudes, so large scales compare the same as
// small ones. A zero determinant is excluded because an all-zero linear part passes both tests.
// Example: rotation(π/2) gives a and d near 6e-17, b = -1 and c = 1, so turning holds.
bool Affine::keepsCircles() const {
  const double scale = std::fabs(a) + std::fabs(b) + std::fabs(c) + std::fabs(d);
  const double slack = 1e-12 * scale;
  const bool turning = std::fabs(a - d) <= slack && std::fabs(b + c) <= slack;
  const bool mirrored = std::fabs(a + d) <= slack && std::fabs(b - c) <= slack;
  return (turning || mirrored) && determinant() != 0;
}

// The linear part is the matrix product this·inner, and inner's offset is mapped by this before
// adding tx and ty. Z is composed separately. Example: translation(5, 0).after(scaling(2, 2)) maps
// (1, 0) to (7, 0).
Affine Affine::after(const Affine& in) const {
  Affine r;
  r.a = a * in.a + b * in.c;
  r.b = a * in.b + b * in.d;
  r.c = c * in.a + d * in.c;
  r.d = c * in.b + d * in.d;
  r.tx = a * in.tx + b * in.ty + tx;
  r.ty = c * in.tx + d * in.ty + ty;
  r.zz = zz * in.zz;
  r.tz = zz * in.tz + tz;
  return r;
}

Affine Affine::translation(double x, double y, double z) {
  Affine r;
  r.tx = x;
  r.ty = y;
  r.tz = z;
  return r;
}

// Counter-clockwise for positive radians.
Affine Affine::rotation(double radians) {
  Affine r;
  const double cs = std::cos(radians), sn = std::sin(radians);
  r.a = cs;
  r.b = -sn;
  r.c = sn;
  r.d = cs;
  return r;
}

Affine Affine::scaling(double sx, double sy, double sz) {
  Affine r;
  r.a = sx;
  r.d = sy;
  r.zz = sz;
  return r;
}

// The map's 2×2 columns hold the x and y parts of the object's X and Y axes, so the z parts are
// dropped. Example: N = (0, 0, -1) takes the near-Z branch, giving X = (-1, 0, 0) and Y = (0, 1,
// 0), so a = -1 and d = 1.
Affine objectToWorld(double nx, double ny, double nz) {
  const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
  // A zero or non-finite normal falls back to the identity rather than dividing by it.
  if (length == 0 || !std::isfinite(length)) return {};
  nx /= length;
  ny /= length;
  nz /= length;
  if (nx == 0 && ny == 0 && nz == 1) return {};
  // CAD's arbitrary-axis rule: the object's X axis is World Y × N when N is near the Z axis,
  // else World Z × N; its Y axis is N × X.
  double ax, ay, az;
  if (std::fabs(nx) < 1.0 / 64 && std::fabs(ny) < 1.0 / 64) {
    ax = nz;  // (0,1,0) × N
    ay = 0;
    az = -nx;
  } else {
    ax = -ny;  // (0,0,1) × N
    ay = nx;
    az = 0;
  }
  // This length is never zero: in the first branch |nz| is near 1, and in the second branch nx or
  // ny is at least 1/64.
  const double axLength = std::sqrt(ax * ax + ay * ay + az * az);
  ax /= axLength;
  ay /= axLength;
  az /= axLength;
  const double bx = ny * az - nz * ay, by = nz * ax - nx * az;
  Affine r;
  r.a = ax;
  r.b = bx;
  r.c = ay;
  r.d = by;
  r.zz = nz;
  return r;
}

namespace {

// This is the cross product over the chord length. A zero-length chord falls back to the distance
// from a.
double gapFromChord(const PlanePoint& p, const PlanePoint& a, const PlanePoint& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double length = std::hypot(dx, dy);
  if (length == 0) return std::hypot(p.x - a.x, p.y - a.y);
  return std::fabs((p.x - a.x) * dy - (p.y - a.y) * dx) / length;
}

// Appends the points after p0 up to p1 and never p0 itself, so the caller must push the start
// point. A piece is split at tm while any of the three samples lies more than tolerance off the
// chord.
void refine(const std::function<PlanePoint(double)>& at, double t0, const PlanePoint& p0,
            double t1, const PlanePoint& p1, double tolerance, int depth,
            std::vector<PlanePoint>& out) {
  // Three inner samples, so that an S bend whose middle lies on the chord is still split.
  const double tm = (t0 + t1) / 2;
  const PlanePoint pm = at(tm);
  // At depth 24 no more splitting is done and p1 is appended as is, which bounds the recursion.
  if (depth < 24) {
    const PlanePoint q1 = at((t0 + tm) / 2), q3 = at((tm + t1) / 2);
    const double gap = std::max({gapFromChord(pm, p0, p1), gapFromChord(q1, p0, p1),
                                 gapFromChord(q3, p0, p1)});
    if (gap > tolerance) {
      refine(at, t0, p0, tm, pm, tolerance, depth + 1, out);
      refine(at, tm, pm, t1, p1, tolerance, depth + 1, out);
      return;
    }
  }
  out.push_back(p1);
}

}  // namespace

std::vector<PlanePoint> flattenCurve(const std::function<PlanePoint(double)>& at, double t0,
                                     double t1, double tolerance) {
  std::vector<PlanePoint> out;
  // A zero, negative or NaN tolerance becomes 1e-3.
  if (!(tolerance > 0)) tolerance = 1e-3;
  constexpr int kStart = 8;  // pieces before refining: no bend hides between samples
  PlanePoint previous = at(t0);
  out.push_back(previous);
  for (int i = 1; i <= kStart; ++i) {
    // The last step takes t1 itself, so the final point is at(t1) without rounding drift.
    const double t = i == kStart ? t1 : t0 + (t1 - t0) * i / kStart;
    const PlanePoint p = at(t);
    refine(at, t0 + (t1 - t0) * (i - 1) / kStart, previous, t, p, tolerance, 0, out);
    previous = p;
  }
  return out;
}

// Too few controls lower the degree, so 3 controls at degree 3 become degree 2.
bool SplineCurve::normalise() {
  const size_t n = controls.size();
  // Degrees above 11 are refused because at() works in arrays of 12.
  if (degree < 1 || degree > 11 || n < 2) return false;
  if (n <= static_cast<size_t>(degree)) degree = static_cast<int>(n) - 1;
  const size_t p = static_cast<size_t>(degree);
  bool knotsFit = knots.size() == n + p + 1;
  for (size_t i = 1; knotsFit && i < knots.size(); ++i) {
    if (!(knots[i] >= knots[i - 1]) || !std::isfinite(knots[i])) knotsFit = false;
  }
  // The usable span knots[p]…knots[n] must not be empty.
  if (knotsFit && !(knots[n] > knots[p])) knotsFit = false;
  if (!knotsFit) {
    knots.assign(n + p + 1, 0);
    // Clamped uniform knots: for n = 5 and p = 3 this gives 0,0,0,0,1,2,2,2,2.
    for (size_t i = 0; i < knots.size(); ++i) {
      if (i <= p) {
        knots[i] = 0;
      } else if (i >= n) {
        knots[i] = static_cast<double>(n - p);
      } else {
        knots[i] = static_cast<double>(i - p);
      }
    }
  }
  if (weights.size() != n) weights.assign(n, 1.0);
  for (double& w : weights) {
    if (!(w > 0) || !std::isfinite(w)) w = 1.0;
  }
  return true;
}

PlanePoint SplineCurve::at(double t) const {
  const size_t p = static_cast<size_t>(degree);
  const size_t n = controls.size();
  // The span holding t: knots[k] <= t < knots[k+1], k from p to n-1.
  size_t k = p;
  // At or past the end, the last non-empty span is used, so at(last()) returns the end point.
  // Values below knots[p] clamp to span p.
  if (t >= knots[n]) {
    k = n - 1;
    while (k > p && knots[k] == knots[n]) --k;
  } else {
    // Example: with knots 0,0,0,0,1,2,2,2,2 and t = 1.5, upper_bound over knots[3..5] = {0,1,2}
    // finds index 5, so k = 4.
    k = static_cast<size_t>(std::upper_bound(knots.begin() + static_cast<long>(p),
                                             knots.begin() + static_cast<long>(n) + 1, t) -
                            knots.begin()) - 1;
    k = std::clamp(k, p, n - 1);
  }
  // de Boor in homogeneous coordinates.
  double hx[12], hy[12], hz[12], hw[12];
  for (size_t j = 0; j <= p; ++j) {
    const PlanePoint& c = controls[k - p + j];
    const double w = weights[k - p + j];
    hx[j] = c.x * w;
    hy[j] = c.y * w;
    hz[j] = c.z * w;
    hw[j] = w;
  }
  for (size_t r = 1; r <= p; ++r) {
    // j runs downwards so hx[j-1] still holds the previous level. A zero knot span gives alpha 0.
    for (size_t j = p; j >= r; --j) {
      const size_t i = k - p + j;
      const double span = knots[i + p + 1 - r] - knots[i];
      const double alpha = span == 0 ? 0 : (t - knots[i]) / span;
      hx[j] = (1 - alpha) * hx[j - 1] + alpha * hx[j];
      hy[j] = (1 - alpha) * hy[j - 1] + alpha * hy[j];
      hz[j] = (1 - alpha) * hz[j - 1] + alpha * hz[j];
      hw[j] = (1 - alpha) * hw[j - 1] + alpha * hw[j];
    }
  }
  // A zero weight sum falls back to 1 instead of dividing by zero.
  const double w = hw[p] == 0 ? 1 : hw[p];
  return {hx[p] / w, hy[p] / w, hz[p] / w};
}

namespace {

PlanePoint minus(const PlanePoint& a, const PlanePoint& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
PlanePoint scaled(const PlanePoint& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double length(const PlanePoint& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
// The length of the cross product measures how far two chord directions turn from each other.
double crossLength(const PlanePoint& a, const PlanePoint& b) {
  const double x = a.y * b.z - a.z * b.y, y = a.z * b.x - a.x * b.z, z = a.x * b.y - a.y * b.x;
  return std::sqrt(x * x + y * y + z * z);
}

// Tangents at the fit points by five-point (Akima) interpolation.
std::vector<PlanePoint> fivePointTangents(const std::vector<PlanePoint>& points) {
  const size_t n = points.size();
  // q[k] for k from -1 to n+1, stored shifted by one.
  std::vector<PlanePoint> q(n + 3);
  const auto Q = [&q](long k) -> PlanePoint& { return q[static_cast<size_t>(k + 1)]; };
  // Q(k) is the chord from point k-1 to point k. Two chords at each end are extrapolated linearly
  // so every point has neighbours. With only two points, all the chords equal the one chord.
  for (size_t k = 1; k < n; ++k) Q(static_cast<long>(k)) = minus(points[k], points[k - 1]);
  const long last = static_cast<long>(n);
  if (n >= 3) {
    Q(0) = minus(scaled(Q(1), 2), Q(2));
    Q(last) = minus(scaled(Q(last - 1), 2), Q(last - 2));
  } else {
    Q(0) = Q(1);
    Q(last) = Q(last - 1);
  }
  Q(last + 1) = minus(scaled(Q(last), 2), Q(last - 1));
  Q(-1) = minus(scaled(Q(0), 2), Q(1));
  std::vector<PlanePoint> tangents(n);
  for (long k = 0; k < last; ++k) {
    const double v1 = crossLength(Q(k - 1), Q(k)), v2 = crossLength(Q(k + 1), Q(k + 2));
    // The tangent blends chords Q(k) and Q(k+1). More turning before point k shifts the weight to
    // Q(k+1), and equal or no turning averages them.
    const double alpha = v1 + v2 == 0 ? 0.5 : v1 / (v1 + v2);
    const PlanePoint a = scaled(Q(k), 1 - alpha), b = scaled(Q(k + 1), alpha);
    tangents[static_cast<size_t>(k)] = {a.x + b.x, a.y + b.y, a.z + b.z};
  }
  return tangents;
}

}  // namespace

SplineCurve splineThroughPoints(const std::vector<PlanePoint>& fit, PlanePoint startTangent,
                                PlanePoint endTangent) {
  SplineCurve curve;
  curve.degree = 3;
  std::vector<PlanePoint> points;
  for (const PlanePoint& p : fit) {
    // Repeated consecutive points are dropped. With fewer than two distinct points the curve has
    // no controls, so normalise rejects it.
    if (points.empty() || length(minus(p, points.back())) > 0) points.push_back(p);
  }
  const size_t n1 = points.size();  // fit points
  if (n1 < 2) return curve;
  double total = 0;
  std::vector<double> u(n1, 0);
  for (size_t k = 1; k < n1; ++k) {
    total += length(minus(points[k], points[k - 1]));
    u[k] = total;
  }
  for (double& v : u) v /= total;
  u.back() = 1;
  std::vector<PlanePoint> tangents;
  if (length(startTangent) == 0 || length(endTangent) == 0) tangents = fivePointTangents(points);
  if (length(startTangent) == 0) startTangent = tangents.front();
  if (length(endTangent) == 0) endTangent = tangents.back();
  // Scaling the tangents to the total chord length matches the derivative for parameters running
  // from 0 to 1.
  const PlanePoint d0 = scaled(startTangent, total / length(startTangent));
  const PlanePoint dn = scaled(endTangent, total / length(endTangent));

  // Cubic interpolation with both end derivatives: n1 + 2 control points, the fit parameters
  // as the inner knots.
  const size_t m = n1 + 2;
  // Four zeros, the inner parameters and four ones give m + 4 knots, which is n + p + 1.
  curve.knots.assign(4, 0.0);
  for (size_t k = 1; k + 1 < n1; ++k) curve.knots.push_back(u[k]);
  curve.knots.insert(curve.knots.end(), 4, 1.0);
  curve.weights.assign(m, 1.0);
  curve.controls.assign(m, {});
  std::vector<PlanePoint>& c = curve.controls;
  c[0] = points.front();
  c[m - 1] = points.back();
  // A clamped cubic has C'(0) = 3(c1 − c0)/knots[4]. Example: for the points (0,0) and (3,4), d0 =
  // (3,4) and c1 = (1, 4/3).
  c[1] = {c[0].x + d0.x * curve.knots[4] / 3, c[0].y + d0.y * curve.knots[4] / 3,
          c[0].z + d0.z * curve.knots[4] / 3};
  // knots[size-5] is the last inner knot, or 0 when there are only two points.
  const double back = (1 - curve.knots[curve.knots.size() - 5]) / 3;
  c[m - 2] = {c[m - 1].x - dn.x * back, c[m - 1].y - dn.y * back, c[m - 1].z - dn.z * back};
  if (n1 == 2) return curve;

  // Each inner fit point k gives one equation in control points k, k+1, k+2 (the three cubic
  // basis functions not zero at an inner knot): a tridiagonal system for c[2] … c[m-3].
  const size_t unknowns = n1 - 2;
  std::vector<double> lower(unknowns), diag(unknowns), upper(unknowns);
  std::vector<PlanePoint> rhs(unknowns);
  SplineCurve basis = curve;
  for (size_t k = 1; k + 1 < n1; ++k) {
    // Basis values at u[k] through the curve itself with unit control points.
    double value[3];
    for (int j = 0; j < 3; ++j) {
      for (PlanePoint& p : basis.controls) p = {};
      basis.controls[k + static_cast<size_t>(j)] = {1, 0, 0};
      // With a single unit control, the curve's x is that basis function's value at u[k].
      value[j] = basis.at(u[k]).x;
    }
    const size_t row = k - 1;
    PlanePoint r = points[k];
    lower[row] = value[0];
    diag[row] = value[1];
    upper[row] = value[2];
    // The known c[1] and c[m-2] move to the right side. With three fit points, both moves apply to
    // the single row.
    if (k == 1) {
      r = minus(r, scaled(c[1], value[0]));
      lower[row] = 0;
    }
    if (k + 2 == n1) {
      r = minus(r, scaled(c[m - 2], value[2]));
      upper[row] = 0;
    }
    rhs[row] = r;
  }
  // Thomas algorithm: each row's sub-diagonal is eliminated with the row above, then the loop
  // below back-substitutes.
  for (size_t i = 1; i < unknowns; ++i) {
    const double f = lower[i] / diag[i - 1];
    diag[i] -= f * upper[i - 1];
    rhs[i] = minus(rhs[i], scaled(rhs[i - 1], f));
  }
  std::vector<PlanePoint> solved(unknowns);
  for (size_t i = unknowns; i-- > 0;) {
    PlanePoint r = rhs[i];
    if (i + 1 < unknowns) r = minus(r, scaled(solved[i + 1], upper[i]));
    solved[i] = scaled(r, 1 / diag[i]);
  }
  for (size_t i = 0; i < unknowns; ++i) c[i + 2] = solved[i];
  return curve;
}

}  // namespace vorn
