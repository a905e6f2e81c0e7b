#include "pathview/Graph3D.h"

#include <algorithm>
#include <cmath>

#include "core/Angles.h"

namespace vorn {

size_t Graph3D::pointCount() const {
  size_t n = 0;
  for (const Path3& path : paths_) n += path.points.size();
  return n;
}

void Graph3D::autoscale() {
  if (pointCount() == 0) return;
  zoom = 1;
  panX = panY = 0;
  for (int a = 0; a < 3; ++a) {
    double lo = 1e300, hi = -1e300;
    for (const Path3& path : paths_) {
      for (const Point3& p : path.points) {
        double v = a == 0 ? p.x : a == 1 ? p.y : p.z;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
    }
    if (hi - lo < 1e-12) {
      lo -= 0.5;
      hi += 0.5;
    }
    axes[a].minimum = lo;
    axes[a].maximum = hi;
  }
}

void Graph3D::setView(int mode, double latitudeDeg, double longitudeDeg) {
  viewMode = mode;
  latitude = latitudeDeg;
  longitude = longitudeDeg;
}

void Graph3D::rotate(double dLatitude, double dLongitude) {
  viewMode = kUserDirection;
  latitude = std::clamp(latitude + dLatitude, -90.0, 90.0);
  longitude = std::fmod(longitude + dLongitude, 360.0);
}

void Graph3D::pan(double dx, double dy, double width, double height) {
  const double side = std::max(1.0, std::min(width, height));
  panX += dx / side;
  panY += dy / side;
}

ScreenPoint Graph3D::project(const Point3& p, double width, double height) const {
  // Normalise into a box centred on the axes' box: X and Y by their larger range, Z by its own.
  double n[3];
  const double v[3] = {p.x, p.y, p.z};
  double planeSpan = std::max(axes[0].maximum - axes[0].minimum, axes[1].maximum - axes[1].minimum);
  if (planeSpan <= 0) planeSpan = 1;
  for (int a = 0; a < 3; ++a) {
    double span = a < 2 ? planeSpan : axes[a].maximum - axes[a].minimum;
    if (span == 0) span = 1;
    n[a] = (v[a] - (axes[a].minimum + axes[a].maximum) / 2) / span;
  }
  double lat = latitude, lon = longitude;
  switch (viewMode) {
    case kXYPlane: lat = 90; lon = -90; break;
    case kXZPlane: lat = 0; lon = -90; break;
    case kYZPlane: lat = 0; lon = 0; break;
    default: break;
  }
  // Turn about Z by the longitude, then tilt about the screen's horizontal by the latitude.
  double phi = (lon + 90) * kRadiansPerDegree, theta = lat * kRadiansPerDegree;
  double x1 = n[0] * std::cos(phi) + n[1] * std::sin(phi);
  double y1 = -n[0] * std::sin(phi) + n[1] * std::cos(phi);
  double z1 = n[2];
  double up = y1 * std::sin(theta) + z1 * std::cos(theta);
  double depth = y1 * std::cos(theta) - z1 * std::sin(theta);
  const double side = std::min(width, height);
  double scale = 0.55 * side * zoom;
  return {width / 2 + panX * side + x1 * scale, height / 2 + panY * side - up * scale, depth};
}

}  // namespace vorn
