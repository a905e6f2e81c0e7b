/*
 * Paints the import page's drawing into the widget and turns mouse positions into drawing
 * coordinates for the page's model. Every paint, hit and mouse conversion recomputes one fit from
 * the model's extents and the widget's current size, so a resize needs no extra state. Polyline
 * bulges are flattened into points by addBulge before mapping. Repaints are driven by the model's
 * drawing revision: refresh() compares it with the revision last shown and calls update() only
 * when it differs.
 */
#include "ui/DrawingView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "core/Angles.h"
#include "workbench/ImportPage.h"

namespace vorn::ui {

namespace {
constexpr int kMargin = 8;  // pixels kept free around the drawing
// 3 degrees in radians; a semicircle (bulge 1) thus gets ceil(180 / 3) = 60 steps.
constexpr double kArcStep = 3 * kPi / 180;  // a bulged segment gets a point every 3°

// Adds the arc from `a` to `b` with `bulge` (a excluded, b included).
void addBulge(std::vector<QPointF>& points, const DrawingVertex& a, const DrawingVertex& b,
              double bulge) {
  const double vx = b.x - a.x, vy = b.y - a.y;
  const double chord = std::hypot(vx, vy);
  // A straight segment, or two vertices on one spot, adds just the end point.
  if (bulge == 0 || chord == 0) {
    points.emplace_back(b.x, b.y);
    return;
  }
  // The bulge is the tangent of a quarter of the arc's included angle: bulge 1 gives 4 * atan(1) =
  // pi, a semicircle; a negative bulge turns clockwise.
  const double included = 4 * std::atan(bulge);  // signed, counter-clockwise positive
  // Negative when the bulge is; with bulge 1 the radius is half the chord.
  const double radius = chord / (2 * std::sin(included / 2));
  // The centre sits off the chord's middle, on its left for a positive radius.
  const double offset = radius * std::cos(included / 2);
  // Stepping by -vy and +vx per chord length moves left of a-to-b; for bulge 1 the offset is zero
  // and the centre is the chord's middle.
  const double cx = (a.x + b.x) / 2 - vy / chord * offset;
  const double cy = (a.y + b.y) / 2 + vx / chord * offset;
  const double start = std::atan2(a.y - cy, a.x - cx);
  // The radius's sign only chose the side of the centre; the points use its size.
  const double r = std::fabs(radius);
  // At least two steps, so even a very flat arc gets one point between a and b.
  const int steps = std::max(2, static_cast<int>(std::ceil(std::fabs(included) / kArcStep)));
  // k runs from 1, leaving out a (already in the list), and stops before steps, so b is added
  // exactly rather than through sin and cos.
  for (int k = 1; k < steps; ++k) {
    const double angle = start + included * k / steps;
    points.emplace_back(cx + r * std::cos(angle), cy + r * std::sin(angle));
  }
  points.emplace_back(b.x, b.y);
}
}  // namespace

std::vector<QPointF> polylinePoints(const std::vector<DrawingVertex>& vertices, bool closed) {
  std::vector<QPointF> points;
  if (vertices.empty()) return points;
  points.emplace_back(vertices.front().x, vertices.front().y);
  for (size_t i = 1; i < vertices.size(); ++i) {
    // Each segment takes the bulge of the vertex it starts at.
    addBulge(points, vertices[i - 1], vertices[i], vertices[i - 1].bulge);
  }
  // The closing segment from the last vertex back to the first uses the last vertex's bulge; a
  // single vertex yields just its own point.
  if (closed && vertices.size() > 1) addBulge(points, vertices.back(), vertices.front(), vertices.back().bulge);
  return points;
}

DrawingView::DrawingView(ImportPage& model, QWidget* parent) : QWidget(parent), model_(model) {
  // Move events arrive without a button held, so the status text follows the pointer.
  setMouseTracking(true);
  setMinimumSize(260, 200);
  // The background is filled with the palette's Window colour, set dark below.
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, QColor(24, 24, 32));
  setPalette(palette);
}

void DrawingView::refresh() {
  // The stored revision starts at the largest value, so the first call always repaints.
  if (shownRevision_ == model_.drawingRevision) return;
  shownRevision_ = model_.drawingRevision;
  update();
}

