// The "File import" page's real widgets driven as an operator would, on a workbench with the
// simulated controller and a virtual clock: choosing a drawing, generating both converters'
// programs and the G-code page re-reading them, the status line and status bar, the drawing
// view's mouse readout and click highlight, the row indicators and the entity list.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <filesystem>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <qcustomplot.h>

#include "ui/ImportPageWidget.h"
#include "ui/EntityListDialog.h"
#include "ui/DrawingView.h"
#include "ui/EStopReach.h"
#include "ui/QtNotifier.h"
#include "workbench/ImportPage.h"
#include "workbench/HeadlessRun.h"
#include "support/ScratchDir.h"

namespace vorn::ui {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class ImportPageTest : public ::testing::Test {
 protected:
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
    page = std::make_unique<ImportPageWidget>(run->workbench(), notifier);
    page->resize(1000, 680);
    page->show();
  }
  void TearDown() override { page.reset(); }

  // " dxf File..." with the dialog answering `path` chosen with `filter`.
  void choose(const std::string& path, int filter = kFilterDxf) {
    page->chooseFile = [path, filter](int) { return std::make_pair(QString::fromStdString(path), filter); };
    QTest::mouseClick(page->dxfFile, Qt::LeftButton);
  }
  std::string fixture(const char* name, const std::string& as) {
    const fs::path to = dir / as;
    fs::copy_file(fs::path(VORN_SOURCE_DIR) / "tests/fixtures/import" / name, to);
    return to.string();
  }
  void moveTo(double x, double y) {
    const QPointF at = page->drawing->toWidget(x, y);
    QMouseEvent move(QEvent::MouseMove, at, page->drawing->mapToGlobal(at), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(page->drawing, &move);
  }

  QTemporaryDir scratch;
  fs::path dir;
  std::unique_ptr<HeadlessRun> run;
  QtNotifier notifier{false};
  QStatusBar statusBar;
  std::unique_ptr<ImportPageWidget> page;
};

TEST_F(ImportPageTest, ShowsTheInitialRowsCaptionsAndTooltips) {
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
    EXPECT_EQ(page->rows[i].indicator->toolTip(),
              i < 4 ? "When implemented, also the plot color"
                    : "On: the layer is converted; Off: it is left out");
  }
  EXPECT_EQ(page->rows[0].name->toolTip(), "When implemented, also the plot color");
  EXPECT_EQ(page->rows[1].name->toolTip(), "The layer's name in the drawing");
  QStringList captions;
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
  // A disabled control says why.
  EXPECT_TRUE(page->sortObjects->toolTip().contains("choose a DXF drawing first"));
  EXPECT_TRUE(page->reread->toolTip().contains("Not available now"));
}

TEST_F(ImportPageTest, SortObjectsIsAvailableWithTheBuiltInConverterAndObjectsAreCounted) {
  // The built-in converter is the one chosen at start: a drawing makes sorting available at
  // once, without flipping Filter.
  choose(fixture("seven_layers.dxf", "seven.dxf"));
  EXPECT_EQ(page->filter->text(), "Home brew");
  EXPECT_TRUE(page->sortObjects->isEnabled());
  QTest::mouseClick(page->generate, Qt::LeftButton);
  // Every shown row counts the drawing's entities on its layer that were converted.
  const DrawingReaderControl& control = page->model().control;
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const std::string layer = page->rows[i].name->text().toStdString();
    const auto expected = std::count_if(control.entities().begin(), control.entities().end(),
                                        [&](const DrawingEntity& e) { return e.layerName == layer; });
    EXPECT_EQ(page->rows[i].objects->text(), QString::number(expected));
  }
  int total = 0;
  for (const auto& row : page->rows) total += row.objects->text().toInt();
  EXPECT_GT(total, 0);
}

