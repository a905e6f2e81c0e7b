// The "Gcode " and "3D Path " pages as an operator uses them: a program opened through the
// page (and its file dialog), the list it shows, a run started from the page's button and
// checked on the controller's transcript, the command-log switch, and the 3D view's controls.
// Set VORN_PAGE_SHOTS to a folder to keep pictures of both pages.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/Format.h"
#include "gcode/GcodeRunner.h"
#include "sim/SimController.h"
#include "ui/GcodePageWidget.h"
#include <QMenu>
#include "workbench/BackgroundEstimates.h"
#include "ui/LaserPathPlotWidget.h"
#include "ui/EStopReach.h"
#include "ui/ToolpathPageWidget.h"
#include <qcustomplot.h>
#include "workbench/HeadlessRun.h"

namespace vorn::ui {
namespace {

// A one-inch square cut at feed, after a rapid move to its corner.
const char* kSquare =
    "G20\n"
    "G00 X1 Y1\n"
    "G01 X2 Y1 F10\n"
    "G01 X2 Y2\n"
    "G01 X1 Y2\n"
    "G01 X1 Y1\n";

class GcodePagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    HeadlessOptions options;
    options.paths.settingsFile = path("vorn.settings");
    options.paths.logDir = path("log") + "/";
    options.paths.dataDir = VORN_SOURCE_DIR "/share";
    run_ = std::make_unique<HeadlessRun>(options);
    ASSERT_TRUE(run_->start()) << run_->error();
    ASSERT_TRUE(run_->controllerReady());
    run_->simulator()->clearTranscript();
  }
  void TearDown() override {
    gcodePage_.reset();
    pathPage_.reset();
    run_.reset();
  }

