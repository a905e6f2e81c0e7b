/*
 * Builds the G-code page: a file row, a list view that reads lines straight from the loaded
 * program through ProgramListModel, and a fixed-width right column of run, dialect, plan, feed,
 * segment, laser-lead and preview controls. Every button or slide hands its change to the
 * workbench, its G-code page model or the runner, then calls refresh(), which pulls the models'
 * state back into the widgets. refresh() writes only values that differ and sets slides with their
 * signals blocked, so it can run after every event without feeding values back into the models.
 * shownSelected_ and shownTop_ hold what the list last took from the runner; setting them to -2
 * after a load, re-read or dialect change makes the next refresh apply the runner's selection and
 * top line again.
 */
#include "ui/GcodePageWidget.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <cstring>

#include "core/ControllerLimits.h"
#include "gcode/GcodeProgram.h"
#include "ui/EstimateView.h"
#include "workbench/BackgroundEstimates.h"
#include "ui/MainWindow.h"
#include "workbench/Workbench.h"
#include "ui/EStopReach.h"

namespace vorn::ui {

namespace {
constexpr int kTurnOnMaximumMs = 500;  // the laser turn-on slide's range, ms
// Upper end of both feed-override slides; 100 leaves the feed unchanged, so a slide spans 1% to
// 200%.
constexpr int kFeedMaximumPercent = 200;

// A caption that keeps its text on one line.
QLabel* caption(const QString& text) {
  auto* label = new QLabel(text);
  label->setWordWrap(false);
  return label;
}

// The lower bound of 1 keeps an override from reaching 0%; the slide starts at 100, with ticks
// every 25 and page steps of 10.
QSlider* percentSlide() {
  auto* s = new QSlider(Qt::Horizontal);
  s->setRange(1, kFeedMaximumPercent);
  s->setValue(100);
  s->setTickPosition(QSlider::TicksBelow);
  s->setTickInterval(25);
  s->setPageStep(10);
  return s;
}

// Sets a slide from the model with valueChanged blocked, so the connected handler does not write
// the same value back to the runner and call refresh() again. A slide the operator is dragging is
// left alone, so a refresh does not pull the knob from under the mouse; an equal value is skipped
// as well.
void setSlide(QSlider* slide, int value) {
  if (slide->isSliderDown() || slide->value() == value) return;
  QSignalBlocker block(slide);
  slide->setValue(value);
}

// Writes the label only when its text differs, so refresh() can call this for every label on every
// pass.
void setText(QLabel* label, const QString& text) {
  if (label->text() != text) label->setText(text);
}
}  // namespace

// ---------------------------------------------------------------------------------------------

ProgramListModel::ProgramListModel(const gcode::GcodeProgram& program, QObject* parent)
    : QAbstractListModel(parent), program_(program) {}

// A flat list: only the invisible root has rows. rows_ is the count taken at the last sync(), not
// the program's current size, so the view sees a new size only inside the reset that sync()
// brackets.
int ProgramListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : rows_;
}

QVariant ProgramListModel::data(const QModelIndex& index, int role) const {
  // Only display text is served; any other role or an invalid index gets an empty QVariant, so the
  // view falls back to its defaults.
  if (role != Qt::DisplayRole || !index.isValid()) return {};
  const char* line = program_.line(static_cast<size_t>(index.row()));
  // Program files are plain bytes: show them one character per byte, whatever they hold; a
  // zero byte, listed as its sign, shows as that sign.
  if (!line) return QString();
  // Latin-1 maps each byte to the character of the same code, so every byte shows as exactly one
  // character whatever encoding the file used.
  QString text = QString::fromLatin1(line);
  // The plain byte search runs first so lines without the sign skip the QString replace; each
  // occurrence is then swapped for U+2400, the Unicode symbol for NUL.
  if (std::strstr(line, gcode::ListLineCutter::kZeroByteSign)) {
    text.replace(QString::fromLatin1(gcode::ListLineCutter::kZeroByteSign), QString(QChar(0x2400)));
  }
  return text;
}

