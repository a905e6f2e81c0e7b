// The "File import" page's real widgets driven as an operator would, on a workbench with the
// simulated controller and a virtual clock: choosing a drawing, generating both converters'
// programs and the G-code page re-reading them, the status line and status bar, the drawing
// view's mouse readout and click highlight, the row indicators and the entity list.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QMouseEvent>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <qcustomplot.h>

#include "ui/CDXFCONVERTPage.h"
#include "ui/CEntityListDlg.h"
#include "ui/DrawingView.h"
#include "ui/QtNotifier.h"
#include "workbench/CDXFCONVERT.h"
#include "workbench/HeadlessRun.h"

namespace vorn::ui {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Reads the whole file through its stream buffer; a file that cannot be opened yields an empty
// string, so the expectations that follow fail instead of the test stopping.
std::string readFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each test gets a fresh scratch folder, a started headless run whose settings and logs live
// inside it, and the page built on that run's workbench.
class ImportPageTest : public ::testing::Test {
 protected:
  // The order matters: the scratch folder must exist before the paths are made from it, and the
  // run must have started before the page is built on its workbench.
  void SetUp() override {
    ASSERT_TRUE(scratch.isValid());
    dir = scratch.path().toStdString();
    HeadlessOptions options;
    options.paths.settingsFile = (dir / "vorn V 4.settings").string();
    options.paths.logDir = (dir / "logging").string();
    options.paths.dataDir = std::string(VORN_SOURCE_DIR) + "/share";
    run = std::make_unique<HeadlessRun>(options);
    ASSERT_TRUE(run->start());
    // The main window's message pane, as the desktop program wires it.
    notifier.setStatusSink([this](const QString& text) { statusBar.showMessage(text); });
    page = std::make_unique<CDXFCONVERTPage>(run->workbench(), notifier);
    // The page is sized before it is shown, so its layout, and with it the drawing view that
    // moveTo maps into, is set up before any test acts.
    page->resize(1000, 680);
    page->show();
  }
  // Destroys the page while the run, notifier and status bar it was built with still exist.
  void TearDown() override { page.reset(); }