  std::string path(const char* name) const { return dir_.filePath(name).toStdString(); }
  std::string write(const char* name, const std::string& text) {
    std::string p = path(name);
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  Workbench& bench() { return run_->workbench(); }
  // What the page's 100 ms timer does: a heartbeat, then the pages show their models.
  void tick() {
    run_->tick();
    if (gcodePage_) gcodePage_->refresh();
    if (pathPage_) pathPage_->refresh();
  }
  GcodePageWidget& gcodePage() {
    if (!gcodePage_) {
      gcodePage_ = std::make_unique<GcodePageWidget>(bench());
      gcodePage_->resize(880, 600);
      gcodePage_->show();
    }
    return *gcodePage_;
  }
  ToolpathPageWidget& pathPage() {
    if (!pathPage_) {
      pathPage_ = std::make_unique<ToolpathPageWidget>(bench());
      pathPage_->resize(880, 600);
      pathPage_->show();
    }
    return *pathPage_;
  }
  std::vector<QString> listRows() {
    std::vector<QString> rows;
    auto* model = gcodePage().listModel;
    for (int i = 0; i < model->rowCount(); ++i) rows.push_back(model->index(i).data().toString());
    return rows;
  }
  void click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
  void shot(QWidget& page, const char* name) {
    QApplication::processEvents();  // pending layout requests, as the event loop would run them
    QImage picture = page.grab().toImage();
    ASSERT_FALSE(picture.isNull());
    QByteArray folder = qgetenv("VORN_PAGE_SHOTS");
    if (!folder.isEmpty()) picture.save(QString(folder) + "/" + name);
  }

  QTemporaryDir dir_;
  std::unique_ptr<HeadlessRun> run_;
  std::unique_ptr<GcodePageWidget> gcodePage_;
  std::unique_ptr<ToolpathPageWidget> pathPage_;
};

TEST_F(GcodePagesTest, OpenedProgramIsListedNumberedWithItsEndLine) {
  GcodePageWidget& page = gcodePage();
  const std::string file = write("square.gcode", kSquare);
  page.openChosen(QString::fromStdString(file));

  const std::vector<QString> expected = {
      "   1: G20",       "   2: G00 X1 Y1", "   3: G01 X2 Y1 F10",
      "   4: G01 X2 Y2", "   5: G01 X1 Y2", "   6: G01 X1 Y1",
      "   8: M0"};
  EXPECT_EQ(listRows(), expected);
  EXPECT_EQ(page.pathField->text().toStdString(), file);
  EXPECT_EQ(page.positionSlide->maximum(), 7);
  EXPECT_EQ(bench().gcodePage().program.lineCount(), 7);

  // Re-reading the job file after it changed shows the new text, though it has as many lines.
  write("square.gcode", std::string(kSquare).replace(0, 3, "G21"));
  click(page.rereadButton);
  ASSERT_EQ(listRows().size(), expected.size());
  EXPECT_EQ(listRows().front(), "   1: G21");

  // A file that cannot be read leaves the list empty.
  page.openChosen(QString::fromStdString(path("missing.gcode")));
  EXPECT_TRUE(listRows().empty());
}

TEST_F(GcodePagesTest, DialectChoiceReadsTheProgramAndIsRemembered) {
  GcodePageWidget& page = gcodePage();
  page.openChosen(QString::fromStdString(
      write("laser.nc", "G21 G90\nG0 X10 Y10\nM3 S500 F600\nG1 X20\nM5\n")));
  EXPECT_EQ(bench().panel().model().messageLine,
            "The program cannot run: line 3: S is not understood (the standard G-code dialect "
            "reads it)");
  const int standard = page.dialectChoice->findText("standard");
  ASSERT_GE(standard, 0);
  page.dialectChoice->setCurrentIndex(standard);
  emit page.dialectChoice->activated(standard);
  EXPECT_EQ(bench().gcodePage().dialect.dialect, gcode::Dialect::Standard);
  EXPECT_TRUE(bench().runner()->check().ok()) << bench().runner()->check().summary();
  // The next page opened (the next session) starts with the choice.
  gcodePage_.reset();
  bench().gcodePage().dialect = {};
  GcodePageWidget& again = gcodePage();
  EXPECT_EQ(bench().gcodePage().dialect.dialect, gcode::Dialect::Standard);
  EXPECT_EQ(again.dialectChoice->currentText(), "standard");
  // Back to the machine's dialect, for the tests after this one.
  const int machine = again.dialectChoice->findText("machine");
  again.dialectChoice->setCurrentIndex(machine);
  emit again.dialectChoice->activated(machine);
  EXPECT_EQ(bench().gcodePage().dialect.dialect, gcode::Dialect::Machine);
}

TEST_F(GcodePagesTest, PreviewTellsWhenRapidMovesAreNotDrawn) {
  GcodePageWidget& page = gcodePage();
  page.openChosen(QString::fromStdString(write("square.gcode", kSquare)));
  EXPECT_TRUE(page.previewSummary->text().contains("Rapid moves: 1\n"));
  EXPECT_TRUE(page.previewNotice->isHidden());

  std::string text;
  for (int i = 0; i < 17510; ++i) text += i % 2 ? "G00 X1\n" : "G00 X2\n";
  page.openChosen(QString::fromStdString(write("rapids.gcode", text)));
  EXPECT_FALSE(page.previewNotice->isHidden());
  // 17,510 G00 lines and the end line, on which G00 is still the motion mode.
  EXPECT_EQ(page.previewNotice->text(), "11 rapid moves past the first 17500 are not drawn.");
}

TEST_F(GcodePagesTest, FileDialogOffersTheFiltersAndRemembersTheChoice) {
  GcodePageWidget& page = gcodePage();
  const std::string file = write("part.tap", kSquare);
  QStringList offered;
  QString title, preselected;
  auto answer = [&](int filter) {
    QTimer::singleShot(0, [&, filter] {
      auto* dialog = qobject_cast<QFileDialog*>(waitingDialog());
      ASSERT_NE(dialog, nullptr);
      title = dialog->windowTitle();
      // What the operator sees: the texts of the file type box.
      auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
      ASSERT_NE(types, nullptr);
      offered.clear();
      for (int i = 0; i < types->count(); ++i) offered << types->itemText(i);
      preselected = types->currentText();
      types->setCurrentIndex(filter);
      emit types->activated(filter);
      dialog->selectFile(QString::fromStdString(file));
      static_cast<QDialog*>(dialog)->accept();  // the Open button
    });
  };
  answer(5);
  page.chooseProgram();
  EXPECT_EQ(title, "Select G-Code CNC File");
  // The names with their blanks; Qt separates the patterns with blanks.
  EXPECT_EQ(
      offered,
      (QStringList{"gcode & gdcode (*.gcode *dgcode)", "Homebrew gcode (*.gcode)",
                   "Leadtools dgcode (*.dgcode)", "VisualMill  cnc (*.cnc)",
                   "text            (*.txt)", "tap             (*.tap)", "dnc             (*.dnc)",
                   "All suported files (*.cnc *.gcode *.dgcode *.txt *.dnc *.tap)"}));
  EXPECT_EQ(preselected, offered.value(0));
  EXPECT_EQ(listRows().size(), 7u);

  // The filter chosen last time is preselected the next time.
  answer(5);
  page.chooseProgram();
  EXPECT_EQ(preselected, offered.value(5));
  EXPECT_EQ(page.filterIndex(), 5);

  // Cancelling changes nothing.
  QTimer::singleShot(0, [] { waitingDialog()->close(); });
  page.chooseProgram();
  EXPECT_EQ(listRows().size(), 7u);
  EXPECT_EQ(page.filterIndex(), 5);
}

TEST_F(GcodePagesTest, RunButtonStreamsTheProgramAndTheListFollows) {
  GcodePageWidget& page = gcodePage();
  page.openChosen(QString::fromStdString(write("square.gcode", kSquare)));
  run_->simulator()->clearTranscript();

  click(page.runButton);
  EXPECT_TRUE(page.runButton->shownOn());
  tick();  // the run's set-up
  EXPECT_FALSE(page.rewindButton->isEnabled());
  bool done = false;
  for (int i = 0; i < 600 && !done; ++i) {
    tick();
    // Done when the page shows the run idle again (rewind enabled) and the machine is still.
    done = bench().runner()->page().state == gcode::RunState::Idle && !bench().panel().anyAxisMoving() &&
           page.rewindButton->isEnabled();
  }
  ASSERT_TRUE(done);

  const auto& sent = run_->simulator()->transcript();
  auto has = [&](const std::string& prefix) {
    return std::any_of(sent.begin(), sent.end(),
                       [&](const std::string& s) { return s.rfind(prefix, 0) == 0; });
  };
  EXPECT_TRUE(has("CAS;VM X,Y;ES")) << "the run's set-up";
  EXPECT_TRUE(has("PA ")) << "the rapid move";
  EXPECT_TRUE(has("VP ")) << "the square's segments";
  EXPECT_TRUE(has("VE;BGS")) << "the sequence's end";
  // The list shows the last line the runner passed on its way to the end line.
  ASSERT_TRUE(page.list->currentIndex().isValid());
  EXPECT_EQ(page.list->currentIndex().data().toString(), "   6: G01 X1 Y1");

  // Rewinding selects the first line again.
  click(page.rewindButton);
  tick();
  tick();
  EXPECT_EQ(page.list->currentIndex().row(), 0);
}

// The page's plan: the estimate computed in the background (and again when the speed
// changes), the frame round the cuts, and a run from the selected line or the list's menu.
TEST_F(GcodePagesTest, PlanShowsTheEstimateFramesAndRunsFromALine) {
  GcodePageWidget& page = gcodePage();
  EXPECT_EQ(page.estimate->text(), "Estimated time: no program loaded");
  page.openChosen(QString::fromStdString(write("square.gcode", kSquare)));
  bench().panel().setXYVelocity(1.0);
  auto settle = [&] {
    for (int i = 0; i < 3000; ++i) {
      bench().estimates()->follow(bench());
      if (!bench().estimates()->program.status().computing) break;
      QTest::qWait(10);
    }
    page.refresh();
    return bench().estimates()->program.status();
  };
  EstimateWorker::Status first = settle();
  ASSERT_TRUE(first.ready && first.estimate().ok) << first.estimate().problem;
  EXPECT_EQ(page.estimate->text().toStdString(),
            "Estimated time: " + formatMachineTime(first.estimate().machineMs));
  EXPECT_TRUE(page.estimateProgress->isHidden());
  // Half the XY velocity: a new estimate, about 4 s longer for the 4 in of cuts.
  bench().panel().setXYVelocity(0.5);
  bench().estimates()->follow(bench());
  EXPECT_NE(bench().estimates()->program.status().key, first.key);
  const EstimateWorker::Status slower = settle();
  ASSERT_TRUE(slower.ready && slower.estimate().ok);
  EXPECT_NEAR(slower.estimate().machineMs - first.estimate().machineMs, 4000, 400);

  // Frame: the square's corners, then back to where the machine stands.
  run_->simulator()->clearTranscript();
  ASSERT_TRUE(page.frameButton->isEnabled());
  click(page.frameButton);
  for (int i = 0; i < 400 && (i < 2 || bench().frame()->active() || bench().panel().anyAxisMoving()); ++i) tick();
  std::vector<std::string> moves;
  for (const std::string& c : run_->simulator()->transcript()) {
    if (c.rfind("PA ", 0) == 0) moves.push_back(c);
  }
  EXPECT_EQ(moves, (std::vector<std::string>{"PA 20000,20000;BGXY", "PA 40000,20000;BGXY",
                                             "PA 40000,40000;BGXY", "PA 20000,40000;BGXY",
                                             "PA 20000,20000;BGXY", "PA 0,0;BGXY"}));

  // Run from the list's fourth line ("G01 X2 Y2"): to (2, 1) with the laser off, then the cuts.
  run_->simulator()->clearTranscript();
  page.list->setCurrentIndex(page.listModel->index(3));
  page.refresh();
  ASSERT_TRUE(page.runFromHereButton->isEnabled());
  click(page.runFromHereButton);
  EXPECT_EQ(bench().runner()->page().state, gcode::RunState::Starting);
  for (int i = 0; i < 600 && (i < 2 || bench().runner()->active() || bench().panel().anyAxisMoving()); ++i) tick();
  const auto& sent = run_->simulator()->transcript();
  const auto first_move = std::find_if(sent.begin(), sent.end(), [](const std::string& c) {
    return c.rfind("PA ", 0) == 0 || c.rfind("VP ", 0) == 0;
  });
  ASSERT_NE(first_move, sent.end());
  EXPECT_EQ(*first_move, "PA 40000,20000;BGXY");
  EXPECT_EQ(std::count_if(sent.begin(), sent.end(),
                          [](const std::string& c) { return c.rfind("VP ", 0) == 0; }),
            3);

  // The same from the list's context menu, on the second-last line.
  run_->simulator()->clearTranscript();
  QTimer::singleShot(50, [] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->actions().first()->text(), "Run from here (line 6)");
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Return);
  });
  const QRect row = page.list->visualRect(page.listModel->index(5));
  emit page.list->customContextMenuRequested(row.center());
  EXPECT_EQ(bench().runner()->page().state, gcode::RunState::Starting);
  for (int i = 0; i < 600 && (i < 2 || bench().runner()->active() || bench().panel().anyAxisMoving()); ++i) tick();
  EXPECT_EQ(std::count_if(run_->simulator()->transcript().begin(),
                          run_->simulator()->transcript().end(),
                          [](const std::string& c) { return c.rfind("VP ", 0) == 0; }),
            1);
}

