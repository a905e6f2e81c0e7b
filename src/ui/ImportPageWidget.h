// ImportPageWidget - the "File import" page: the drawing's path, the drawing-reader control's
// view, a layer row per layer, extents and layer count, the converter choice, "Sort objects"
// and its order, the placement, "Generate gcode" and the preview graph of the generated path
// (cuts solid, rapids dashed). It shows the ImportPage model
// and hands every click and edit to it.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <array>
#include <vector>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "ui/PageSet.h"
#include "ui/Widgets.h"

class QCustomPlot;
class QGridLayout;
class QCPCurve;

namespace vorn {
class ImportPage;
class Notifier;
class Workbench;
}  // namespace vorn

namespace vorn::ui {

class DrawingView;

class ImportPageWidget : public Page {
  Q_OBJECT
 public:
  explicit ImportPageWidget(PageContext& context, QWidget* parent = nullptr);
  ImportPageWidget(Workbench& bench, Notifier& notifier, QWidget* parent = nullptr);
  ~ImportPageWidget() override;
  void refresh() override;

  ImportPage& model() { return *model_; }
  // Loads a DXF drawing as if chosen with " dxf File..." (File > Open, a drop, a recent file).
  void openDrawing(const QString& path);

  // What " dxf File..." asks the operator: the chosen path (empty: cancelled) and the filter
  // it was chosen with (1 DXF, 2 DST). A file dialog unless replaced.
  std::function<std::pair<QString, int>(int lastFilter)> chooseFile;

  struct Row {
    QPushButton* name;
    SwitchButton* indicator;
    QLineEdit* objects;
    NumberEdit* velocity;
    NumberEdit* watts;
    NumberEdit* loops;
  };
  std::vector<Row> rows;  // one per row of the model, five at least
  QLineEdit* pathEdit;
  QPushButton* dxfFile;
  QPushButton* reread;
  QPushButton* generate;
  SwitchButton* filter;
  QCheckBox* sortObjects;
  QCheckBox* innerFirst;
  QCheckBox* placeAtOrigin;
  QLabel* placement;  // where the job sits, what is not cut, the units
  QPushButton* entities;
  QPushButton* regen;
  SwitchButton* units;
  QLineEdit* layerTotal;
  QLineEdit* xMin;
  QLineEdit* xMax;
  QLineEdit* yMin;
  QLineEdit* yMax;
  QLineEdit* zMin;
  QLineEdit* zMax;
  DrawingView* drawing;
  QCustomPlot* graph;
  QLabel* statusLine;

 public slots:
  void onDxfFile();
  void onReread();
  void onGenerate();
  void onEntities();

 private:
  void build();
  void addRow();
  void showPreview();
  std::unique_ptr<ImportPage> model_;
  QGridLayout* rowGrid_ = nullptr;
  QCPCurve* curve_ = nullptr;
  QCPCurve* rapids_ = nullptr;
  uint64_t shownPreview_ = ~uint64_t{0};
};

}  // namespace vorn::ui