  // " dxf File..." with the dialog answering `path` chosen with `filter`.
  void choose(const std::string& path, int filter = kFilterDxf) {
    // The lambda ignores its argument and returns the fixed path and filter, so the click on
    // dxfFile runs the page's own open path with no file dialog; both values are captured by copy
    // because the lambda outlives this call.
    page->chooseFile = [path, filter](int) { return std::make_pair(QString::fromStdString(path), filter); };
    QTest::mouseClick(page->dxfFile, Qt::LeftButton);
  }
  // Copies a drawing from the source tree into the scratch folder under a new name; copy_file with
  // default options throws if the target exists, so each name can be used once per test.
  std::string fixture(const char* name, const std::string& as) {
    const fs::path to = dir / as;
    fs::copy_file(fs::path(VORN_SOURCE_DIR) / "tests/fixtures/import" / name, to);
    return to.string();
  }
  // Converts drawing coordinates to a widget point with toWidget and sends a button-less move
  // straight to the drawing view; sendEvent delivers it before returning, so the status bar can be
  // checked right after.
  void moveTo(double x, double y) {
    const QPointF at = page->drawing->toWidget(x, y);
    QMouseEvent move(QEvent::MouseMove, at, page->drawing->mapToGlobal(at), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(page->drawing, &move);
  }

  // Declared first, so it is destroyed last, after the run that writes its log files into it.
  QTemporaryDir scratch;
  fs::path dir;
  std::unique_ptr<HeadlessRun> run;
  QtNotifier notifier{false};
  QStatusBar statusBar;
  std::unique_ptr<CDXFCONVERTPage> page;
};

// With no drawing chosen, all five rows show their defaults and only Generate is available.
TEST_F(ImportPageTest, ShowsTheInitialRowsCaptionsAndTooltips) {
  // The defaults as the row fields format them, with two decimals.
  const char* velocities[] = {"0.50", "0.75", "0.75", "0.75", "0.75"};
  const char* watts[] = {"5.10", "7.00", "9.00", "11.00", "11.00"};
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(page->rows[i].name->text(), "");
    EXPECT_EQ(page->rows[i].indicator->text(), "Off");
    EXPECT_FALSE(page->rows[i].indicator->isEnabled());
    EXPECT_EQ(page->rows[i].velocity->text(), velocities[i]);
    EXPECT_EQ(page->rows[i].watts->text(), watts[i]);
    EXPECT_EQ(page->rows[i].loops->text(), "1");
    // Only the first four indicators carry a tooltip; the fifth has none.
    EXPECT_EQ(page->rows[i].indicator->toolTip(),
              i < 4 ? "When implemented, also the plot color" : "");
  }
  EXPECT_EQ(page->rows[0].name->toolTip(), "When implemented, also the plot color");
  EXPECT_EQ(page->rows[1].name->toolTip(), "");
  QStringList captions;
  // findChildren searches recursively, so captions in nested layouts are found too.
  for (QLabel* label : page->findChildren<QLabel*>()) captions << label->text();
  for (const char* c : {"Layer ID\nLayer name", "Layer\nOn/Off", "Layer\nObjects",
                        "Layer\nXY Velocity", "Layer\nWatts", "Layer\nLoops",
                        "Note: Set your XY Velocity and Watts for each layer before generating gcode."}) {
    EXPECT_TRUE(captions.contains(c)) << c;
  }
  EXPECT_TRUE(page->generate->isEnabled());
  EXPECT_FALSE(page->reread->isEnabled());
  EXPECT_FALSE(page->sortObjects->isEnabled());
  EXPECT_FALSE(page->sortObjects->isChecked());
}

TEST_F(ImportPageTest, GenerateWritesTheProgramAndTheGcodePageReadsIt) {
  // The mixed-case name checks how the output name is formed: "Part.DXF" leads to "part.gcode" in
  // the same folder.
  const std::string input = fixture("line_and_circle.dxf", "Part.DXF");
  choose(input);
  EXPECT_EQ(page->pathEdit->text().toStdString(), input);
  EXPECT_EQ(page->rows[0].name->text(), "0");
  EXPECT_EQ(page->rows[0].indicator->text(), "On");
  EXPECT_EQ(page->layerTotal->text(), "1 Total");
  EXPECT_EQ(page->xMax->text(), "2.5000");
  EXPECT_EQ(page->yMin->text(), "-0.5000");
  EXPECT_TRUE(page->reread->isEnabled());

  QTest::mouseClick(page->generate, Qt::LeftButton);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);  // the wait cursor is gone again
  const fs::path out = dir / "part.gcode";
  const std::string text = readFile(out);
  // rfind with start position 0 can only match at the very start, so this is a starts-with check.
  EXPECT_EQ(text.rfind("M06\n", 0), 0u);
  EXPECT_THAT(text, ::testing::EndsWith("M05\nG00 X0 Y0\n"));
  Workbench& bench = run->workbench();
  EXPECT_EQ(bench.programPath, out.string());
  // The list holds every line of the new file, numbered, and its end line.
  EXPECT_EQ(bench.program.size(), static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  EXPECT_THAT(std::string(bench.program.line(0)), ::testing::EndsWith("M06"));
  // The status text on the page's line and in the status bar.
  const QString status = QString::fromStdString(page->model().state.statusText);
  EXPECT_FALSE(status.isEmpty());
  // The page's line shows the status text trimmed, while the status bar gets it unchanged.
  EXPECT_EQ(page->statusLine->text(), status.trimmed());
  EXPECT_EQ(statusBar.currentMessage(), status);
  // The preview graph shows the generated path.
  auto* curve = qobject_cast<QCPCurve*>(page->graph->plottable(0));
  ASSERT_NE(curve, nullptr);
  EXPECT_EQ(static_cast<size_t>(curve->dataCount()), page->model().preview.count);
  EXPECT_GT(curve->dataCount(), 2);
}

TEST_F(ImportPageTest, FilterToggleRunsTheReaderControlConverterAndCountsObjects) {
  choose(fixture("line_and_circle.dxf", "part.dxf"));
  // The Filter button starts showing "Home brew"; the first click switches away and disables
  // sorting, the second switches back and enables it again.
  EXPECT_EQ(page->filter->text(), "Home brew");
  QTest::mouseClick(page->filter, Qt::LeftButton);
  EXPECT_FALSE(page->sortObjects->isEnabled());
  QTest::mouseClick(page->filter, Qt::LeftButton);  // off again: sort becomes available
  EXPECT_TRUE(page->sortObjects->isEnabled());
  // Clicks 8 pixels in from the left edge at half height rather than at the widget's centre.
  QTest::mouseClick(page->sortObjects, Qt::LeftButton, {}, QPoint(8, page->sortObjects->height() / 2));
  EXPECT_TRUE(page->model().sortObjects);
  // Switching away again disables the box but keeps it checked.
  QTest::mouseClick(page->filter, Qt::LeftButton);
  EXPECT_FALSE(page->sortObjects->isEnabled());
  EXPECT_TRUE(page->sortObjects->isChecked());

  // After each setValue the test emits edited, as an operator's entry would, so the new value
  // reaches the model.
  page->rows[0].velocity->setValue(1);
  emit page->rows[0].velocity->edited(1);
  page->rows[0].watts->setValue(10);
  emit page->rows[0].watts->edited(10);
  QTest::mouseClick(page->generate, Qt::LeftButton);
  // This converter writes its program with the ".dgcode" extension.
  const std::string text = readFile(dir / "part.dgcode");
  // Velocity 1 and watts 10 appear as F1.00 and P10.00.
  EXPECT_THAT(text, HasSubstr("M06\nG00 X0.0000 Y0.0000\nM04\nF1.00\nP10.00\nG01\n"));
  EXPECT_THAT(text, HasSubstr("G00 X2.5000 Y0.0000\nM04\nF1.00\nP10.00\nG01\n  X2.5000 Y0.0000\n"));
  // The fixture holds one line and one circle, hence 2 objects.
  EXPECT_EQ(page->rows[0].objects->text(), "2");
  EXPECT_EQ(run->workbench().jobFileName, "part.dgcode");
}

TEST_F(ImportPageTest, IndicatorHidesTheLayerAndTheDrawingAnswersTheMouse) {
  choose(fixture("seven_layers.dxf", "seven.dxf"));
  EXPECT_EQ(page->layerTotal->text(), "7 Total");
  EXPECT_EQ(page->rows[4].name->text(), "L5");
  // One click turns row 1's indicator from On to Off and hides layer 1 in the reader control.
  QTest::mouseClick(page->rows[1].indicator, Qt::LeftButton);
  EXPECT_EQ(page->rows[1].indicator->text(), "Off");
  EXPECT_TRUE(page->model().control.layerHidden(1));

  // (5.5, 0) lies on entity 2, a line on layer L5, so the readout adds the padded ID, type and
  // layer, and ends with a newline.
  moveTo(5.5, 0);
  EXPECT_EQ(statusBar.currentMessage(), "X:5.500 Y:0.000 Entity ID:  2, LINE  Layer:'L5'\n");
  // No entity is under (3, 3), so only the coordinates are shown.
  moveTo(3.0, 3.0);
  EXPECT_EQ(statusBar.currentMessage(), "X:3.000 Y:3.000");
  const QPointF line = page->drawing->toWidget(6.5, 0);
  QTest::mouseClick(page->drawing, Qt::LeftButton, {}, line.toPoint());
  // Clicking on the line at (6.5, 0) highlights entity 3.
  EXPECT_EQ(page->model().highlighted, 3);
}

TEST_F(ImportPageTest, EntityListShowsOneRowPerEntity) {
  choose(fixture("line_and_circle.dxf", "part.dxf"));
  CEntityListDlg dialog(&page->model().control, page.get());
  EXPECT_EQ(dialog.windowTitle(), "Entity List");
  QTreeWidgetItem* header = dialog.list->headerItem();
  QStringList columns;
  for (int c = 0; c < header->columnCount(); ++c) columns << header->text(c);
  EXPECT_EQ(columns, QStringList({"Type", "# Vertices", "Layer", "Visibal", "Description"}));
  ASSERT_EQ(dialog.list->topLevelItemCount(), 2);
  EXPECT_EQ(dialog.list->topLevelItem(0)->text(0), "LINE");
  EXPECT_EQ(dialog.list->topLevelItem(1)->text(0), "CIRCLE");
  EXPECT_EQ(dialog.list->topLevelItem(1)->text(2), "0");
  EXPECT_EQ(dialog.list->topLevelItem(1)->text(3), "1");

  // Without a control the list has neither rows nor columns.
  CEntityListDlg empty(nullptr);
  EXPECT_EQ(empty.list->topLevelItemCount(), 0);
  EXPECT_EQ(empty.list->columnCount(), 0);

  // "entities" opens it modally; OK closes it.
  bool opened = false;
  // A zero-delay timer fires once the click below is blocked in the modal dialog's own event loop;
  // accepting the dialog ends that loop so mouseClick returns. If no modal widget is found, opened
  // stays false.
  QTimer::singleShot(0, [&] {
    auto* modal = qobject_cast<CEntityListDlg*>(QApplication::activeModalWidget());
    opened = modal && modal->list->topLevelItemCount() == 2;
    if (modal) modal->accept();
  });
  QTest::mouseClick(page->entities, Qt::LeftButton);
  EXPECT_TRUE(opened);
}

// Pictures of the page and its dialog for a look by eye, when a folder is named.
TEST_F(ImportPageTest, Screenshots) {
  const QByteArray folder = qgetenv("VORN_SCREENSHOT_DIR");
  // Without the variable the test is skipped, so ordinary runs write no pictures.
  if (folder.isEmpty()) GTEST_SKIP() << "VORN_SCREENSHOT_DIR not set";
  choose(fixture("line_and_circle.dxf", "part.dxf"));
  QTest::mouseClick(page->generate, Qt::LeftButton);
  moveTo(2.5, 0);
  QTest::mouseClick(page->drawing, Qt::LeftButton, {}, page->drawing->toWidget(2.5, 0).toPoint());
  page->refresh();
  EXPECT_TRUE(page->grab().save(QString(folder) + "/CDXFCONVERT.png"));
  EXPECT_TRUE(page->drawing->grab().save(QString(folder) + "/DrawingView.png"));
  choose(fixture("arc_and_square.dxf", "shapes.dxf"));
  // Resized so that the second drawing is captured at a small view size.
  page->drawing->resize(300, 200);
  EXPECT_TRUE(page->drawing->grab().save(QString(folder) + "/DrawingViewShapes.png"));
  CEntityListDlg dialog(&page->model().control);
  dialog.show();
  EXPECT_TRUE(dialog.grab().save(QString(folder) + "/CEntityListDlg.png"));
}

}  // namespace
}  // namespace vorn::ui

int main(int argc, char** argv) {
  // The platform must be set before QApplication is constructed, because it is chosen there;
  // offscreen lets the widgets run without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // QApplication is created before InitGoogleTest, and each one removes its own options from argc
  // and argv.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