TEST_F(GcodePagesTest, PauseStopsTheMachineAndRunGoesOn) {
  GcodePageWidget& page = gcodePage();
  std::string text = "G20\n";
  for (int i = 0; i < 400; ++i) text += "G01 X" + std::to_string(i % 2) + " Y0.01 F5\n";
  page.openChosen(QString::fromStdString(write("long.gcode", text)));
  click(page.runButton);
  for (int i = 0; i < 3; ++i) tick();
  ASSERT_EQ(bench().runner()->page().state, gcode::RunState::Running);
  click(page.pauseButton);
  EXPECT_TRUE(page.pauseButton->shownOn());
  EXPECT_FALSE(page.runButton->shownOn());
  click(page.runButton);  // still stopping: Run waits for the machine to be still
  EXPECT_EQ(bench().runner()->page().state, gcode::RunState::Pausing);
  for (int i = 0; i < 20 && bench().runner()->page().state != gcode::RunState::Paused; ++i) tick();
  ASSERT_EQ(bench().runner()->page().state, gcode::RunState::Paused);
  EXPECT_FALSE(bench().panel().anyAxisMoving());
  EXPECT_FALSE(run_->simulator()->output(2));
  click(page.runButton);  // goes on from where the machine stopped
  tick();
  EXPECT_EQ(bench().runner()->page().state, gcode::RunState::Running);
  EXPECT_TRUE(page.runButton->shownOn());
}

