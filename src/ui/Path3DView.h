// Path3DView - draws a Graph3D: the axes' box with grid lines, the curve and the cursor, with
// mouse rotation (drag) and zoom (wheel). It reports position, zoom and view angles the way the
// pages show them.
#pragma once

#include <QWidget>
#include <functional>

#include "pathview/Graph3D.h"

namespace vorn {

class Path3DView : public QWidget {
  Q_OBJECT
 public:
  explicit Path3DView(Graph3D& graph, QWidget* parent = nullptr);

  std::function<void(double x, double y, double z)> onPosition;
  std::function<void(double zoom)> onZoom;
  std::function<void(double latitude, double longitude)> onViewAngle;

  QSize sizeHint() const override { return {420, 360}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void wheelEvent(QWheelEvent*) override;

 private:
  QPointF toScreen(const Point3& p) const;
  Graph3D& graph_;
  QPointF lastMouse_;
};

}  // namespace vorn