TEST_F(ImportPageTest, GenerateAsksBeforeReplacingAFileItDidNotWrite) {
  const std::string input = fixture("line_and_circle.dxf", "part.dxf");
  const fs::path out = dir / "part.gcode";
  std::ofstream(out) << "(the operator's own program)\n";
  choose(input);

  // The question comes up as a message box; "No" keeps the file and loads nothing.
  auto answer = [](QMessageBox::StandardButton button, QString* text) {
    QTimer::singleShot(0, [button, text] {
      auto* box = qobject_cast<QMessageBox*>(waitingDialog());
      ASSERT_NE(box, nullptr);
      *text = box->text();
      box->button(button)->click();
    });
  };
  QString asked;
  answer(QMessageBox::No, &asked);
  QTest::mouseClick(page->generate, Qt::LeftButton);
  EXPECT_TRUE(asked.contains(QString::fromStdString(out.string())));
  EXPECT_EQ(test::readText(out), "(the operator's own program)\n");
  EXPECT_TRUE(page->model().replaceDeclined);
  EXPECT_TRUE(run->workbench().gcodePage().program.empty());

  asked.clear();
  answer(QMessageBox::Yes, &asked);
  QTest::mouseClick(page->generate, Qt::LeftButton);
  EXPECT_FALSE(asked.isEmpty());
  EXPECT_EQ(test::readText(out).rfind("M06\n", 0), 0u);
  EXPECT_FALSE(run->workbench().gcodePage().program.empty());

  // The file it wrote itself is replaced without asking.
  asked.clear();
  QTest::mouseClick(page->generate, Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_TRUE(asked.isEmpty());
  EXPECT_EQ(test::readText(out).rfind("M06\n", 0), 0u);
}

TEST(DrawingViewGeometry, BulgedPolylineSegmentsAreDrawnAsTheirArcs) {
  // Generated bulges: every drawn point of a bulged segment lies on the circle through its two
  // ends with the included angle 4 atan(bulge), on the side the sign says.
  std::mt19937 random(3);
  std::uniform_real_distribution<double> coord(-10, 10), bulgeOf(-3, 3);
  for (int trial = 0; trial < 100; ++trial) {
    const DrawingVertex a{coord(random), coord(random), bulgeOf(random)};
    const DrawingVertex b{coord(random), coord(random), 0};
    if (std::hypot(b.x - a.x, b.y - a.y) < 0.1 || std::fabs(a.bulge) < 0.01) continue;
    const std::vector<QPointF> points = polylinePoints({a, b}, false);
    ASSERT_GE(points.size(), 3u);
    EXPECT_EQ(points.front(), QPointF(a.x, a.y));
    EXPECT_EQ(points.back(), QPointF(b.x, b.y));
    // The circle: the chord's middle, moved along its normal by the sagitta's complement.
    const double theta = 4 * std::atan(a.bulge);
    const double chord = std::hypot(b.x - a.x, b.y - a.y);
    const double r = chord / (2 * std::sin(std::fabs(theta) / 2));
    const double mx = (a.x + b.x) / 2, my = (a.y + b.y) / 2;
    const double d = std::sqrt(std::max(0.0, r * r - chord * chord / 4));
    // The arc's middle point sits `sagitta` from the chord, to the right of a->b for a
    // counter-clockwise (positive) bulge.
    const double sagitta = std::fabs(a.bulge) * chord / 2;
    const double nx = (b.y - a.y) / chord, ny = (a.x - b.x) / chord;  // right of a->b
    const double side = a.bulge > 0 ? 1 : -1;
    const QPointF middle(mx + side * nx * sagitta, my + side * ny * sagitta);
    const double sign = (std::fabs(theta) > M_PI) ? -1 : 1;  // centre beyond the chord
    const double cx = mx - side * nx * d * sign, cy = my - side * ny * d * sign;
    for (const QPointF& p : points) {
      EXPECT_NEAR(std::hypot(p.x() - cx, p.y() - cy), r, 1e-6 * std::max(1.0, r));
    }
    double nearest = 1e300;
    for (const QPointF& p : points) nearest = std::min(nearest, std::hypot(p.x() - middle.x(), p.y() - middle.y()));
    EXPECT_LT(nearest, r * 0.06 + 1e-9);  // a point every 3° passes the arc's middle
  }
}

TEST_F(ImportPageTest, GenerateWritesTheProgramAndTheGcodePageReadsIt) {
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
  const std::string text = test::readText(out);
  EXPECT_EQ(text.rfind("M06\n", 0), 0u);
  EXPECT_THAT(text, ::testing::EndsWith("M05\nG00 X0 Y0\n"));
  Workbench& bench = run->workbench();
  EXPECT_EQ(bench.gcodePage().programPath, out.string());
  // The list holds every line of the new file, numbered, and its end line.
  EXPECT_EQ(bench.gcodePage().program.size(), static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  EXPECT_THAT(std::string(bench.gcodePage().program.line(0)), ::testing::EndsWith("M06"));
  // The status text on the page's line and in the status bar.
  const QString status = QString::fromStdString(page->model().state.statusText);
  EXPECT_FALSE(status.isEmpty());
  EXPECT_EQ(page->statusLine->text(), status.trimmed());
  EXPECT_EQ(statusBar.currentMessage(), status);
  // The preview graph shows the generated path.
  auto* curve = qobject_cast<QCPCurve*>(page->graph->plottable(0));
  ASSERT_NE(curve, nullptr);
  // Every point of the preview, with a gap before each rapid after the first.
  const PreviewLists& preview = page->model().preview;
  const size_t rapids = static_cast<size_t>(
      std::count(preview.travel.begin(), preview.travel.begin() + static_cast<long>(preview.count), 1));
  EXPECT_EQ(static_cast<size_t>(curve->dataCount()), preview.count + rapids - 1);
  EXPECT_GT(curve->dataCount(), 2);
}

TEST_F(ImportPageTest, FilterToggleRunsTheReaderControlConverterAndCountsObjects) {
  choose(fixture("line_and_circle.dxf", "part.dxf"));
  EXPECT_EQ(page->filter->text(), "Home brew");
  QTest::mouseClick(page->filter, Qt::LeftButton);
  EXPECT_FALSE(page->sortObjects->isEnabled());
  QTest::mouseClick(page->filter, Qt::LeftButton);  // off again: sort becomes available
  EXPECT_TRUE(page->sortObjects->isEnabled());
  QTest::mouseClick(page->sortObjects, Qt::LeftButton, {}, QPoint(8, page->sortObjects->height() / 2));
  EXPECT_TRUE(page->model().sortObjects);
  QTest::mouseClick(page->filter, Qt::LeftButton);
  EXPECT_FALSE(page->sortObjects->isEnabled());
  EXPECT_TRUE(page->sortObjects->isChecked());

  page->rows[0].velocity->setValue(1);
  emit page->rows[0].velocity->edited(1);
  page->rows[0].watts->setValue(10);
  emit page->rows[0].watts->edited(10);
  QTest::mouseClick(page->generate, Qt::LeftButton);
  const std::string text = test::readText(dir / "part.dgcode");
  EXPECT_THAT(text, HasSubstr("M06\nG00 X0.0000 Y0.0000\nM04\nF1.00\nP10.00\nG01\n"));
  EXPECT_THAT(text, HasSubstr("G00 X2.5000 Y0.0000\nM04\nF1.00\nP10.00\nG01\n  X2.5000 Y0.0000\n"));
  EXPECT_EQ(page->rows[0].objects->text(), "2");
  EXPECT_EQ(run->workbench().gcodePage().jobFileName, "part.dgcode");
}

TEST_F(ImportPageTest, IndicatorHidesTheLayerAndTheDrawingAnswersTheMouse) {
  choose(fixture("seven_layers.dxf", "seven.dxf"));
  EXPECT_EQ(page->layerTotal->text(), "7 Total");
  EXPECT_EQ(page->rows[4].name->text(), "L5");
  QTest::mouseClick(page->rows[1].indicator, Qt::LeftButton);
  EXPECT_EQ(page->rows[1].indicator->text(), "Off");
  EXPECT_TRUE(page->model().control.layerHidden(1));

  moveTo(5.5, 0);
  EXPECT_EQ(statusBar.currentMessage(), "X:5.500 Y:0.000 Entity ID:  2, LINE  Layer:'L5'\n");
  moveTo(3.0, 3.0);
  EXPECT_EQ(statusBar.currentMessage(), "X:3.000 Y:3.000");
  const QPointF line = page->drawing->toWidget(6.5, 0);
  QTest::mouseClick(page->drawing, Qt::LeftButton, {}, line.toPoint());
  EXPECT_EQ(page->model().highlighted, 3);
}

TEST_F(ImportPageTest, EveryLayerGetsARowAndTheWheelScrollsPastTheValues) {
  choose(fixture("seven_layers.dxf", "seven.dxf"));
  ASSERT_EQ(page->rows.size(), 7u);
  EXPECT_EQ(page->rows[6].name->text(), "L7");
  EXPECT_EQ(page->rows[6].indicator->text(), "On");
  EXPECT_EQ(page->rows[6].objects->text(), "1");
  // A wheel turn over a value that is not being edited leaves it alone (it scrolls the page).
  NumberEdit* watts = page->rows[6].watts;
  const double before = watts->value();
  QWheelEvent wheel(QPointF(5, 5), watts->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(watts, &wheel);
  EXPECT_EQ(watts->value(), before);
  EXPECT_DOUBLE_EQ(page->model().rows[6].watts, before);
}

TEST_F(ImportPageTest, EntityListShowsOneRowPerEntity) {
  choose(fixture("line_and_circle.dxf", "part.dxf"));
  EntityListDialog dialog(&page->model().control, page.get());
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

  EntityListDialog empty(nullptr);
  EXPECT_EQ(empty.list->topLevelItemCount(), 0);
  EXPECT_EQ(empty.list->columnCount(), 0);

  // "entities" opens it modally; OK closes it.
  bool opened = false;
  QTimer::singleShot(0, [&] {
    auto* modal = qobject_cast<EntityListDialog*>(waitingDialog());
    opened = modal && modal->list->topLevelItemCount() == 2;
    if (modal) modal->accept();
  });
  QTest::mouseClick(page->entities, Qt::LeftButton);
  EXPECT_TRUE(opened);
}

// Pictures of the page and its dialog for a look by eye, when a folder is named.
TEST_F(ImportPageTest, Screenshots) {
  const QByteArray folder = qgetenv("VORN_SCREENSHOT_DIR");
  if (folder.isEmpty()) GTEST_SKIP() << "VORN_SCREENSHOT_DIR not set";
  choose(fixture("line_and_circle.dxf", "part.dxf"));
  QTest::mouseClick(page->generate, Qt::LeftButton);
  moveTo(2.5, 0);
  QTest::mouseClick(page->drawing, Qt::LeftButton, {}, page->drawing->toWidget(2.5, 0).toPoint());
  page->refresh();
  EXPECT_TRUE(page->grab().save(QString(folder) + "/ImportPage.png"));
  EXPECT_TRUE(page->drawing->grab().save(QString(folder) + "/DrawingView.png"));
  choose(fixture("arc_and_square.dxf", "shapes.dxf"));
  page->drawing->resize(300, 200);
  EXPECT_TRUE(page->drawing->grab().save(QString(folder) + "/DrawingViewShapes.png"));
  EntityListDialog dialog(&page->model().control);
  dialog.show();
  EXPECT_TRUE(dialog.grab().save(QString(folder) + "/EntityListDialog.png"));
}

}  // namespace
}  // namespace vorn::ui
