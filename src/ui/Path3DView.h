// Path3DView - draws a Graph3D: the axes' box with grid lines and tick labels, the paths (cuts
// solid, rapid moves dashed) and the cursor. In the graph's rotate mode (mouse mode 20) a left
// drag turns the view; in plot mode (1) the mouse reports the path point under it. The wheel
// zooms and a right or middle drag pans in both. It reports position, zoom
// and view angles the way the pages show them.
//
// A program path holds 350,000 points; the picture is drawn once into an image and repainted
// from it until the graph changes, so the 100 ms refresh costs nothing while nothing moves.
#pragma once

#include <QByteArray>
#include <QImage>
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
  // Repaints when the graph changed since the last picture (curve, axes, view, cursor).
  void refresh();

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void wheelEvent(QWheelEvent*) override;

 private:
  QPointF toScreen(const Point3& p) const;
  // Everything the picture depends on, to tell when it must be drawn again.
  QByteArray stateKey() const;
  void render(QPainter& painter);
  Graph3D& graph_;
  QPointF lastMouse_;
  QImage picture_;
  QByteArray pictureKey_;
};

}  // namespace vorn
