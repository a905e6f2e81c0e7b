// DrawingView - the drawing-reader control's window on the import page: draws the loaded
// drawing (lines, arcs, circles, polylines, points) fitted into the widget, leaves out hidden
// layers, marks the highlighted entity, and hands mouse moves and presses, in drawing
// coordinates, to the page's model.
#pragma once

#include <QPointF>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "import/DrawingReaderControl.h"

namespace vorn {
class ImportPage;
}

namespace vorn::ui {

// The points a polyline is drawn through, in drawing units: its vertices, with every bulged
// segment drawn as its arc (a point every few degrees). A closed polyline ends where it began.
std::vector<QPointF> polylinePoints(const std::vector<DrawingVertex>& vertices, bool closed);

class DrawingView : public QWidget {
  Q_OBJECT
 public:
  explicit DrawingView(ImportPage& model, QWidget* parent = nullptr);
  // Repaints when the drawing, its layers or the highlight changed.
  void refresh();
  // Drawing coordinates of a widget position and back, with the current fit.
  QPointF toDrawing(const QPointF& widget) const;
  QPointF toWidget(double x, double y) const;

 signals:
  // The status text a mouse move produced.
  void mouseText(const QString& text);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  struct Fit {
    double scale = 1, originX = 0, originY = 0;  // pixels per drawing unit; widget offset
  };
  Fit fit() const;
  ImportPage& model_;
  uint64_t shownRevision_ = ~uint64_t{0};
};

}  // namespace vorn::ui
