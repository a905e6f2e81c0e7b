/*
 * Fills the Entity List dialog from a drawing-reader control. The dialog first builds an empty
 * list without columns or header; only when a control is given does it add five headed columns and
 * one row per EntityListRows entry, then size the columns to their contents.
 */
#include "ui/EntityListDialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QVBoxLayout>

#include "workbench/ImportPage.h"

namespace vorn::ui {

EntityListDialog::EntityListDialog(const DrawingReaderControl* control, QWidget* parent)
    : QDialog(parent), list(new QTreeWidget(this)) {
  setWindowTitle("Entity List");
  auto* layout = new QVBoxLayout(this);
  list->setRootIsDecorated(false);
  list->setUniformRowHeights(true);
  list->setAlternatingRowColors(true);
  list->setColumnCount(0);
  list->setHeaderHidden(true);
  layout->addWidget(list);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);
  resize(640, 360);
  if (!control) return;

  list->setHeaderHidden(false);
  list->setHeaderLabels({"Type", "# Vertices", "Layer", "Visibal", "Description"});
  QList<QTreeWidgetItem*> items;
  for (const EntityListRow& row : EntityListRows(*control)) {
    auto* item = new QTreeWidgetItem;
    // The first five fields of each row fill the five columns in order.
    for (int c = 0; c < 5; ++c) item->setText(c, QString::fromStdString(row[static_cast<size_t>(c)]));
    // Columns 1 and 3, the vertex count and the visible value, are right-aligned.
    item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    item->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
    items.append(item);
  }
  // All rows are built first and added in one call.
  list->addTopLevelItems(items);
  for (int c = 0; c < 5; ++c) {
    list->resizeColumnToContents(c);
    list->setColumnWidth(c, list->columnWidth(c) + 14);  // a little air between columns
  }
}

}  // namespace vorn::ui
