/*
 * Builds the materials library page and keeps it in step with its LibraryPage model in both
 * directions. Each edit writes straight into the model's working recipe, model_.fields, through
 * lambdas connected in the constructor. Buttons call the model and then refresh(), which copies
 * the model back into the widgets. refresh() leaves alone any edit that has focus, and it blocks
 * list and combo signals while it writes, so redrawing neither feeds text back into the model nor
 * overwrites what the operator is typing. applyRecipe() pushes the finished recipe to the machine
 * and to the import page's selected layer row.
 */
#include "ui/LibraryPageWidget.h"

#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "ui/FileRouting.h"
#include "ui/ImportPageWidget.h"
#include "ui/QtNotifier.h"
#include "workbench/ImportPage.h"
#include "workbench/RecipeApply.h"
#include "workbench/Workbench.h"
#include "ui/EStopReach.h"

namespace vorn::ui {

namespace {

// Puts an edit and its unit label in one margin-free row, so the form gets a single widget per
// recipe field; the returned box owns both through its layout.
QWidget* withUnit(QWidget* edit, const char* unit) {
  auto* box = new QWidget;
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(edit);
  row->addWidget(new QLabel(unit));
  return box;
}

QString numberText(double value) { return QString::number(value, 'g', 10); }

// Shows `text` unless the operator is typing in the edit.
void showText(QLineEdit* edit, const QString& text) {
  // The focus test stops a refresh from rewriting an edit mid-typing, and the equality test avoids
  // a setText, which would move the cursor, when nothing changed.
  if (!edit->hasFocus() && edit->text() != text) edit->setText(text);
}

}  // namespace

// Binds a new edit to one double inside model_.fields. The field's address goes into numbers_ so
// that refresh() can show it, and each keystroke parses the text into that same address.
QLineEdit* LibraryPageWidget::number(double MaterialRecipe::*field) {
  auto* line = new QLineEdit;
  line->setFixedWidth(90);
  double* value = &(model_.fields.*field);
  numbers_.push_back({line, value});
  connect(line, &QLineEdit::textEdited, this, [value](const QString& text) {
    // Text that does not parse, including an empty edit, stores 0, so both "" and "abc" leave the
    // field at 0 while the edit keeps showing what was typed.
    bool ok = false;
    const double v = text.toDouble(&ok);
    *value = ok ? v : 0;
  });
  return line;
}

LibraryPageWidget::LibraryPageWidget(PageContext& context, QWidget* parent)
    : Page(parent),
      context_(context),
      model_(context.session.doc.paths().materialLibrary(), context.notifier) {
  // Set before model_.start() and the first refresh(), which reads oldLibraryOffered() and
  // oldPlace() to show or hide the move row.
  model_.setOldPlace(context.session.doc.paths().oldMaterialLibrary());
  // Each button calls these members when it is clicked, not when it is built, so tests can replace
  // them after construction.
  chooseLibrary = [this] {
    return openFileKeepingEStop(this, "Library File", libraryFile->text(),
                                "Materials library (*.json)");
  };
  chooseCopy = [this] {
    return saveFileKeepingEStop(this, "Save a Copy", libraryFile->text(),
                                "Materials library (*.json)");
  };
  chooseProgram = [this] {
    // Programs are offered with the second of the shared open-file filters.
    return openFileKeepingEStop(this, "G-Code File", QString(), openFileFilters().at(1));
  };

  // Five grid rows: the library file spans three columns; the material list covers rows 1 and 2 of
  // column 0; the recipe form and the gas and laser column sit in row 1; G-code and comments take
  // row 2, columns 1 to 2; the update row is row 3 and Apply is row 4.
  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(14, 10, 14, 10);
  layout->setHorizontalSpacing(14);
  layout->setVerticalSpacing(8);

  auto* libraryBox = new QGroupBox(" Library File ");
  auto* libraryRows = new QVBoxLayout(libraryBox);
  auto* libraryRow = new QHBoxLayout;
  libraryRows->addLayout(libraryRow);
  auto* oldRow = new QHBoxLayout;
  oldLibrary = new QLabel;
  oldLibrary->setWordWrap(true);
  moveOldLibrary = new QPushButton("Move it to my data folder");
  moveOldLibrary->setToolTip("Moves the library of an earlier version from the shared data "
                             "folder to your own, where vorn keeps it now");
  oldRow->addWidget(oldLibrary, 1);
  oldRow->addWidget(moveOldLibrary);
  libraryRows->addLayout(oldRow);
  // After the move, refresh() asks oldLibraryOffered() again and hides the row once the model
  // stops offering it.
  connect(moveOldLibrary, &QPushButton::clicked, this, [this] {
    model_.moveOldLibrary();
    refresh();
  });
  libraryFile = new QLineEdit;
  libraryFile->setReadOnly(true);
  openLibrary = new QPushButton("File...");
  saveLibrary = new QPushButton("Save...");
  libraryRow->addWidget(libraryFile, 1);
  libraryRow->addWidget(openLibrary);
  libraryRow->addWidget(saveLibrary);
  layout->addWidget(libraryBox, 0, 0, 1, 3);
  // A cancelled dialog returns an empty path and leaves the open library untouched.
  connect(openLibrary, &QPushButton::clicked, this, [this] {
    const QString path = chooseLibrary();
    if (path.isEmpty()) return;
    model_.open(path.toStdString());
    refresh();
  });
  connect(saveLibrary, &QPushButton::clicked, this, [this] {
    const QString path = chooseCopy();
    if (!path.isEmpty()) model_.saveCopy(path.toStdString());
  });

  auto* left = new QVBoxLayout;
  left->addWidget(new QLabel("Select MATERIAL"));
  materials = new QListWidget;
  materials->setMinimumWidth(170);
  materials->setMinimumHeight(120);
  left->addWidget(materials, 1);
  layout->addLayout(left, 1, 0, 2, 1);
  // refresh() sets the current row with signals blocked, so this fires only for the operator's own
  // choice; the equality test drops a repeat of the row the model already has selected.
  connect(materials, &QListWidget::currentRowChanged, this, [this](int row) {
    if (row == model_.selected()) return;
    model_.select(row);
    refresh();
  });

  auto* recipe = new QGroupBox;
  auto* form = new QFormLayout(recipe);
  form->setVerticalSpacing(5);
  material = new QLineEdit;
  material->setFixedWidth(90);
  connect(material, &QLineEdit::textEdited, this,
          [this](const QString& t) { model_.fields.material = t.toStdString(); });
  form->addRow("Material Type:", material);
  form->addRow("Thickness:", number(&MaterialRecipe::thickness));
  form->addRow("Cutting Speed:", withUnit(number(&MaterialRecipe::speed), "in/s"));
  form->addRow("Nozzle Diameter:", number(&MaterialRecipe::nozzleDiameter));
  form->addRow("Nozzle  Distance:", number(&MaterialRecipe::nozzleDistance));
  form->addRow("Focal Length:", number(&MaterialRecipe::focalLength));
  units = new QComboBox;
  units->setFixedWidth(90);
  units->addItems({"in", "mm"});
  // activated fires only on a user choice, never for the setCurrentText in refresh(), so the model
  // changes only on real selections.
  connect(units, &QComboBox::activated, this,
          [this](int) { model_.fields.units = units->currentText().toStdString(); });
  form->addRow("Units:", units);
  layout->addWidget(recipe, 1, 1);

  auto* right = new QVBoxLayout;
  auto* gasBox = new QGroupBox;
  auto* gasForm = new QFormLayout(gasBox);
  gas = new QComboBox;
  gas->setFixedWidth(90);
  gas->setEditable(true);
  gas->addItems({"", "Air", "Oxygen", "Nitrogen", "Argon"});
  // On an editable combo this fires on every keystroke, so the gas follows the typing; refresh()
  // blocks it while writing the value back.
  connect(gas, &QComboBox::currentTextChanged, this,
          [this](const QString& t) { model_.fields.gas = t.toStdString(); });
  gasForm->addRow("Gas:", gas);
  gasForm->addRow("Pressure:", withUnit(number(&MaterialRecipe::pressure), "PSI"));
  right->addWidget(gasBox);
  auto* laser = new QGroupBox("Laser");
  auto* laserForm = new QFormLayout(laser);
  laserForm->addRow("Watts:", withUnit(number(&MaterialRecipe::watts), "W"));
  loops_ = new QLineEdit;
  loops_->setFixedWidth(90);
  // Loops never go below 1: "3" stores 3, while "0", "-2" or unparsable text store 1.
  connect(loops_, &QLineEdit::textEdited, this, [this](const QString& t) {
    bool ok = false;
    const int v = t.toInt(&ok);
    model_.fields.loops = ok && v > 0 ? v : 1;
  });
  laserForm->addRow("Loops:", loops_);
  laserForm->addRow("Frequency:", withUnit(number(&MaterialRecipe::frequency), "Hz"));
  laserForm->addRow("Pulse Width:", withUnit(number(&MaterialRecipe::pulseWidth), "uSec"));
  right->addWidget(laser);
  right->addStretch();
  layout->addLayout(right, 1, 2);

  auto* gcode = new QGroupBox(" G-Code File ");
  auto* gcodeRow = new QHBoxLayout(gcode);
  gcodeFile = new QComboBox;
  gcodeFile->setEditable(true);
  connect(gcodeFile, &QComboBox::currentTextChanged, this,
          [this](const QString& t) { model_.fields.gcodeFile = t.toStdString(); });
  auto* chooseGcode = new QPushButton("File...");
  auto* openGcode = new QPushButton("Save...");
  openGcode->setToolTip("Not used: the recipe only names its program");
  openGcode->setEnabled(false);
  gcodeRow->addWidget(gcodeFile, 1);
  gcodeRow->addWidget(chooseGcode);
  gcodeRow->addWidget(openGcode);
  // The field is set directly and then refresh() shows it in the combo, which has no focus at that
  // moment, so the redraw is not skipped.
  connect(chooseGcode, &QPushButton::clicked, this, [this] {
    const QString path = chooseProgram();
    if (path.isEmpty()) return;
    model_.fields.gcodeFile = path.toStdString();
    refresh();
  });
  auto* notes = new QVBoxLayout;
  notes->addWidget(gcode);
  notes->addWidget(new QLabel("Comments:"));
  comments = new QPlainTextEdit;
  comments->setFixedHeight(54);
  // textChanged also fires on setPlainText, which is why refresh() blocks this signal before
  // writing comments.
  connect(comments, &QPlainTextEdit::textChanged, this,
          [this] { model_.fields.comments = comments->toPlainText().toStdString(); });
  notes->addWidget(comments);
  layout->addLayout(notes, 2, 1, 1, 2);

  auto* update = new QGroupBox("Update the Selected item or Add a new material item to list");
  auto* updateRow = new QHBoxLayout(update);
  updateRow->addWidget(new QLabel("Material:"));
  name = new QLineEdit;
  connect(name, &QLineEdit::textEdited, this,
          [this](const QString& t) { model_.fields.name = t.toStdString(); });
  updateRow->addWidget(name, 1);
  // Every model action is followed by refresh(), since adding, updating, deleting and setting
  // defaults can change both the list and the fields. Each action is copied into its connection
  // because this array ends with the constructor.
  const std::pair<const char*, std::function<void()>> actions[] = {
      {"Add", [this] { model_.add(); }},
      {"Update", [this] { model_.update(); }},
      {"Delete", [this] { model_.remove(); }},
      {"Set Defaults", [this] { model_.setDefaults(); }},
  };
  for (const auto& [text, action] : actions) {
    auto* button = new QPushButton(text);
    connect(button, &QPushButton::clicked, this, [this, action = action] {
      action();
      refresh();
    });
    updateRow->addWidget(button);
  }
  layout->addWidget(update, 3, 0, 1, 3);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  apply = new QPushButton("Apply");
  apply->setToolTip("Sets the panel's XY velocity and watts, the pulse generator and the "
                    "import page's selected layer row");
  connect(apply, &QPushButton::clicked, this, [this] { applyRecipe(); });
  buttons->addWidget(apply);
  auto* cancel = new QPushButton("Cancel");
  cancel->setVisible(false);
  buttons->addWidget(cancel);
  layout->addLayout(buttons, 4, 0, 1, 3);
  layout->setColumnStretch(0, 1);
  layout->setRowStretch(1, 1);

  // Runs after every widget exists, so the refresh that follows can fill all of them.
  model_.start();
  refresh();
}

// Walks up the parent chain to the first PageSet and stops there, whether or not that set has an
// "Import" page. With no PageSet above this page, only the machine receives the recipe.
void LibraryPageWidget::applyRecipe() {
  ApplyRecipeToMachine(context_.bench, model_.fields);
  // The import page is a sibling in the page set.
  for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
    auto* set = qobject_cast<PageSet*>(w);
    if (!set) continue;
    if (auto* import = qobject_cast<ImportPageWidget*>(set->pageNamed("Import"))) {
      ImportPage& page = import->model();
      ApplyRecipeToRow(page.rows[page.selectedRow], model_.fields);
      import->refresh();
    }
    break;
  }
}

