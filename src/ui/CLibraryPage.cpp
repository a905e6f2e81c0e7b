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
  layout->setContentsMargins(14, 12, 14, 12);
  layout->setHorizontalSpacing(14);
  layout->setVerticalSpacing(10);

  auto* libraryFile = new QGroupBox(" Library File ");
  libraryFile->setLayout(fileRow(new QLineEdit));
  layout->addWidget(libraryFile, 0, 0, 1, 2);

  auto* left = new QVBoxLayout;
  left->addWidget(new QLabel("Select MATERIAL"));
  auto* materials = new QListWidget;
  materials->setMinimumWidth(170);
  left->addWidget(materials, 1);
  layout->addLayout(left, 1, 0, 3, 1);

  auto* recipe = new QGroupBox;
  auto* form = new QFormLayout(recipe);
  form->addRow("Thickness:", edit());
  form->addRow("Cutting Speed:", edit());
  form->addRow("Nozzle Diameter:", edit());
  form->addRow("Nozzle  Distance:", edit());
  form->addRow("Focal Length:", edit());
  auto* units = new QComboBox;
  units->setFixedWidth(90);
  form->addRow("Units:", units);
  auto* gas = new QComboBox;
  gas->setFixedWidth(90);
  form->addRow("Gas:", gas);
  form->addRow("Pressure:", withUnit(edit(), "PSI"));

  auto* laser = new QGroupBox("Laser");
  auto* laserForm = new QFormLayout(laser);
  laserForm->addRow("Frequency:", withUnit(edit(), "Hz"));
  laserForm->addRow("Pulse Width:", withUnit(edit(), "uSec"));

  auto* recipeColumn = new QVBoxLayout;
  recipeColumn->addWidget(recipe);
  recipeColumn->addWidget(laser);
  recipeColumn->addStretch();
  layout->addLayout(recipeColumn, 1, 1);

  auto* gcode = new QGroupBox(" G-Code File ");
  auto* gcodeList = new QComboBox;
  gcodeList->setEditable(false);
  gcode->setLayout(fileRow(gcodeList));
  layout->addWidget(gcode, 2, 1);

  auto* notes = new QVBoxLayout;
  notes->addWidget(new QLabel("Comments:"));
  auto* comments = new QPlainTextEdit;
  comments->setMaximumHeight(70);
  notes->addWidget(comments);
  layout->addLayout(notes, 3, 1);

  auto* update = new QGroupBox("Update the Selected item or Add a new material item to list");
  auto* updateRow = new QHBoxLayout(update);
  updateRow->addWidget(new QLabel("Material:"));
  updateRow->addWidget(new QLineEdit, 1);
  for (const char* text : {"Add", "Update", "Delete", "Set Defaults"}) {
    updateRow->addWidget(new QPushButton(text));
  }
  layout->addWidget(update, 4, 0, 1, 2);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(new QPushButton("Apply"));
  auto* cancel = new QPushButton("Cancel");
  cancel->setVisible(false);
  buttons->addWidget(cancel);
  layout->addLayout(buttons, 5, 0, 1, 2);
  layout->setColumnStretch(1, 1);
  layout->setRowStretch(1, 1);
}

}  // namespace vorn::ui
