// GcodePageWidget - the "Gcode " page: the program file, the program list, the command-log switch
// and the run controls. The list is a list view over the loaded program itself (lines are read
// when they are drawn), so a program of a million lines loads and scrolls without a widget or
// a string per line. The page shows the runner's page model on refresh() and hands every click
// to the workbench or the runner.
#pragma once

#include <QAbstractListModel>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QSlider>
#include <QSpinBox>
#include <cstdint>
#include <vector>

#include "ui/Widgets.h"

namespace vorn {
class Workbench;
namespace gcode {
class GcodeProgram;
}
}  // namespace vorn

namespace vorn::ui {

// The program list as rows of a list model, read from the program on demand.
class ProgramListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  explicit ProgramListModel(const gcode::GcodeProgram& program, QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  // Takes up a new load of the program; true when the rows changed.
  bool sync();

 private:
  const gcode::GcodeProgram& program_;
  uint64_t revision_ = ~uint64_t{0};
  int rows_ = 0;
};

class GcodePageWidget : public QWidget {
  Q_OBJECT
 public:
  explicit GcodePageWidget(Workbench& bench, QWidget* parent = nullptr);
  void refresh();

  // The "gcode File..." button: the open dialog, then the load of the chosen file.
  void chooseProgram();
  // Loads `path` as the dialog's choice would.
  void openChosen(const QString& path);

  // The open dialog's filters (shown name, patterns), in their order; the chosen one is
  // preselected next time.
  struct FileFilter {
    const char* name;
    const char* patterns;
  };
  static const std::vector<FileFilter>& fileFilters();
  // The same as the dialog takes them: "name (pattern pattern ...)".
  static QStringList dialogFilters();
  int filterIndex() const { return filterIndex_; }

  QLineEdit* pathField;
  QPushButton* openButton;
  QPushButton* rereadButton;
  QSlider* positionSlide;
  QListView* list;
  ProgramListModel* listModel;
  SwitchButton* logButton;
  QLabel* logNote;

  SwitchButton* runButton;
  SwitchButton* pauseButton;
  SwitchButton* rewindButton;
  QSlider* zFeed;
  QLabel* zFeedCaption;
  QSlider* aFeed;
  QLabel* aFeedCaption;
  QSpinBox* segmentEdit;
  QSlider* segmentSlide;
  QSlider* laserTurnOn;
  QLabel* laserTurnOnCaption;
  QLabel* runState;
  // "G-code dialect" (machine or standard) and the S of full power, remembered.
  QComboBox* dialectChoice;
  QDoubleSpinBox* maximumS;
  // What the last preview found: extent, stored moves, and a notice when moves were dropped.
  QLabel* previewSummary;
  QLabel* previewNotice;
  // Planning the run: its estimated time (with a progress bar while it is computed), the
  // frame, and a run from the selected line (also on the list's context menu).
  QLabel* estimate;
  QProgressBar* estimateProgress;
  QPushButton* frameButton;
  QPushButton* runFromHereButton;

  // "Run from here" on list line `row`.
  void runFromHere(int row);

 private:
  void followRunner();
  void showPreview();
  Workbench& bench_;
  // The dialog's filter, kept for the program's lifetime: the first one at first.
  int filterIndex_ = 0;
  // What the list last showed of the runner's selection and top line: the list follows the
  // runner only when these change, so the operator may scroll freely in between.
  int shownSelected_ = -2;
  int shownTop_ = -2;
};

}  // namespace vorn::ui