void LibraryPageWidget::refresh() {
  showText(libraryFile, qs(model_.libraryPath()));
  const bool offered = model_.oldLibraryOffered();
  oldLibrary->setVisible(offered);
  moveOldLibrary->setVisible(offered);
  if (offered) {
    oldLibrary->setText(QString("An earlier version kept a materials library in %1; it is not "
                                "used there.").arg(qs(model_.oldPlace())));
  }
  const auto& recipes = model_.library().recipes();
  {
    const QSignalBlocker block(materials);
    // The list is rebuilt only when the count or any name differs. With three recipes where the
    // second was renamed, the loop stops at i = 1 and the list is cleared and filled again; an
    // unchanged list keeps its items and scroll position.
    bool same = materials->count() == static_cast<int>(recipes.size());
    for (int i = 0; same && i < materials->count(); ++i) {
      same = materials->item(i)->text() == qs(recipes[static_cast<size_t>(i)].name);
    }
    if (!same) {
      materials->clear();
      for (const MaterialRecipe& r : recipes) materials->addItem(qs(r.name));
    }
    // Still inside the blocker, so selecting the model's row does not call model_.select again.
    materials->setCurrentRow(model_.selected());
  }
  const MaterialRecipe& f = model_.fields;
  showText(name, qs(f.name));
  showText(material, qs(f.material));
  for (const NumberField& n : numbers_) showText(n.edit, numberText(*n.value));
  showText(loops_, QString::number(f.loops));
  {
    // units is set unconditionally, because setCurrentText on a non-editable combo only picks a
    // matching item. The two editable combos are written only when their text differs, which keeps
    // their edit cursors where they are.
    const QSignalBlocker blockUnits(units), blockGas(gas), blockFile(gcodeFile);
    units->setCurrentText(qs(f.units));
    if (gas->currentText() != qs(f.gas)) gas->setCurrentText(qs(f.gas));
    if (gcodeFile->currentText() != qs(f.gcodeFile)) gcodeFile->setCurrentText(qs(f.gcodeFile));
  }
  // Same focus rule as showText; the blocker stops textChanged from writing the same text back
  // into the model.
  if (!comments->hasFocus() && comments->toPlainText() != qs(f.comments)) {
    const QSignalBlocker block(comments);
    comments->setPlainText(qs(f.comments));
  }
}

}  // namespace vorn::ui
