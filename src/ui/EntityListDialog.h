// EntityListDialog - the "Entity List" dialog: one row per entity of the drawing-reader control,
// in the control's order, with its type, vertex count, layer, visible value and description.
#pragma once

#include <QDialog>
#include <QTreeWidget>

namespace vorn {
class DrawingReaderControl;
}

namespace vorn::ui {

class EntityListDialog : public QDialog {
  Q_OBJECT
 public:
  // Without a control the list stays empty and has no columns.
  explicit EntityListDialog(const DrawingReaderControl* control, QWidget* parent = nullptr);

  QTreeWidget* list;
};

}  // namespace vorn::ui