// Example: extents 0..100 by 0..50 in a 216 x 116 widget leave 200 x 100 pixels, scale min(2, 2) =
// 2, originX 8 and originY 108, so (0, 0) maps to (8, 108), the bottom left, and (100, 50) to
// (208, 8).
DrawingView::Fit DrawingView::fit() const {
  Fit f;
  double w = static_cast<double>(model_.xMax) - model_.xMin;
  double h = static_cast<double>(model_.yMax) - model_.yMin;
  // An empty or single-point drawing gets a span of 1, keeping the scale finite.
  if (w <= 0) w = 1;
  if (h <= 0) h = 1;
  // At least one pixel even when the widget is smaller than its margins.
  const double availW = std::max(1, width() - 2 * kMargin);
  const double availH = std::max(1, height() - 2 * kMargin);
  f.scale = std::min(availW / w, availH / h);
  // Centred; y grows upwards in the drawing.
  f.originX = kMargin + (availW - w * f.scale) / 2 - model_.xMin * f.scale;
  // originY is the bottom edge of the centred drawing, since widget y grows downwards.
  f.originY = kMargin + (availH + h * f.scale) / 2 + model_.yMin * f.scale;
  return f;
}

QPointF DrawingView::toWidget(double x, double y) const {
  const Fit f = fit();
  return {f.originX + x * f.scale, f.originY - y * f.scale};
}

QPointF DrawingView::toDrawing(const QPointF& p) const {
  const Fit f = fit();
  return {(p.x() - f.originX) / f.scale, (f.originY - p.y()) / f.scale};
}

void DrawingView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const DrawingReaderControl& control = model_.control;
  if (control.entities().empty()) {
    painter.setPen(QColor(120, 120, 140));
    painter.drawText(rect(), Qt::AlignCenter, "No drawing loaded");
    return;
  }
  const Fit f = fit();
  const auto& layers = control.layers();
  static const QColor kLayerColors[] = {{255, 255, 255}, {255, 220, 60}, {80, 220, 255},
                                        {120, 255, 120}, {255, 140, 220}, {200, 160, 255}};
  // Counts every entity, hidden ones included, from 1; this number is compared with the model's
  // highlighted entity.
  long number = 0;
  for (const DrawingEntity& e : control.entities()) {
    ++number;
    // An entity whose layer is not in the list gets index layers.size(): it is never hidden and
    // takes that index's colour modulo six.
    const auto layer = std::find(layers.begin(), layers.end(), e.layerName) - layers.begin();
    if (layer < static_cast<long>(layers.size()) && control.layerHidden(static_cast<size_t>(layer))) {
      continue;
    }
    const bool lit = number == model_.highlighted;
    QPen pen(lit ? QColor(255, 60, 60) : kLayerColors[static_cast<size_t>(layer) % 6]);
    pen.setWidthF(lit ? 2.5 : 1.2);
    // A cosmetic pen keeps its width in pixels at any scale.
    pen.setCosmetic(true);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QPointF first = toWidget(e.firstX, e.firstY);
    if (e.typeName == "LINE") {
      painter.drawLine(first, toWidget(e.secondX, e.secondY));
    } else if (e.typeName == "CIRCLE" || e.typeName == "ARC") {
      const double r = e.radius * f.scale;
      const QRectF box(first.x() - r, first.y() - r, 2 * r, 2 * r);
      if (e.typeName == "CIRCLE") {
        painter.drawEllipse(box);
      } else {
        double span = e.endAngle - e.startAngle;
        // An arc that crosses 0 degrees wraps: start 350 and end 10 give -340 + 360 = 20 degrees.
        if (span < 0) span += 360;
        QPainterPath path;
        // Moving to the arc's start first keeps the path from drawing a line from the widget's
        // origin.
        path.arcMoveTo(box, e.startAngle);
        path.arcTo(box, e.startAngle, span);
        painter.drawPath(path);
      }
    } else if (!e.vertices.empty()) {
      QPolygonF polygon;
      for (const QPointF& p : polylinePoints(e.vertices, e.closed)) polygon << toWidget(p.x(), p.y());
      painter.drawPolyline(polygon);
    } else {
      // Any other entity without vertices is shown as a small dot at its first point.
      painter.drawEllipse(first, 1.5, 1.5);
    }
  }
}

void DrawingView::mouseMoveEvent(QMouseEvent* event) {
  const QPointF p = toDrawing(event->position());
  // The model's answer to the move, in drawing units narrowed to float, becomes the status text.
  emit mouseText(QString::fromStdString(
      model_.mouseMoved(static_cast<float>(p.x()), static_cast<float>(p.y()))));
}

void DrawingView::mousePressEvent(QMouseEvent* event) {
  const QPointF p = toDrawing(event->position());
  model_.mousePressed(static_cast<float>(p.x()), static_cast<float>(p.y()));
  // A press can change the highlight; refresh repaints only when the model's revision moved.
  refresh();
}

}  // namespace vorn::ui