TEST_F(GcodePagesTest, SlidesWriteTheirCaptions) {
  GcodePageWidget& page = gcodePage();
  page.zFeed->setValue(50);
  EXPECT_EQ(page.zFeedCaption->text(), "Z-axis 'G1' feed rate: 0.250 ip/s");
  page.aFeed->setValue(200);
  EXPECT_EQ(page.aFeedCaption->text(), "A-axis 'G1' feed rate: 1.000 ip/s");
  page.laserTurnOn->setValue(12);
  EXPECT_EQ(page.laserTurnOnCaption->text(), "laser will turn on   12 ms befor motion starts");
  EXPECT_EQ(bench().runner()->page().laserTurnOnMs, 12);
}

TEST_F(GcodePagesTest, LogSwitchWritesTheCommandLog) {
  GcodePageWidget& page = gcodePage();
  EXPECT_EQ(page.logButton->text(), "DMC log Off");
  // The note names the file that switching on opens.
  const QString before = page.logNote->text();
  EXPECT_TRUE(before.startsWith("Write the  DMC command and status operations to "));
  click(page.logButton);
  EXPECT_EQ(page.logButton->text(), "DMC log On");
  const std::string file = bench().session().log.fileName();
  EXPECT_TRUE(std::filesystem::exists(file)) << file;
  EXPECT_TRUE(page.logNote->text().endsWith(QString::fromStdString(file)));
  EXPECT_EQ(page.logNote->text(), before);
  click(page.logButton);
  EXPECT_EQ(page.logButton->text(), "DMC log Off");
  EXPECT_FALSE(bench().session().log.logging());
}

