// LibraryPageWidget - the "Library of Materials" page: the library file, the list of recipes, the
// recipe's fields (thickness, speed, watts, loops, nozzle, focus, gas, pulse settings, G-code
// file, comments) and "Add", "Update", "Delete", "Set Defaults" and "Apply". It shows the
// LibraryPage model and forwards every edit and click to it.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <functional>
#include <memory>
#include <vector>

#include "materials/LibraryPage.h"
#include "ui/PageSet.h"

namespace vorn::ui {

class LibraryPageWidget : public Page {
  Q_OBJECT
 public:
  explicit LibraryPageWidget(PageContext& context, QWidget* parent = nullptr);
  void refresh() override;

  LibraryPage& model() { return model_; }

  // The file dialogs, replaceable in tests: a path, or empty when cancelled.
  std::function<QString()> chooseLibrary;
  std::function<QString()> chooseCopy;
  std::function<QString()> chooseProgram;

  QLineEdit* libraryFile;
  QPushButton* openLibrary;
  QPushButton* saveLibrary;
  QLabel* oldLibrary;          // a library an earlier version left in the installed data folder
  QPushButton* moveOldLibrary;
  QListWidget* materials;
  QLineEdit* name;
  QLineEdit* material;
  QComboBox* units;
  QComboBox* gas;
  QComboBox* gcodeFile;
  QPlainTextEdit* comments;
  QPushButton* apply;

 private:
  // A number edit bound to one field of the recipe.
  struct NumberField {
    QLineEdit* edit;
    double* value;
  };
  QLineEdit* number(double MaterialRecipe::*field);
  void applyRecipe();

  PageContext& context_;
  LibraryPage model_;
  std::vector<NumberField> numbers_;
  QLineEdit* loops_ = nullptr;
};

}  // namespace vorn::ui