bool ProgramListModel::sync() {
  // Unchanged revision means the rows are still valid: no reset and false. revision_ starts as all
  // ones, so the first call resets unless the program reports that very revision.
  if (program_.revision() == revision_) return false;
  // The reset makes the view drop every cached row, its scroll position and selection along with
  // them.
  beginResetModel();
  revision_ = program_.revision();
  // Qt models count rows in int, so a program longer than INT_MAX lines lists only its first
  // INT_MAX.
  rows_ = static_cast<int>(std::min<size_t>(program_.size(), INT_MAX));
  endResetModel();
  return true;
}

// ---------------------------------------------------------------------------------------------

const std::vector<GcodePageWidget::FileFilter>& GcodePageWidget::fileFilters() {
  // Each entry is a shown name and ';'-separated patterns. filterIndex_ indexes into this order,
  // so reordering the entries changes which filter a remembered index preselects. The names carry
  // trailing blanks that the non-native dialog keeps.
  static const std::vector<FileFilter> filters = {
      {"gcode & gdcode", "*.gcode;*dgcode"},
      {"Homebrew gcode", "*.gcode"},
      {"Leadtools dgcode", "*.dgcode"},
      {"VisualMill  cnc", "*.cnc"},
      {"text           ", "*.txt"},
      {"tap            ", "*.tap"},
      {"dnc            ", "*.dnc"},
      {"All suported files", "*.cnc;*.gcode;*.dgcode;*.txt;*.dnc;*.tap"},
  };
  return filters;
}

// Example: {"tap            ", "*.tap"} becomes "tap             (*.tap)", and "*.cnc;*.gcode"
// becomes "(*.cnc *.gcode)".
QStringList GcodePageWidget::dialogFilters() {
  // Qt reads a filter as "name (patterns)" with blanks between the patterns.
  QStringList list;
  for (const FileFilter& f : fileFilters()) {
    list << QString("%1 (%2)").arg(f.name, QString(f.patterns).replace(';', ' '));
  }
  return list;
}