TEST_F(GcodePagesTest, MillionLineProgramLoadsAndScrollsToItsEnd) {
  GcodePageWidget& page = gcodePage();
  const std::string p = path("big.gcode");
  {
    std::ofstream out(p, std::ios::binary);
    for (int i = 0; i < 1000000; ++i) out << "G01 X" << (i % 100) << " Y" << (i % 37) << "\n";
  }
  page.openChosen(QString::fromStdString(p));
  ASSERT_EQ(page.listModel->rowCount(), 1000001);
  page.list->scrollToBottom();
  QApplication::processEvents();
  const QModelIndex last = page.listModel->index(1000000);
  EXPECT_EQ(last.data().toString(), "1000002: M0");
  EXPECT_TRUE(page.list->visualRect(last).intersects(page.list->viewport()->rect()));
  // The position slide follows the top line of the list.
  page.refresh();
  EXPECT_GT(page.positionSlide->value(), 999000);
}

// ---- 3D path page ----

TEST_F(GcodePagesTest, BothPlotsDrawTheCutsApartFromTheRapids) {
  // Two cuts (a square, then a circle) with a rapid between them, 3.5 in across.
  gcodePage().openChosen(QString::fromStdString(write(
      "two.gcode", "G00 X0.5 Y0.5\nG01 X2 Y0.5 F10\nG01 X2 Y2\nG01 X0.5 Y2\nG01 X0.5 Y0.5\n"
                   "G00 X3 Y1.25\nG02 X3 Y1.25 I0.5 J0\nG00 X0 Y0\n")));
  tick();
  ui::LaserPathPlotWidget laserPath(bench().panel(), bench().motion()->path);
  laserPath.resize(880, 600);
  laserPath.show();
  laserPath.refresh();
  QApplication::processEvents();
  laserPath.refresh();
  const LaserPathModel& m = bench().motion()->path.model;
  ASSERT_EQ(m.cutPaths.size(), 2u);
  EXPECT_EQ(m.rapidPaths.size(), 3u);
  // Plot 1 holds both cuts with one gap between them; the circle reaches X 4.
  EXPECT_EQ(static_cast<size_t>(laserPath.cutCurve->dataCount()),
            m.cutPaths[0].size() + 1 + m.cutPaths[1].size());
  EXPECT_NEAR(m.xMaximum, 4, 1e-6);
  EXPECT_LE(laserPath.graph->xAxis->range().lower, 0);
  EXPECT_GE(laserPath.graph->xAxis->range().upper, 4);
  EXPECT_LT(laserPath.graph->xAxis->range().size(), 8);  // fitted to the job, not the table
  shot(laserPath, "LaserPathPlot-two-cuts.png");
  shot(pathPage(), "ToolpathPage-two-cuts.png");
  const auto& paths = bench().toolpath().graph.paths();
  EXPECT_EQ(std::count_if(paths.begin(), paths.end(), [](const Path3& p) { return p.rapid; }), 3);
  EXPECT_EQ(std::count_if(paths.begin(), paths.end(), [](const Path3& p) { return !p.rapid; }), 2);
}

