#include "ui/CLibraryPage.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vorn::ui {

namespace {
QWidget* withUnit(QWidget* edit, const char* unit) {
  auto* box = new QWidget;
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(edit);
  row->addWidget(new QLabel(unit));
  return box;
}

QLineEdit* edit(int width = 90) {
  auto* line = new QLineEdit;
  line->setFixedWidth(width);
  return line;
}

QHBoxLayout* fileRow(QWidget* field) {
  auto* row = new QHBoxLayout;
  row->addWidget(field, 1);
  row->addWidget(new QPushButton("File..."));
  row->addWidget(new QPushButton("Save..."));
  return row;
}
}  // namespace

CLibraryPage::CLibraryPage(PageContext&, QWidget* parent) : Page(parent) {
  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(14, 10, 14, 10);
  layout->setHorizontalSpacing(14);
  layout->setVerticalSpacing(8);

  auto* libraryFile = new QGroupBox(" Library File ");
  libraryFile->setLayout(fileRow(new QLineEdit));
  layout->addWidget(libraryFile, 0, 0, 1, 3);

  auto* left = new QVBoxLayout;
  left->addWidget(new QLabel("Select MATERIAL"));
  auto* materials = new QListWidget;
  materials->setMinimumWidth(170);
  materials->setMinimumHeight(120);
  left->addWidget(materials, 1);
  layout->addLayout(left, 1, 0, 2, 1);

  auto* recipe = new QGroupBox;
  auto* form = new QFormLayout(recipe);
  form->setVerticalSpacing(5);
  form->addRow("Thickness:", edit());
  form->addRow("Cutting Speed:", edit());
  form->addRow("Nozzle Diameter:", edit());
  form->addRow("Nozzle  Distance:", edit());
  form->addRow("Focal Length:", edit());
  auto* units = new QComboBox;
  units->setFixedWidth(90);
  form->addRow("Units:", units);
  layout->addWidget(recipe, 1, 1);

  auto* right = new QVBoxLayout;
  auto* gasBox = new QGroupBox;
  auto* gasForm = new QFormLayout(gasBox);
  auto* gas = new QComboBox;
  gas->setFixedWidth(90);
  gasForm->addRow("Gas:", gas);
  gasForm->addRow("Pressure:", withUnit(edit(), "PSI"));
  right->addWidget(gasBox);
  auto* laser = new QGroupBox("Laser");
  auto* laserForm = new QFormLayout(laser);
  laserForm->addRow("Frequency:", withUnit(edit(), "Hz"));
  laserForm->addRow("Pulse Width:", withUnit(edit(), "uSec"));
  right->addWidget(laser);
  right->addStretch();
  layout->addLayout(right, 1, 2);

  auto* gcode = new QGroupBox(" G-Code File ");
  auto* gcodeList = new QComboBox;
  gcode->setLayout(fileRow(gcodeList));
  auto* notes = new QVBoxLayout;
  notes->addWidget(gcode);
  notes->addWidget(new QLabel("Comments:"));
  auto* comments = new QPlainTextEdit;
  comments->setFixedHeight(54);
  notes->addWidget(comments);
  layout->addLayout(notes, 2, 1, 1, 2);

  auto* update = new QGroupBox("Update the Selected item or Add a new material item to list");
  auto* updateRow = new QHBoxLayout(update);
  updateRow->addWidget(new QLabel("Material:"));
  updateRow->addWidget(new QLineEdit, 1);
  for (const char* text : {"Add", "Update", "Delete", "Set Defaults"}) {
    updateRow->addWidget(new QPushButton(text));
  }
  layout->addWidget(update, 3, 0, 1, 3);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(new QPushButton("Apply"));
  auto* cancel = new QPushButton("Cancel");
  cancel->setVisible(false);
  buttons->addWidget(cancel);
  layout->addLayout(buttons, 4, 0, 1, 3);
  layout->setColumnStretch(0, 1);
  layout->setRowStretch(1, 1);
}

}  // namespace vorn::ui
