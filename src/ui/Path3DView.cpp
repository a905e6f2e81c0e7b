#include "ui/Path3DView.h"

#include <QDataStream>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace vorn {

namespace {
const QColor kBackgroundTop(24, 28, 36);
const QColor kBackgroundBottom(6, 8, 12);
const QColor kGrid(58, 64, 76);
const QColor kBox(130, 138, 150);
const QColor kLabels(200, 206, 214);
const QColor kCurve(255, 214, 40);
const QColor kRapid(110, 170, 230);
constexpr int kPlotMouseMode = 1;  // the graph's mouse mode in which the mouse reads the plot

QString tickText(double v) {
  if (std::fabs(v) < 1e-9) v = 0;
  return QString::number(v, 'g', 4);
}
}  // namespace

Path3DView::Path3DView(Graph3D& graph, QWidget* parent) : QWidget(parent), graph_(graph) {
  setMinimumSize(200, 160);
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

QPointF Path3DView::toScreen(const Point3& p) const {
  ScreenPoint s = graph_.project(p, width(), height());
  return {s.x, s.y};
}

QByteArray Path3DView::stateKey() const {
  QByteArray key;
  QDataStream out(&key, QIODevice::WriteOnly);
  out << quint64(graph_.curveRevision()) << width() << height() << graph_.viewMode
      << graph_.latitude << graph_.longitude << graph_.zoom << graph_.panX << graph_.panY;
  for (const Axis3D& a : graph_.axes) {
    out << a.minimum << a.maximum << a.majorSpacing << a.minorSpacing << a.gridLines << a.ticks;
  }
  const Cursor3D& c = graph_.cursor;
  out << QString::fromStdString(c.name) << c.position.x << c.position.y << c.position.z
      << c.planeColor.r << c.planeColor.g << c.planeColor.b << c.xyPlane << c.xzPlane << c.yzPlane
      << c.transparency;
  return key;
}

void Path3DView::refresh() {
  if (stateKey() != pictureKey_) update();
}

void Path3DView::paintEvent(QPaintEvent*) {
  const qreal ratio = devicePixelRatioF();
  const QByteArray key = stateKey();
  if (key != pictureKey_ || picture_.size() != size() * ratio) {
    picture_ = QImage(size() * ratio, QImage::Format_ARGB32_Premultiplied);
    picture_.setDevicePixelRatio(ratio);
    QPainter painter(&picture_);
    render(painter);
    pictureKey_ = key;
  }
  QPainter(this).drawImage(0, 0, picture_);
}

void Path3DView::render(QPainter& painter) {
  QLinearGradient background(0, 0, 0, height());
  background.setColorAt(0, kBackgroundTop);
  background.setColorAt(1, kBackgroundBottom);
  painter.fillRect(rect(), background);
  painter.setRenderHint(QPainter::Antialiasing, true);

  const auto& ax = graph_.axes;
  auto corner = [&](int i) {
    return Point3{(i & 1) ? ax[0].maximum : ax[0].minimum, (i & 2) ? ax[1].maximum : ax[1].minimum,
                  (i & 4) ? ax[2].maximum : ax[2].minimum};
  };
  auto ticksOf = [](const Axis3D& a, double spacing) {
    std::vector<double> values;
    if (spacing <= 0 || (a.maximum - a.minimum) / spacing > 200) return values;
    double start = std::ceil(a.minimum / spacing - 1e-9) * spacing;
    for (double v = start; v <= a.maximum + spacing * 1e-6; v += spacing) values.push_back(v);
    return values;
  };

  // Grid lines on the floor (XY at Z minimum) for the axes that show them.
  painter.setPen(QPen(kGrid, 1));
  for (int a = 0; a < 2; ++a) {
    if (!ax[a].gridLines) continue;
    for (double v : ticksOf(ax[a], ax[a].majorSpacing)) {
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
  painter.setPen(QPen(kBox, 1));
  for (int i = 0; i < 8; ++i) {
    for (int bit : {1, 2, 4}) {
      if (!(i & bit)) painter.drawLine(toScreen(corner(i)), toScreen(corner(i | bit)));
    }
  }
  // Tick labels along the three edges that meet at the minimum corner.
  QFont small = font();
  small.setPointSizeF(std::max(6.0, small.pointSizeF() - 1.5));
  painter.setFont(small);
  painter.setPen(kLabels);
  const Point3 origin = corner(0);
  for (int a = 0; a < 3; ++a) {
    if (!ax[a].ticks) continue;
    const std::vector<double> ticks = ticksOf(ax[a], ax[a].majorSpacing);
    if (ticks.empty()) continue;
    // Label every tick only where the labels stay apart on the screen.
    Point3 end = origin;
    (a == 0 ? end.x : a == 1 ? end.y : end.z) = ax[a].maximum;
    const QPointF edge = toScreen(end) - toScreen(origin);
    const double room = std::hypot(edge.x(), edge.y()) / std::max<size_t>(1, ticks.size());
    const size_t stride = room >= 26 ? 1 : static_cast<size_t>(std::ceil(26 / std::max(room, 1.0)));
    for (size_t k = 0; k < ticks.size(); ++k) {
      Point3 p = origin;
      (a == 0 ? p.x : a == 1 ? p.y : p.z) = ticks[k];
      QPointF s = toScreen(p);
      painter.drawLine(s - QPointF(2, 0), s + QPointF(2, 0));
      if (k % stride == 0) {
        painter.drawText(s + QPointF(a == 2 ? -34 : 3, a == 2 ? 4 : 12), tickText(ticks[k]));
      }
    }
  }
  QFont bold = font();
  bold.setBold(true);
  painter.setFont(bold);
  painter.setPen(Qt::white);
  painter.drawText(toScreen({ax[0].maximum, ax[1].minimum, ax[2].minimum}) + QPointF(8, 4), "X");
  painter.drawText(toScreen({ax[0].minimum, ax[1].maximum, ax[2].minimum}) + QPointF(8, 4), "Y");
  painter.drawText(toScreen({ax[0].minimum, ax[1].minimum, ax[2].maximum}) + QPointF(-4, -8), "Z");

  // The cursor's planes, under the curve so that a path lying in a plane stays bright.
  const Cursor3D& c = graph_.cursor;
  QColor plane(c.planeColor.r, c.planeColor.g, c.planeColor.b);
  plane.setAlphaF(std::clamp(1.0 - c.transparency / 100.0, 0.1, 1.0) * 0.6);
  auto drawPlane = [&](int fixedAxis) {
    QPolygonF quad;
    for (int i : {0, 1, 3, 2}) {
      // Two free axes span the plane; the fixed one sits at the cursor.
      int free1 = fixedAxis == 0 ? 1 : 0, free2 = fixedAxis == 2 ? 1 : 2;
      Point3 p = c.position;
      double* v[3] = {&p.x, &p.y, &p.z};
      *v[free1] = (i & 1) ? ax[free1].maximum : ax[free1].minimum;
      *v[free2] = (i & 2) ? ax[free2].maximum : ax[free2].minimum;
      quad << toScreen(p);
    }
    painter.setPen(QPen(plane.lighter(150), 1));
    painter.setBrush(plane);
    painter.drawPolygon(quad);
  };
  if (c.xyPlane) drawPlane(2);
  if (c.xzPlane) drawPlane(1);
  if (c.yzPlane) drawPlane(0);
  painter.setBrush(Qt::NoBrush);

  // The paths: rapid moves dashed and dim, cuts solid and bright, each its own line.
  // Consecutive points that land on the same pixel are drawn once, so a long program costs
  // what the screen can show.
  const QPen cutPen(kCurve, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  QPen rapidPen(kRapid, 1, Qt::DashLine);
  for (const Path3& path : graph_.paths()) {
    if (path.points.empty()) continue;
    QPolygonF line;
    QPointF last = toScreen(path.points.front());
    line << last;
    for (size_t i = 1; i < path.points.size(); ++i) {
      QPointF s = toScreen(path.points[i]);
      if (std::fabs(s.x() - last.x()) < 0.5 && std::fabs(s.y() - last.y()) < 0.5) continue;
      line << s;
      last = s;
    }
    painter.setPen(path.rapid ? rapidPen : cutPen);
    if (line.size() == 1) {
      painter.drawPoint(line.front());
    } else {
      painter.drawPolyline(line);
    }
  }

  // The cursor.
  QPointF at = toScreen(c.position);
  painter.setPen(QPen(QColor(255, 70, 70), 2));
  painter.drawLine(at - QPointF(6, 0), at + QPointF(6, 0));
  painter.drawLine(at - QPointF(0, 6), at + QPointF(0, 6));
  painter.setFont(font());
  painter.setPen(Qt::white);
  painter.drawText(at + QPointF(8, -8), QString::fromStdString(c.name));
}

void Path3DView::mousePressEvent(QMouseEvent* e) {
  lastMouse_ = e->position();
}

void Path3DView::mouseMoveEvent(QMouseEvent* e) {
  if (e->buttons() & (Qt::RightButton | Qt::MiddleButton)) {
    // A drag with the right or middle button moves the picture.
    QPointF d = e->position() - lastMouse_;
    graph_.pan(d.x(), d.y(), width(), height());
    lastMouse_ = e->position();
    update();
    return;
  }
  if (graph_.mouseMode != kPlotMouseMode) {
    if (e->buttons() & Qt::LeftButton) {
      QPointF d = e->position() - lastMouse_;
      graph_.rotate(d.y() * 0.5, -d.x() * 0.5);
      lastMouse_ = e->position();
      if (onViewAngle) onViewAngle(graph_.latitude, graph_.longitude);
      update();
    }
    return;
  }
  if (!onPosition) return;
  // The path point nearest the pointer on the screen is what the operator points at.
  double best = 1e300;
  Point3 found{};
  size_t step = std::max<size_t>(1, graph_.pointCount() / 20000);
  size_t index = 0;
  for (const Path3& path : graph_.paths()) {
    for (const Point3& p : path.points) {
      if (index++ % step != 0) continue;
      QPointF s = toScreen(p);
      double d = std::hypot(s.x() - e->position().x(), s.y() - e->position().y());
      if (d < best) {
        best = d;
        found = p;
      }
    }
  }
  if (best < 12) onPosition(found.x, found.y, found.z);
}

void Path3DView::wheelEvent(QWheelEvent* e) {
  double factor = e->angleDelta().y() > 0 ? 1.15 : 1 / 1.15;
  graph_.zoom = std::clamp(graph_.zoom * factor, 0.05, 50.0);
  if (onZoom) onZoom(graph_.zoom);
  update();
}

}  // namespace vorn
