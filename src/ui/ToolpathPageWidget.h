// ToolpathPageWidget - the "3D Path " page: the loaded program's feed path drawn in three
// dimensions with the "Laser" cursor, and the controls around it (cursor planes and colour,
// scaling, grids, mouse mode, erase, view directions) with the graph's read-outs. The page
// shows the tool path model on refresh() and hands every control to it.
#pragma once

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <array>

#include "ui/Path3DView.h"
#include "ui/Widgets.h"

namespace vorn {
class Workbench;
}

namespace vorn::ui {

class ToolpathPageWidget : public QWidget {
  Q_OBJECT
 public:
  explicit ToolpathPageWidget(Workbench& bench, QWidget* parent = nullptr);
  void refresh();

  Path3DView* view;
  QPushButton* colorButton;
  QCheckBox* xyPlane;
  QCheckBox* yzPlane;
  QCheckBox* xzPlane;
  QDoubleSpinBox* transparency;
  QCheckBox* plotMouse;
  QLabel* xText;
  QLabel* yText;
  QLabel* zText;
  QPushButton* autoscale;
  QPushButton* maxScale;
  QLabel* zoomText;
  QCheckBox* grids;
  QCheckBox* plotMotion;
  QPushButton* plotGcode;
  QSlider* plotBuffer;
  SwitchButton* erase;
  std::array<QRadioButton*, 4> direction{};  // XY, XZ, YZ, the user direction
  QLabel* latitudeText;
  QLabel* longitudeText;

 private:
  Workbench& bench_;
};

}  // namespace vorn::ui