GcodePageWidget::GcodePageWidget(Workbench& bench, QWidget* parent) : QWidget(parent), bench_(bench) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(10, 10, 10, 10);
  layout->setSpacing(12);

  // ---- left: file and program list ----
  auto* left = new QVBoxLayout;
  left->setSpacing(6);
  auto* fileRow = new QHBoxLayout;
  openButton = new QPushButton("gcode File...");
  openButton->setObjectName("gcodeFile");
  connect(openButton, &QPushButton::clicked, this, &GcodePageWidget::chooseProgram);
  // Every click re-reads the job file: an operator who presses "...Re-read" twice expects two
  // re-reads, not a re-read and a switch-off that does nothing.
  rereadButton = new QPushButton("...Re-read");
  rereadButton->setObjectName("reread");
  connect(rereadButton, &QPushButton::clicked, this, [this] {
    bench_.gcodePage().reloadProgram();
    // After a re-read a line number may stand for another line, so -2 makes the next
    // followRunner() treat any runner line of 0 or above as new and apply it to the list.
    shownSelected_ = shownTop_ = -2;
    refresh();
  });
  pathField = new QLineEdit;
  pathField->setObjectName("path");
  pathField->setReadOnly(true);
  pathField->setPlaceholderText("no program loaded");
  fileRow->addWidget(openButton);
  fileRow->addWidget(rereadButton);
  fileRow->addWidget(pathField, 1);
  left->addLayout(fileRow);

  auto* listRow = new QHBoxLayout;
  listRow->setSpacing(4);
  positionSlide = new QSlider(Qt::Vertical);
  positionSlide->setObjectName("position");
  // Empty until refresh() sees the model sync and sets the range from the preview's line count.
  positionSlide->setRange(0, 0);
  positionSlide->setInvertedAppearance(true);  // line 0 at the top, as the list
  positionSlide->setInvertedControls(true);
  // Moving the slide puts that row at the top of the list. The slide's range comes from
  // lastPreview.listLines, not from the model's rows, so the row is clamped: a value of 120 with
  // 100 rows scrolls to row 99.
  connect(positionSlide, &QSlider::valueChanged, this, [this](int value) {
    // With no rows, the clamp's upper bound would be -1, below its lower bound, which std::clamp
    // does not allow.
    if (listModel->rowCount() == 0) return;
    int row = std::clamp(value, 0, listModel->rowCount() - 1);
    list->scrollTo(listModel->index(row), QAbstractItemView::PositionAtTop);
  });
  listModel = new ProgramListModel(bench_.gcodePage().program, this);
  list = new QListView;
  list->setObjectName("programList");
  list->setModel(listModel);
  list->setUniformItemSizes(true);  // rows are measured once, not one by one
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // A fixed-width font keeps the columns of G-code words aligned from line to line.
  list->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  list->setAlternatingRowColors(true);
  list->setContextMenuPolicy(Qt::CustomContextMenu);
  // The menu opens only over a row; the row index is the 0-based program line, shown to the
  // operator as row + 1.
  connect(list, &QListView::customContextMenuRequested, this, [this](const QPoint& at) {
    const QModelIndex index = list->indexAt(at);
    if (!index.isValid()) return;
    QMenu menu(this);
    menu.setObjectName("programListMenu");
    QAction* from = menu.addAction(QString("Run from here (line %1)").arg(index.row() + 1));
    // The entry is shown but greyed while the runner is active, so a click on it cannot start a
    // second run.
    from->setEnabled(!bench_.runner()->active());
    // exec() blocks until the menu closes; only a pick of this very action runs, and dismissing
    // the menu does nothing.
    if (menu.exec(list->viewport()->mapToGlobal(at)) == from) runFromHere(index.row());
  });
  listRow->addWidget(positionSlide);
  listRow->addWidget(list, 1);
  left->addLayout(listRow, 1);

  auto* logRow = new QHBoxLayout;
  logButton = new SwitchButton("DMC log On", "DMC log Off");
  logButton->setObjectName("dmcLog");
  logButton->setMinimumWidth(96);
  connect(logButton, &QPushButton::clicked, this, [this] {
    // Flips the session log's switch; refresh() then shows the new state and which file the note
    // names.
    bench_.session().log.setLogging(!bench_.session().log.logging());
    refresh();
  });
  logNote = new QLabel;
  logNote->setObjectName("logNote");
  logNote->setWordWrap(true);
  // Selectable so the operator can copy the log file's name.
  logNote->setTextInteractionFlags(Qt::TextSelectableByMouse);
  logRow->addWidget(logButton);
  logRow->addWidget(logNote, 1);
  left->addLayout(logRow);
  layout->addLayout(left, 3);

  // ---- right: run controls and read-outs ----
  auto* right = new QVBoxLayout;
  right->setSpacing(6);

  auto* runBox = new QGroupBox("Program");
  auto* runColumn = new QVBoxLayout(runBox);
  auto* runRow = new QHBoxLayout;
  runColumn->addLayout(runRow);
  runState = new QLabel;
  runState->setObjectName("runState");
  runColumn->addWidget(runState);
  runButton = new SwitchButton("run", "run");
  runButton->setObjectName("run");
  pauseButton = new SwitchButton("pause", "pause");
  pauseButton->setObjectName("pause");
  pauseButton->setOnColor(QColor(240, 200, 40));
  rewindButton = new SwitchButton("rewind", "rewind");
  rewindButton->setObjectName("rewind");
  // The three run buttons share one minimum size and sit side by side in runRow.
  for (SwitchButton* b : {runButton, pauseButton, rewindButton}) {
    b->setMinimumSize(70, 34);
    runRow->addWidget(b);
  }
  // The page model decides what a click means in the current run state; refresh() then shows the
  // resulting state and enable flags.
  connect(runButton, &QPushButton::clicked, this, [this] {
    bench_.gcodePage().runClicked();
    refresh();
  });
  connect(pauseButton, &QPushButton::clicked, this, [this] {
    bench_.gcodePage().pauseClicked();
    refresh();
  });
  connect(rewindButton, &QPushButton::clicked, this, [this] {
    bench_.gcodePage().rewindClicked();
    refresh();
  });
  auto* dialectRow = new QHBoxLayout;
  dialectRow->addWidget(caption("G-code dialect"));
  dialectChoice = new QComboBox;
  dialectChoice->setObjectName("dialect");
  dialectChoice->addItem("machine", static_cast<int>(gcode::Dialect::Machine));
  dialectChoice->addItem("standard", static_cast<int>(gcode::Dialect::Standard));
  dialectChoice->setToolTip(
      "machine: F per second, P power, M04/M05 as the constraints page says; standard: F per "
      "minute, S power, M3/M4/M5, G4, G28, % and O framing, as laser tools write programs");
  maximumS = new QDoubleSpinBox;
  maximumS->setObjectName("maximumS");
  // Whole numbers from 1 up; 1 is also the floor the remembered value is held to below.
  maximumS->setRange(1, 100000);
  maximumS->setDecimals(0);
  maximumS->setPrefix("max S ");
  maximumS->setToolTip("The S that means the power knob's full range (standard dialect)");
  dialectRow->addWidget(dialectChoice);
  dialectRow->addWidget(maximumS);
  runColumn->addLayout(dialectRow);
  {
    // The choice is remembered from one session to the next.
    QSettings profile = userProfile();
    // The dialect comes from the profile before dialectEdited is connected, so loading it neither
    // writes the profile back nor calls refresh() early.
    gcode::DialectChoice remembered;
    gcode::dialectFromName(profile.value("gcode/dialect", "machine").toString().toStdString(),
                           remembered.dialect);
    remembered.maximumS = profile.value("gcode/maximumS", 1000.0).toDouble();
    if (!(remembered.maximumS >= 1)) remembered.maximumS = 1000;
    bench_.gcodePage().setDialect(remembered);
  }
  // Shared by the combo and the spin box: it reads both widgets into one choice. The profile is
  // written only when setDialect() returns true; either way the list is made to follow the runner
  // again and the page refreshes.
  auto dialectEdited = [this] {
    gcode::DialectChoice choice;
    choice.dialect = static_cast<gcode::Dialect>(dialectChoice->currentData().toInt());
    choice.maximumS = maximumS->value();
    if (bench_.gcodePage().setDialect(choice)) {
      QSettings profile = userProfile();
      profile.setValue("gcode/dialect", gcode::dialectName(choice.dialect));
      profile.setValue("gcode/maximumS", choice.maximumS);
    }
    shownSelected_ = shownTop_ = -2;
    refresh();
  };
  // activated fires only on the operator's pick, not on the setCurrentIndex() calls refresh()
  // makes, and editingFinished fires on Enter or focus loss, so neither loops back through
  // refresh().
  connect(dialectChoice, &QComboBox::activated, this, dialectEdited);
  connect(maximumS, &QDoubleSpinBox::editingFinished, this, dialectEdited);
  right->addWidget(runBox);

  auto* planBox = new QGroupBox("Plan");
  auto* planColumn = new QVBoxLayout(planBox);
  estimate = new QLabel("Estimated time: no program loaded");
  estimate->setObjectName("estimate");
  estimate->setWordWrap(true);
  // Hidden at first; showEstimate() gets it along with the estimate label on each refresh.
  estimateProgress = new QProgressBar;
  estimateProgress->setObjectName("estimateProgress");
  estimateProgress->setRange(0, 100);
  estimateProgress->setMaximumHeight(12);
  estimateProgress->setTextVisible(false);
  estimateProgress->setHidden(true);
  frameButton = new QPushButton("Frame");
  frameButton->setObjectName("frame");
  frameButton->setToolTip("Traces the box round the program's cuts at the rapid speed, laser off");
  connect(frameButton, &QPushButton::clicked, this, [this] {
    bench_.frameProgram();
    refresh();
  });
  runFromHereButton = new QPushButton("Run from here");
  runFromHereButton->setObjectName("runFromHere");
  runFromHereButton->setToolTip(
      "Runs the program from the selected line: the machine goes there with the laser off");
  connect(runFromHereButton, &QPushButton::clicked, this, [this] {
    // Uses the list's current row; with none selected the click does nothing.
    const QModelIndex index = list->currentIndex();
    if (index.isValid()) runFromHere(index.row());
  });
  auto* planButtons = new QHBoxLayout;
  planButtons->addWidget(frameButton);
  planButtons->addWidget(runFromHereButton);
  planColumn->addWidget(estimate);
  planColumn->addWidget(estimateProgress);
  planColumn->addLayout(planButtons);
  right->addWidget(planBox);

  auto* feedBox = new QGroupBox("Feed rates");
  auto* feedGrid = new QGridLayout(feedBox);
  feedGrid->setVerticalSpacing(2);
  zFeed = percentSlide();
  zFeed->setObjectName("zFeed");
  zFeedCaption = caption("Z Feed Rate 100%");
  aFeed = percentSlide();
  aFeed->setObjectName("aFeed");
  aFeedCaption = caption("A Feed Rate 100%");
  feedGrid->addWidget(caption("Z Feed Rate"), 0, 0);
  feedGrid->addWidget(zFeed, 0, 1);
  feedGrid->addWidget(zFeedCaption, 1, 0, 1, 2);
  feedGrid->setRowMinimumHeight(2, 8);
  feedGrid->addWidget(caption("A Feed Rate"), 3, 0);
  feedGrid->addWidget(aFeed, 3, 1);
  feedGrid->addWidget(aFeedCaption, 4, 0, 1, 2);
  connect(zFeed, &QSlider::valueChanged, this, [this](int v) {
    // refresh() sets these slides with signals blocked, so these handlers run only on the
    // operator's own changes.
    bench_.runner()->setZFeedPercent(static_cast<float>(v));
    refresh();
  });
  connect(aFeed, &QSlider::valueChanged, this, [this](int v) {
    bench_.runner()->setAFeedPercent(static_cast<float>(v));
    refresh();
  });
  right->addWidget(feedBox);

  auto* segmentBox = new QGroupBox("Vector segment space");
  auto* segmentRow = new QHBoxLayout(segmentBox);
  segmentEdit = new QSpinBox;
  segmentEdit->setObjectName("segmentSpace");
  // Same range as the slide beside it; both show the segment space the runner reports, and neither
  // edits it.
  segmentEdit->setRange(0, kSequenceBufferSegments);
  segmentEdit->setReadOnly(true);
  segmentEdit->setButtonSymbols(QAbstractSpinBox::NoButtons);
  segmentEdit->setAlignment(Qt::AlignRight);
  segmentEdit->setFixedWidth(60);
  segmentSlide = new QSlider(Qt::Horizontal);
  segmentSlide->setObjectName("segmentSlide");
  segmentSlide->setRange(0, kSequenceBufferSegments);
  segmentSlide->setEnabled(false);  // a read-out of the controller's answer
  segmentRow->addWidget(segmentEdit);
  segmentRow->addWidget(segmentSlide, 1);
  right->addWidget(segmentBox);

  auto* laserBox = new QGroupBox("Laser lead");
  auto* laserCol = new QVBoxLayout(laserBox);
  laserTurnOn = new QSlider(Qt::Horizontal);
  laserTurnOn->setObjectName("laserTurnOn");
  laserTurnOn->setRange(0, kTurnOnMaximumMs);
  laserTurnOn->setTickPosition(QSlider::TicksBelow);
  laserTurnOn->setTickInterval(50);
  laserTurnOn->setPageStep(10);
  // Empty until refresh() fills it from the runner's laserTurnOnCaption.
  laserTurnOnCaption = caption({});
  connect(laserTurnOn, &QSlider::valueChanged, this, [this](int v) {
    bench_.runner()->setLaserTurnOnMs(v);
    refresh();
  });
  laserCol->addWidget(laserTurnOn);
  laserCol->addWidget(laserTurnOnCaption);
  right->addWidget(laserBox);

  auto* previewBox = new QGroupBox("Preview");
  auto* previewColumn = new QVBoxLayout(previewBox);
  previewSummary = new QLabel;
  previewSummary->setObjectName("previewSummary");
  previewSummary->setTextFormat(Qt::PlainText);
  previewNotice = new QLabel;
  previewNotice->setObjectName("previewNotice");
  previewNotice->setWordWrap(true);
  previewNotice->setStyleSheet("QLabel { color: #b03000; }");
  previewColumn->addWidget(previewSummary);
  previewColumn->addWidget(previewNotice);
  right->addWidget(previewBox);
  right->addStretch(1);

  auto* rightHolder = new QWidget;
  rightHolder->setLayout(right);
  // The right column keeps 300 px, so a wider window gives all its extra width to the program
  // list.
  rightHolder->setFixedWidth(300);
  right->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(rightHolder);

  // The first refresh fills every widget from the models before the page is shown.
  refresh();
}

