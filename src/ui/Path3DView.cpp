#include "ui/Path3DView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace vorn {

Path3DView::Path3DView(Graph3D& graph, QWidget* parent) : QWidget(parent), graph_(graph) {
  setMinimumSize(200, 160);
  setMouseTracking(true);
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, Qt::black);
  setPalette(p);
}

QPointF Path3DView::toScreen(const Point3& p) const {
  ScreenPoint s = graph_.project(p, width(), height());
  return {s.x, s.y};
}

void Path3DView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  const auto& ax = graph_.axes;
  auto corner = [&](int i) {
    return Point3{(i & 1) ? ax[0].maximum : ax[0].minimum, (i & 2) ? ax[1].maximum : ax[1].minimum,
                  (i & 4) ? ax[2].maximum : ax[2].minimum};
  };
  // Grid lines on the floor (XY at Z minimum) for the axes that show them.
  painter.setPen(QPen(QColor(60, 60, 60), 1));
  for (int a = 0; a < 2; ++a) {
    if (!ax[a].gridLines || ax[a].majorSpacing <= 0) continue;
    double span = ax[a].maximum - ax[a].minimum;
    if (span / ax[a].majorSpacing > 200) continue;
    double start = std::ceil(ax[a].minimum / ax[a].majorSpacing) * ax[a].majorSpacing;
    for (double v = start; v <= ax[a].maximum + 1e-9; v += ax[a].majorSpacing) {
      Point3 p0{}, p1{};
      if (a == 0) {
        p0 = {v, ax[1].minimum, ax[2].minimum};
        p1 = {v, ax[1].maximum, ax[2].minimum};
      } else {
        p0 = {ax[0].minimum, v, ax[2].minimum};
        p1 = {ax[0].maximum, v, ax[2].minimum};
      }
      painter.drawLine(toScreen(p0), toScreen(p1));
    }
  }
  // The axes' box.
  painter.setPen(QPen(QColor(140, 140, 140), 1));
  for (int i = 0; i < 8; ++i) {
    for (int bit : {1, 2, 4}) {
      if (!(i & bit)) painter.drawLine(toScreen(corner(i)), toScreen(corner(i | bit)));
    }
  }
  painter.setPen(Qt::white);
  painter.drawText(toScreen({ax[0].maximum, ax[1].minimum, ax[2].minimum}) + QPointF(4, 0), "X");
  painter.drawText(toScreen({ax[0].minimum, ax[1].maximum, ax[2].minimum}) + QPointF(4, 0), "Y");
  painter.drawText(toScreen({ax[0].minimum, ax[1].minimum, ax[2].maximum}) + QPointF(4, 0), "Z");

  // The curve, decimated to about one point per pixel step for very long paths.
  const auto& curve = graph_.curve();
  if (!curve.empty()) {
    QPainterPath path;
    path.moveTo(toScreen(curve.front()));
    size_t step = std::max<size_t>(1, curve.size() / 200000);
    for (size_t i = step; i < curve.size(); i += step) path.lineTo(toScreen(curve[i]));
    painter.setPen(QPen(QColor(255, 220, 0), 1.2));
    painter.drawPath(path);
  }

  // The cursor and its XY plane.
  const Cursor3D& c = graph_.cursor;
  QColor plane(c.planeColor.r, c.planeColor.g, c.planeColor.b);
  plane.setAlphaF(std::clamp(1.0 - c.transparency / 100.0, 0.1, 1.0) * 0.5);
  if (c.xyPlane) {
    QPolygonF quad;
    for (int i : {0, 1, 3, 2}) {
      Point3 p = corner(i);
      p.z = c.position.z;
      quad << toScreen(p);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(plane);
    painter.drawPolygon(quad);
  }
  QPointF at = toScreen(c.position);
  painter.setPen(QPen(Qt::red, 2));
  painter.drawLine(at - QPointF(6, 0), at + QPointF(6, 0));
  painter.drawLine(at - QPointF(0, 6), at + QPointF(0, 6));
  painter.setPen(Qt::white);
  painter.drawText(at + QPointF(8, -8), QString::fromStdString(c.name));
}

void Path3DView::mousePressEvent(QMouseEvent* e) { lastMouse_ = e->position(); }

void Path3DView::mouseMoveEvent(QMouseEvent* e) {
  if (e->buttons() & Qt::LeftButton) {
    QPointF d = e->position() - lastMouse_;
    graph_.rotate(d.y() * 0.5, -d.x() * 0.5);
    lastMouse_ = e->position();
    if (onViewAngle) onViewAngle(graph_.latitude, graph_.longitude);
    update();
  }
  if (onPosition) {
    // Report the floor point under the mouse by inverting the XY-plane mapping roughly: the
    // nearest curve point is what an operator points at.
    const auto& curve = graph_.curve();
    double best = 1e300;
    Point3 found{};
    size_t step = std::max<size_t>(1, curve.size() / 20000);
    for (size_t i = 0; i < curve.size(); i += step) {
      QPointF s = toScreen(curve[i]);
      double d = std::hypot(s.x() - e->position().x(), s.y() - e->position().y());
      if (d < best) {
        best = d;
        found = curve[i];
      }
    }
    if (best < 12) onPosition(found.x, found.y, found.z);
  }
}

void Path3DView::wheelEvent(QWheelEvent* e) {
  double factor = e->angleDelta().y() > 0 ? 1.15 : 1 / 1.15;
  graph_.zoom = std::clamp(graph_.zoom * factor, 0.05, 50.0);
  if (onZoom) onZoom(graph_.zoom);
  update();
}

}  // namespace vorn
