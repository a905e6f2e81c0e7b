/*
 * Builds the main window around the control panel widget: the menus, the status bar, keyboard
 * jogging, the motor and motion options windows, and the hooks through which the session asks
 * questions and reports status. Files reach openFile() from the Open dialog, the recent-file menu
 * and drag and drop. openFile() routes each file by kind to settings or to the G-code, import or
 * raster page, and records successes in the recent-file list kept in QSettings. The constructor
 * installs callbacks capturing this window into the session panel, the bench, the notifier, the
 * motion pages and the E Stop reach, and the destructor clears all six of them. Panel followers
 * refresh the secondary windows only while those windows are visible.
 */
#include "ui/MainWindow.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QUrl>
#include <QVBoxLayout>

#include "app/Session.h"
#include "app/ControlPanel.h"
#include "motion/MotionPages.h"
#include "workbench/Workbench.h"
#include "ui/ButtonHelp.h"
#include "ui/ImportPageWidget.h"
#include "ui/RasterPageWidget.h"
#include "ui/GcodePageWidget.h"
#include "ui/MotorPageDialog.h"
#include "ui/FileRouting.h"
#include "ui/KeyboardJog.h"
#include "ui/CommunicationsDialog.h"
#include "ui/ControlPanelWidget.h"
#include "ui/LockKeys.h"
#include "ui/MotionOptionsWindow.h"
#include "ui/QtNotifier.h"
#include "ui/EStopReach.h"