void GcodePageWidget::chooseProgram() {
  QFileDialog dialog(this, "Select G-Code CNC File");
  dialog.setObjectName("selectProgram");
  // Qt's own dialog, so that the filter names keep their blanks (the platform dialogs and
  // setNameFilters squeeze them).
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  const QStringList filters = dialogFilters();
  dialog.setNameFilters(filters);
  // filterIndex_ picks the last chosen filter; the squeezed form is used because the dialog stores
  // the names squeezed. An index out of range gives an empty name, which selects nothing.
  dialog.selectNameFilter(filters.value(filterIndex_).simplified());
  // Writes the padded names back into the dialog's own type combo so they show with their blanks;
  // if that child is not found, the names simply show squeezed.
  if (auto* types = dialog.findChild<QComboBox*>("fileTypeCombo")) {
    for (int i = 0; i < types->count() && i < filters.size(); ++i)
      types->setItemText(i, filters[i]);
  }
  if (!bench_.gcodePage().jobFolder.empty()) dialog.setDirectory(qs(bench_.gcodePage().jobFolder));
  // Cancelled, or nothing selected: nothing loads and filterIndex_ keeps its old value.
  if (execKeepingEStop(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  // Both sides are compared squeezed since the dialog reports the squeezed name; when two filters
  // squeeze alike the later one wins, and no match keeps the old index.
  const QString chosen = dialog.selectedNameFilter().simplified();
  for (int i = 0; i < filters.size(); ++i) {
    if (filters[i].simplified() == chosen) filterIndex_ = i;
  }
  openChosen(dialog.selectedFiles().first());
}

void GcodePageWidget::openChosen(const QString& path) {
  // refresh() below syncs the model first, so rowCount() already reflects the new program when the
  // list is scrolled to the top.
  bench_.gcodePage().openProgram(path.toStdString());
  shownSelected_ = shownTop_ = -2;
  refresh();
  if (listModel->rowCount() > 0) list->scrollToTop();
}

void GcodePageWidget::runFromHere(int row) {
  bench_.runFromLine(row);
  refresh();
}

// Each of selection and top line is applied only when the runner's value differs from the one last
// taken, so between changes the operator's own scrolling and clicks stay.
void GcodePageWidget::followRunner() {
  const gcode::RunPage& run = bench_.runner()->page();
  const int rows = listModel->rowCount();
  if (run.selectedLine != shownSelected_) {
    shownSelected_ = run.selectedLine;
    // A selection outside the list's rows clears the list's selection; a top line outside them is
    // recorded but does not scroll.
    if (run.selectedLine >= 0 && run.selectedLine < rows) {
      list->setCurrentIndex(listModel->index(run.selectedLine));
    } else {
      list->clearSelection();
    }
  }
  if (run.topLine != shownTop_) {
    shownTop_ = run.topLine;
    if (run.topLine >= 0 && run.topLine < rows) {
      list->scrollTo(listModel->index(run.topLine), QAbstractItemView::PositionAtTop);
    }
  }
}

void GcodePageWidget::showPreview() {
  const gcode::PreviewResult& p = bench_.gcodePage().lastPreview;
  // With no program there are no extents to show, so the summary is a placeholder and the notice
  // is hidden.
  if (bench_.gcodePage().program.empty()) {
    setText(previewSummary, "No program loaded");
    setText(previewNotice, {});
    previewNotice->setVisible(false);
    return;
  }
  const char* unit = unitSymbol(bench_.panel().units());
  setText(previewSummary,
          QString::asprintf("X: %.4f to %.4f %s\nY: %.4f to %.4f %s\nZ: %.4f to %.4f %s\n"
                            "Lines: %zu   Rapid moves: %zu\nFeed points: %zu",
                            p.xMinimum, p.xMaximum, unit, p.yMinimum, p.yMaximum, unit, p.zMin,
                            p.zMax, unit, p.listLines, p.rapidMovesStored, p.feedPointsStored));
  QStringList notes;
  if (p.rapidMovesDropped > 0) {
    // The limit shown for rapid moves is kRapidSize / 2, while feed points use kFeedCap as it
    // stands.
    notes << QString("%1 rapid moves past the first %2 are not drawn.")
                 .arg(p.rapidMovesDropped)
                 .arg(gcode::PreviewStores::kRapidSize / 2);
  }
  if (p.feedPointsDropped > 0) {
    notes << QString("%1 feed points past the first %2 are not drawn.")
                 .arg(p.feedPointsDropped)
                 .arg(gcode::PreviewStores::kFeedCap);
  }
  setText(previewNotice, notes.join('\n'));
  // The notice is hidden when there is nothing to report, so an empty red label takes no room.
  previewNotice->setVisible(!notes.isEmpty());
}

void GcodePageWidget::refresh() {
  const QString path = qs(bench_.gcodePage().programPath);
  if (pathField->text() != path) pathField->setText(path);

  // sync() is true only for a new revision; then the slide gets the new line count and the list
  // follows the runner again.
  if (listModel->sync()) {
    positionSlide->setRange(
        0, static_cast<int>(std::min<size_t>(bench_.gcodePage().lastPreview.listLines, INT_MAX)));
    shownSelected_ = shownTop_ = -2;
  }
  // The runner may be missing; then the list does not follow it and everything that reads the
  // runner below is skipped.
  if (bench_.runner()) followRunner();
  // The slide shows the line at the top of the list.
  const QModelIndex top = list->indexAt(QPoint(2, 2));
  setSlide(positionSlide, top.isValid() ? top.row() : 0);

  const CommandLog& log = bench_.session().log;
  logButton->display(log.logging());
  // While logging, the note names the file being written; otherwise it names log.todaysFileName().
  const QString file = qs(log.logging() ? log.fileName() : log.todaysFileName());
  setText(logNote, QString("Write the  DMC command and status operations to %1").arg(file));

  const gcode::DialectChoice& dialect = bench_.gcodePage().dialect;
  // findData() gives -1 for a dialect with no item, and setCurrentIndex(-1) then leaves the combo
  // blank.
  const int dialectIndex = dialectChoice->findData(static_cast<int>(dialect.dialect));
  if (dialectChoice->currentIndex() != dialectIndex) dialectChoice->setCurrentIndex(dialectIndex);
  // Left alone while it has focus, so a value being typed is not overwritten by the model's.
  if (!maximumS->hasFocus() && maximumS->value() != dialect.maximumS) {
    QSignalBlocker block(maximumS);
    maximumS->setValue(dialect.maximumS);
  }

  if (!bench_.runner()) return;
  const gcode::RunPage& run = bench_.runner()->page();
  // The dialect is locked while a run is active.
  dialectChoice->setEnabled(!bench_.runner()->active());
  maximumS->setEnabled(!bench_.runner()->active());
  runButton->display(run.runButtonOn);
  runButton->setEnabled(run.runEnabled);
  pauseButton->display(run.state == gcode::RunState::Paused ||
                       run.state == gcode::RunState::Pausing);
  rewindButton->display(run.state == gcode::RunState::Rewinding);
  rewindButton->setEnabled(run.rewindEnabled);
  setHelp(runButton, "Runs the loaded program (the panel's Run does the same)",
          "load a G-code program first");
  setHelp(rewindButton, "Rewinds a paused program to its first line", "pause the run first");

  // Adding 0.5 before the int cast rounds to the nearest percent: 99.6 becomes 100, 99.4 becomes
  // 99.
  setSlide(zFeed, static_cast<int>(run.zFeedPercent + 0.5f));
  setSlide(aFeed, static_cast<int>(run.aFeedPercent + 0.5f));
  // An empty caption from the runner falls back to the 100% text.
  setText(zFeedCaption, run.zFeedCaption.empty() ? "Z Feed Rate 100%" : qs(run.zFeedCaption));
  setText(aFeedCaption, run.aFeedCaption.empty() ? "A Feed Rate 100%" : qs(run.aFeedCaption));

  if (segmentEdit->value() != run.segmentSpace) segmentEdit->setValue(run.segmentSpace);
  setSlide(segmentSlide, run.segmentSpace);

  setText(runState, QString("State: %1").arg(gcode::runStateName(run.state)));
  showPreview();

  showEstimate(estimate, estimateProgress, bench_.estimates()->program.status(),
               "no program loaded");
  // Frame and Run from here need a loaded program and an idle runner; Run from here also needs a
  // selected row.
  const bool idle = run.state == gcode::RunState::Idle;
  frameButton->setEnabled(!bench_.gcodePage().program.empty() && idle);
  runFromHereButton->setEnabled(!bench_.gcodePage().program.empty() && idle && list->currentIndex().isValid());

  setSlide(laserTurnOn, static_cast<int>(run.laserTurnOnMs));
  setText(laserTurnOnCaption, qs(run.laserTurnOnCaption));
}

}  // namespace vorn::ui