TEST_F(GcodePagesTest, PathPageShowsTheHelixUntilAProgramIsPlotted) {
  ToolpathPageWidget& page = pathPage();
  EXPECT_EQ(bench().toolpath().graph.pointCount(), 120u);
  shot(page, "ToolpathPage-helix.png");

  gcodePage().openChosen(QString::fromStdString(write("square.gcode", kSquare)));
  tick();
  // The rapid to the square's corner, then the square as one closed cut from that corner.
  const auto& paths = bench().toolpath().graph.paths();
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_TRUE(paths[0].rapid);
  ASSERT_EQ(paths[1].points.size(), 5u);
  EXPECT_EQ(paths[1].points[0].x, 1);
  EXPECT_EQ(paths[1].points[0].y, 1);
  EXPECT_EQ(paths[1].points[1].x, 2);
  EXPECT_EQ(paths[1].points[4].y, 1);

  click(page.erase);
  EXPECT_TRUE(page.erase->shownOn());
  EXPECT_TRUE(bench().toolpath().graph.paths().empty());
  click(page.erase);
  click(page.plotGcode);
  EXPECT_EQ(bench().toolpath().graph.paths().size(), 2u);
  click(page.autoscale);
  EXPECT_EQ(bench().toolpath().graph.axes[0].maximum, 2);
  shot(page, "ToolpathPage-square.png");
  shot(gcodePage(), "GcodePage.png");
}

TEST_F(GcodePagesTest, PathPageScalingViewsAndSwitches) {
  ToolpathPageWidget& page = pathPage();
  click(page.maxScale);  // the default axis lengths: 32, 32 and 10 in
  const auto& axes = bench().toolpath().graph.axes;
  EXPECT_EQ(axes[0].minimum, -16);
  EXPECT_EQ(axes[0].maximum, 16);
  EXPECT_EQ(axes[1].minimum, -16);
  EXPECT_EQ(axes[2].minimum, -5);
  EXPECT_EQ(axes[2].maximum, 5);
  EXPECT_EQ(axes[0].majorSpacing, 8);

  struct Case {
    int radio;
    int mode;
    const char* latitude;
    const char* longitude;
  };
  for (const Case& c : {Case{0, 0, "  0", "-270"}, Case{1, 1, "  0", "-270"},
                        Case{3, 3, " 60", "-290"}, Case{2, 2, " 60", "-290"}}) {
    // A radio button takes clicks on its circle (the fourth one has no text).
    QTest::mouseClick(page.direction[c.radio], Qt::LeftButton, {},
                      QPoint(8, page.direction[c.radio]->height() / 2));
    EXPECT_EQ(bench().toolpath().graph.viewMode, c.mode) << c.radio;
    EXPECT_TRUE(page.direction[c.radio]->isChecked());
    EXPECT_EQ(page.latitudeText->text(), c.latitude) << c.radio;
    EXPECT_EQ(page.longitudeText->text(), c.longitude) << c.radio;
  }

  page.grids->setChecked(false);
  EXPECT_FALSE(axes[0].gridLines);
  EXPECT_FALSE(axes[1].ticks);
  page.plotMouse->setChecked(true);
  EXPECT_EQ(bench().toolpath().graph.mouseMode, 1);
  page.xzPlane->setChecked(true);
  EXPECT_TRUE(bench().toolpath().graph.cursor.xzPlane);
  page.xyPlane->setChecked(false);
  EXPECT_FALSE(bench().toolpath().graph.cursor.xyPlane);
  // "YZ Plane" and "Transparency" are read-outs of the start: using them changes nothing.
  page.yzPlane->setChecked(true);
  page.transparency->setValue(10);
  EXPECT_FALSE(bench().toolpath().graph.cursor.yzPlane);
  EXPECT_EQ(bench().toolpath().graph.cursor.transparency, 70);

  // In plot mode the mouse over the curve reads its point into "X:", "Y:" and "Z:".
  const Point3 helixPoint = bench().toolpath().graph.paths()[0].points[60];
  const ScreenPoint at =
      bench().toolpath().graph.project(helixPoint, page.view->width(), page.view->height());
  QMouseEvent move(QEvent::MouseMove, QPointF(at.x, at.y),
                   page.view->mapToGlobal(QPointF(at.x, at.y)), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(page.view, &move);
  EXPECT_EQ(page.xText->text().toStdString(), format("%3.1lf", helixPoint.x));
  EXPECT_EQ(page.zText->text(), "50.0");

  // The wheel zooms and the page shows the graph's zoom.
  QWheelEvent wheel(QPointF(50, 50), page.view->mapToGlobal(QPointF(50, 50)), QPoint(),
                    QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(page.view, &wheel);
  EXPECT_EQ(page.zoomText->text(), "1.1");
}

}  // namespace
}  // namespace vorn::ui