namespace vorn::ui {

namespace {

// The profile key the recent-file list lives under.
const char* kProfileKey = "Local AppWizard-Generated Applications";

// Every read and write opens a fresh QSettings under the same names, so the recent list is shared
// with any code that uses userProfile().
QSettings profile() { return QSettings(kProfileKey, "vorn"); }

// The program's icon: a laser head over a cut line.
QPixmap programPixmap(int size) {
  // Drawn once in a 64-by-64 space and scaled to fit, so a single drawing serves every size. At
  // size 16 the scale is 0.25, and the 60-unit rounded square becomes 15 pixels.
  QPixmap pixmap(size, size);
  // The transparent fill lets the background show at the square's rounded corners.
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / 64.0, size / 64.0);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x1d, 0x3a, 0x5f));
  p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
  p.setBrush(QColor(0xd8, 0xdd, 0xe4));
  QPainterPath head;
  head.moveTo(22, 10);
  head.lineTo(42, 10);
  head.lineTo(42, 26);
  head.lineTo(35, 34);
  head.lineTo(29, 34);
  head.lineTo(22, 26);
  head.closeSubpath();
  p.drawPath(head);
  p.setPen(QPen(QColor(0xff, 0x3b, 0x30), 3.5, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(32, 36), QPointF(32, 48));
  p.setPen(QPen(QColor(0xff, 0xc8, 0x40), 3, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(10, 52), QPointF(54, 52));
  p.setBrush(QColor(0xff, 0xe0, 0x80));
  p.setPen(Qt::NoPen);
  p.drawEllipse(QPointF(32, 51), 4, 4);
  return pixmap;
}

QIcon programIcon() {
  QIcon icon;
  // One pixmap per size lets Qt pick a sharp image for each place the icon appears, instead of
  // scaling a single bitmap.
  for (int size : {16, 24, 32, 48, 64, 128}) icon.addPixmap(programPixmap(size));
  return icon;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

QSettings userProfile() { return profile(); }

// Reads keys File1 up to File<kSize> in order and skips empty or missing ones, so gaps between
// stored keys close up in the returned list.
QStringList RecentFiles::load() const {
  QSettings settings = profile();
  QStringList files;
  settings.beginGroup("Recent File List");
  for (int i = 1; i <= kSize; ++i) {
    QString file = settings.value(QString("File%1").arg(i)).toString();
    if (!file.isEmpty()) files << file;
  }
  return files;
}

// Keeps the list newest first with no duplicates: the absolute path is removed wherever it was,
// put at the front, and the list is then cut to kSize. For example, [a, b, c] plus b gives [b, a,
// c]; on a full list the oldest entry falls off the end.
void RecentFiles::add(const QString& path) {
  QString full = QFileInfo(path).absoluteFilePath();
  QStringList files = load();
  files.removeAll(full);
  files.prepend(full);
  while (files.size() > kSize) files.removeLast();
  QSettings settings = profile();
  settings.beginGroup("Recent File List");
  // Every slot up to kSize is either written or removed, so keys left from a longer list cannot
  // come back on the next load.
  for (int i = 1; i <= kSize; ++i) {
    if (i <= files.size()) {
      settings.setValue(QString("File%1").arg(i), files[i - 1]);
    } else {
      settings.remove(QString("File%1").arg(i));
    }
  }
}

// ---------------------------------------------------------------------------------------------

AboutDialog::AboutDialog(const QString& guide, QWidget* parent) : QDialog(parent), guide_(guide) {
  setWindowTitle("About vorn");
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(18, 16, 18, 16);
  layout->setSpacing(18);
  auto* icon = new QLabel;
  icon->setPixmap(programPixmap(64));
  icon->setAlignment(Qt::AlignTop);
  layout->addWidget(icon);
  auto* text = new QVBoxLayout;
  text->setSpacing(3);
  auto* title = new QLabel("vorn - Beta Version 3.08");
  QFont font = title->font();
  font.setBold(true);
  font.setPointSize(font.pointSize() + 2);
  title->setFont(font);
  text->addWidget(title);
  for (const char* line : {"Brackwater Systems", "Laser cutting and engraving control",
                           "Technical support: support@brackwater-systems.example",
                           "Telephone: +1 555 0148 (office hours)"}) {
    text->addWidget(new QLabel(line));
  }
  text->addStretch();
  layout->addLayout(text, 1);
  auto* buttons = new QVBoxLayout;
  auto* ok = new QPushButton("OK");
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  webButton = new QPushButton("User guide...");
  webButton->setToolTip(guide_);
  // A missing file and a failed desktop open both lead to the same single warning, which is shown
  // through the helper that keeps the E Stop key live.
  connect(webButton, &QPushButton::clicked, this, [this] {
    if (!QFileInfo::exists(guide_) || !QDesktopServices::openUrl(QUrl::fromLocalFile(guide_))) {
      warnKeepingEStop(this, "vorn", QString("Could not open the user guide %1.").arg(guide_));
    }
  });
  buttons->addWidget(ok);
  buttons->addWidget(webButton);
  buttons->addStretch();
  layout->addLayout(buttons);
  addButtonHelp(this);
  // Sized last, after the widgets and button help are in place, so the fixed size matches the
  // dialog's final contents.
  setFixedSize(sizeHint());
}

// ---------------------------------------------------------------------------------------------

MainWindow::MainWindow(Workbench& bench, QtNotifier& notifier, const QString& controller,
                       QWidget* parent)
    : QMainWindow(parent),
      session_(bench.session()),
      notifier_(notifier),
      bench_(bench),
      motion_(*bench.motion()),
      controller_(controller) {
  Session& session = session_;
  MotionPages& motion = motion_;
  setWindowIcon(programIcon());
  QApplication::setWindowIcon(windowIcon());
  setAcceptDrops(true);

  // Created first because everything that follows reaches through it: the followers, the pages
  // searched for jog areas, and the E Stop button.
  panel_ = new ControlPanelWidget(PageContext{bench, session, motion, notifier});
  setCentralWidget(panel_);

  // The motor configuration window lives as long as the document, hidden until asked for.
  motor_ = new MotorPageDialog(session.doc.motor, this);
  // Followers run on each panel refresh; a hidden window is skipped and is refreshed instead when
  // it is shown.
  panel_->addFollower([this] {
    if (motor_->isVisible()) motor_->refresh();
  });
  connect(motor_, &MotorPageDialog::edited, panel_, &ControlPanelWidget::refresh);
  options_ = new MotionOptionsWindow(session.panel, motion.options, this);
  panel_->addFollower([this] {
    if (options_->isVisible()) options_->refresh();
  });
  // "Options..." shows the window through the motion options' own show().
  motion.optionsShown = [this] {
    // Goes through the E Stop helper so that the window does not cover the E Stop button.
    options_->showAt100();
    keepClearOfEStop(*options_);
  };
  connect(options_, &MotionOptionsWindow::unitsChanged, panel_, &ControlPanelWidget::refresh);

  buildMenus();
  // QMenu::addAction makes the menu the parent of the action, so this puts the communications
  // entry in the Configure menu; buildMenus() must therefore run first.
  addCommunicationsAction(*qobject_cast<QMenu*>(motorsAction->parent()), bench, this);

  // Keyboard jogging on the pages that show where the head is; Escape pauses a run.
  // The pages' scroll areas hold the pages: the focus may sit on either.
  std::vector<QWidget*> jogAreas;
  // An area that is not found is skipped, so KeyboardJog receives only the scroll areas the page
  // set actually holds.
  for (const char* name : {"JogScroll", "LaserPathScroll"}) {
    if (auto* area = panel_->pages()->findChild<QWidget*>(name)) jogAreas.push_back(area);
  }
  keyboardJog_ = new KeyboardJog(session.panel, motion.jog, *panel_, jogAreas, this);
  pauseAction = new QAction("Pause the run", this);
  pauseAction->setShortcut(QKeySequence(Qt::Key_Escape));
  // With a window context, Escape works anywhere in this window but not in the separate motor or
  // options windows, which are top-level windows of their own.
  pauseAction->setShortcutContext(Qt::WindowShortcut);
  connect(pauseAction, &QAction::triggered, this, &MainWindow::pauseRun);
  addAction(pauseAction);
  buildStatusBar();
  // The E Stop key latches the stop from every window of the program, dialogs included.
  session_.panel.setLoadQuestion([this](const std::string& question) {
    return askKeepingEStop(this, "vorn", QString::fromStdString(question));
  });
  bench_.askRunAfterStop = [this](const std::string& question, int line) {
    const QStringList buttons = {QString("Go on from line %1").arg(line + 1), "Start again",
                                 "Cancel"};
    switch (chooseKeepingEStop(this, "vorn", QString::fromStdString(question), buttons)) {
      case 0:
        return RunAfterStop::GoOn;
      case 1:
        return RunAfterStop::StartAgain;
      default:
        return RunAfterStop::Cancel;
    }
  };
  // The key only latches: if the stop is already on, it is not clicked off again, and the panel
  // redraws either way.
  installEStopReach(this, panel_->eStop, [this] {
    if (!session_.panel.model().eStop) session_.panel.eStopClicked(true);
    panel_->refresh();
  });
  notifier_.setParentWindow(this);
  notifier_.setStatusSink([this](const QString& text) { setStatusMessage(text); });
  // The lock states are polled here rather than signalled, so the indicators change only when the
  // panel refreshes; the logging check mark is refreshed the same way.
  panel_->addFollower([this] {
    loggingAction->setChecked(session_.log.menuToggle());
    refreshIndicators();
  });
  updateCaption();
  // Every button says what it does; the pages' own tooltips come first.
  panel_->refresh();
  for (QWidget* root : {static_cast<QWidget*>(this), static_cast<QWidget*>(motor_),
                        static_cast<QWidget*>(options_)}) {
    addButtonHelp(root);
  }
}

// Clears each hook the constructor installed outside this window, so that none of them can call
// into a destroyed window.
MainWindow::~MainWindow() {
  removeEStopReach();
  session_.panel.setLoadQuestion(nullptr);
  bench_.askRunAfterStop = nullptr;
  notifier_.setStatusSink(nullptr);
  notifier_.setParentWindow(nullptr);
  motion_.optionsShown = nullptr;
}

void MainWindow::buildMenus() {
  QMenu* file = menuBar()->addMenu("&File");
  openAction = file->addAction("&Open...");
  openAction->setShortcut(QKeySequence("Ctrl+O"));
  openAction->setStatusTip("Open a G-code program, a DXF drawing, a picture or a settings file");
  openAction->setToolTip("Open a G-code program, DXF drawing, picture or settings file (Ctrl+O)");
  connect(openAction, &QAction::triggered, this, &MainWindow::openDialog);
  file->addSeparator();
  // The recent slots are made once and never rebuilt. refreshRecentFiles() rewrites their text,
  // data and visibility, and each slot opens whatever path its data holds when it is clicked.
  for (int i = 0; i < RecentFiles::kSize; ++i) {
    recentActions[i] = file->addAction(QString());
    connect(recentActions[i], &QAction::triggered, this, [this, i] {
      openFile(recentActions[i]->data().toString());
    });
  }
  file->addSeparator();
  exitAction = file->addAction("E&xit");
  exitAction->setStatusTip("Quit the application; prompts to save documents");
  connect(exitAction, &QAction::triggered, this, &QWidget::close);
  refreshRecentFiles();

  QMenu* edit = menuBar()->addMenu("&Edit");
  for (const char* text : {"&Undo\tCtrl+Z", "Cu&t\tCtrl+X", "&Copy\tCtrl+C", "&Paste\tCtrl+V"}) {
    edit->addAction(text)->setEnabled(false);
  }

  QMenu* tools = menuBar()->addMenu("&Tools");
  loggingAction = tools->addAction("&Cmd && Status logging");
  loggingAction->setCheckable(true);
  // The check mark is read back from the log after the toggle, not flipped here, so the menu
  // always shows the log's real state.
  connect(loggingAction, &QAction::triggered, this, [this] {
    session_.log.toggleFromMenu();
    loggingAction->setChecked(session_.log.menuToggle());
  });
  tools->addAction("Scanner Setup...")->setEnabled(false);

  QMenu* configure = menuBar()->addMenu("&Configure");
  motorsAction = configure->addAction("&Motors...");
  motorsAction->setStatusTip("Set accel, decel and limits");
  // The window is refreshed before it is shown so that it opens with current values, because its
  // follower skips it while it is hidden.
  connect(motorsAction, &QAction::triggered, this, [this] {
    motor_->refresh();
    motor_->showAtOrigin();
    keepClearOfEStop(*motor_);
  });
  configure->addAction("&Constraints...")->setEnabled(false);

  QMenu* help = menuBar()->addMenu("&Help");
  guideAction = help->addAction("&Operator's guide");
  // No F1 here: F1 is the E Stop key from every window (as in other machine-control programs).
  guideAction->setStatusTip("Open the operator's guide that came with vorn");
  connect(guideAction, &QAction::triggered, this, &MainWindow::showGuide);
  aboutAction = help->addAction("&About vorn...");
  aboutAction->setStatusTip("Display program information, version number and copyright");
  connect(aboutAction, &QAction::triggered, this, &MainWindow::showAbout);

  // Window-wide shortcuts: save a settings file, move between the panel's panes.
  auto* save = new QAction(this);
  // Added to the window itself rather than to a menu, so these shortcuts work with no visible menu
  // entry.
  save->setShortcut(QKeySequence("Ctrl+S"));
  connect(save, &QAction::triggered, this, &MainWindow::saveDialog);
  auto* nextPane = new QAction(this);
  nextPane->setShortcuts({QKeySequence("F6"), QKeySequence("Shift+F6")});
  // F6 and Shift+F6 both toggle: with only two panes, moving forward and moving back land in the
  // same place.
  connect(nextPane, &QAction::triggered, this, [this] {
    // Two panes: the machine controls and the page set.
    QWidget* pages = panel_->pages();
    if (pages->isAncestorOf(QApplication::focusWidget())) {
      panel_->eStop->setFocus(Qt::ShortcutFocusReason);
    } else {
      pages->setFocus(Qt::ShortcutFocusReason);
    }
  });
  addActions({save, nextPane});
}

void MainWindow::buildStatusBar() {
  QStatusBar* bar = statusBar();
  message_ = new QLabel("Ready");
  message_->setObjectName("messagePane");
  bar->addWidget(message_, 1);
  controllerPane_ = new QLabel(controller_);
  controllerPane_->setObjectName("controllerPane");
  controllerPane_->setToolTip("The controller this panel talks to");
  bar->addPermanentWidget(controllerPane_);
  QFontMetrics metrics(bar->font());
  // Panes sized for their texts that nothing fills.
  for (const char* sizing : {"POLYGON........", "X=000.0000 Y=000.0000", "Points: xxxxx"}) {
    auto* pane = new QLabel;
    pane->setFixedWidth(metrics.horizontalAdvance(sizing) + 10);
    bar->addPermanentWidget(pane);
  }
  const char* lockTexts[3] = {"CAP", "NUM", "SCRL"};
  for (int i = 0; i < 3; ++i) {
    locks_[i] = new QLabel(lockTexts[i]);
    locks_[i]->setAlignment(Qt::AlignCenter);
    // All three indicators share the width of the widest text, "SCRL", so the row does not shift
    // as the locks change.
    locks_[i]->setFixedWidth(metrics.horizontalAdvance("SCRL") + 12);
    bar->addPermanentWidget(locks_[i]);
  }
  refreshIndicators();
}

// When a lock is off, or when the platform does not report lock states, the indicator is disabled
// and so appears greyed.
void MainWindow::refreshIndicators() {
  LockKeyState keys = lockKeyState();
  const bool on[3] = {keys.caps, keys.num, keys.scroll};
  for (int i = 0; i < 3; ++i) {
    // An indicator shows its text only while the lock is on.
    locks_[i]->setEnabled(keys.known && on[i]);
  }
}

void MainWindow::setStatusMessage(const QString& text) { message_->setText(text); }

// The suffix comes from the controller text: containing "simulated" anywhere, in any case, takes
// precedence over starting with "No controller".
void MainWindow::updateCaption() {
  QString caption = QString::fromStdString(session_.doc.title()) + " - vorn";
  if (controller_.contains("simulated", Qt::CaseInsensitive)) {
    caption += " [simulated controller]";
  } else if (controller_.startsWith("No controller", Qt::CaseInsensitive)) {
    caption += " [no controller]";
  }
  setWindowTitle(caption);
}

void MainWindow::refreshRecentFiles() {
  QStringList files = recent_.load();
  for (int i = 0; i < RecentFiles::kSize; ++i) {
    QAction* action = recentActions[i];
    if (i < files.size()) {
      // "&1", "&2" and so on give each entry its number as a keyboard accelerator.
      action->setText(QString("&%1 %2").arg(i + 1).arg(files[i]));
      action->setData(files[i]);
      action->setVisible(true);
      action->setEnabled(true);
    } else if (i == 0) {
      // An empty list shows one disabled entry, as a reminder of where the list appears.
      action->setText("Recent File");
      action->setData(QString());
      action->setVisible(true);
      action->setEnabled(false);
    } else {
      action->setVisible(false);
    }
  }
}

// The panel is refreshed even when reading fails, so it shows whatever state reading left behind;
// the recent list, the motor window and the caption are updated only on success.
bool MainWindow::openSettings(const QString& path) {
  if (path.isEmpty()) return false;
  bool ok = session_.doc.readSettings(path.toStdString());
  if (ok) {
    recent_.add(path);
    refreshRecentFiles();
    motor_->refresh();
    updateCaption();
  }
  panel_->refresh();
  return ok;
}

bool MainWindow::saveSettings(const QString& path) {
  if (path.isEmpty()) return false;
  bool ok = session_.doc.writeSettings(path.toStdString());
  if (ok) {
    recent_.add(path);
    refreshRecentFiles();
  }
  return ok;
}

bool MainWindow::pauseRun() {
  // Only ever pauses: with no run going, or one already paused, Escape does nothing.
  ControlPanel& panel = session_.panel;
  // Returns false when nothing changed.
  if (!panel.model().run || panel.model().pause) return false;
  panel.model().pause = true;
  panel_->refresh();
  return true;
}

// Success depends on the kind of file: a program counts when the G-code page holds a non-empty
// program afterwards, a drawing when the file exists, and a picture when the raster page reports
// success. Settings files return early, without switching pages.
bool MainWindow::openFile(const QString& path) {
  if (path.isEmpty()) return false;
  QString why;
  const FileKind kind = fileKindOf(path, &why);
  if (kind == FileKind::Unknown) {
    setStatusMessage(QString("Could not open %1: %2").arg(path, why));
    return false;
  }
  if (kind == FileKind::Settings) return openSettings(path);
  PageSet* pages = panel_->pages();
  bool ok = false;
  Page* page = nullptr;
  switch (kind) {
    case FileKind::Program:
      page = pages->pageNamed("Gcode");
      if (auto* gcode = page ? page->findChild<GcodePageWidget*>() : nullptr) {
        gcode->openChosen(path);
        ok = !bench_.gcodePage().program.empty();
      }
      break;
    case FileKind::Drawing:
      page = pages->pageNamed("Import");
      if (auto* import = qobject_cast<ImportPageWidget*>(page)) {
        import->openDrawing(path);
        ok = QFileInfo::exists(path);
      }
      break;
    case FileKind::Picture:
      page = pages->pageNamed("Raster");
      if (auto* raster = qobject_cast<RasterPageWidget*>(page)) ok = raster->openPicture(path);
      break;
    case FileKind::Settings:
    case FileKind::Unknown:
      break;
  }
  // The page is shown even when opening failed, so the operator sees where the file was meant to
  // go.
  if (page) pages->showPage(page);
  if (ok) {
    recent_.add(path);
    refreshRecentFiles();
  } else {
    setStatusMessage(QString("Could not open %1").arg(path));
  }
  panel_->refresh();
  return ok;
}

bool MainWindow::openFiles(const QStringList& paths) {
  bool all = !paths.isEmpty();
  // openFile comes before && so it is never short-circuited: every path is tried even after a
  // failure, and an empty list counts as a failure.
  for (const QString& path : paths) all = openFile(path) && all;
  return all;
}

void MainWindow::openDialog() {
  FileChoice choice;
  // A replaceable chooser is used when one is set; otherwise the Qt dialog is used, and cancelling
  // it or picking nothing returns without any change.
  if (chooseFileToOpen) {
    choice = chooseFileToOpen();
  } else {
    QFileDialog dialog(this, "Open");
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(openFileFilters());
    if (execKeepingEStop(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    // A file counts as settings only when the settings filter was the one selected in the dialog.
    choice = FileChoice(dialog.selectedFiles().first(),
                        dialog.selectedNameFilter() == settingsFilter());
  }
  // Read as settings only when the operator asked for it; the settings checks still refuse a
  // file that is none.
  if (choice.asSettings) {
    openSettings(choice.path);
  } else {
    openFile(choice.path);
  }
}

void MainWindow::saveDialog() {
  // A cancelled dialog gives an empty path, which saveSettings refuses.
  saveSettings(saveFileKeepingEStop(this, "Save As", QString()));
}

// Tries the installed guide first, then the build-tree docs beside the data folder. The last
// fallback is returned even if it does not exist, so callers check for the file themselves.
QString MainWindow::userGuidePath(const std::string& dataDir) {
  QString installed = QString::fromStdString(dataDir) + "/user-guide.html";
  if (QFileInfo::exists(installed)) return QFileInfo(installed).absoluteFilePath();
  // A build tree: the data folder is the checkout's share/, the guide sits in docs/.
  QString beside = QString::fromStdString(dataDir) + "/../docs/user-guide.html";
  if (QFileInfo::exists(beside)) return QFileInfo(beside).absoluteFilePath();
  return QString(VORN_SOURCE_DIR) + "/docs/user-guide.html";
}

bool MainWindow::showGuide() {
  const QString guide = userGuidePath(session_.doc.paths().dataDir);
  const QUrl url = QUrl::fromLocalFile(guide);
  // When openLocalUrl is set it replaces the desktop open; a missing file short-circuits before
  // either is tried.
  const bool shown = QFileInfo::exists(guide) &&
                     (openLocalUrl ? openLocalUrl(url) : QDesktopServices::openUrl(url));
  setStatusMessage(shown ? QString("Operator's guide: %1").arg(guide)
                         : QString("Could not open the operator's guide %1").arg(guide));
  return shown;
}

void MainWindow::showAbout() {
  AboutDialog about(userGuidePath(session_.doc.paths().dataDir), this);
  execKeepingEStop(about);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  // Only drags carrying URLs are accepted; a drop with no local files then opens nothing and
  // counts as a failure.
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

bool MainWindow::openDropped(const QMimeData& data) {
  QStringList files;
  // Non-local URLs are skipped; the remaining files are opened in their drop order.
  for (const QUrl& url : data.urls()) {
    if (url.isLocalFile()) files << url.toLocalFile();
  }
  return openFiles(files);
}

void MainWindow::dropEvent(QDropEvent* event) {
  event->acceptProposedAction();
  // Raises this window so that any question or message from opening the files appears in front.
  activateWindow();
  openDropped(*event->mimeData());
}

}  // namespace vorn::ui
