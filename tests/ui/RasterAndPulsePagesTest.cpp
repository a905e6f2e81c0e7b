// The "Digitizer" and " PWM " pages and the communications dialog driven through their widgets
// on a workbench over the simulated controller and a virtual clock; checked by what the
// controller and the pulse generator's line received and by what the pages show.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "pulsegen/PulseGeneratorStandIn.h"
#include "pulsegen/SerialPort.h"
#include "raster/RasterFixtures.h"
#include "sim/SimController.h"
#include "support/ScratchDir.h"
#include "ui/CommunicationsDialog.h"
#include "ui/PulseGeneratorPanelWidget.h"
#include "ui/RasterPageWidget.h"
#include "workbench/HeadlessRun.h"

namespace vorn::ui {
namespace {

namespace fs = std::filesystem;

// Where the screenshots go: VORN_SCREENSHOT_DIR when set, else the test's folder (removed).
fs::path screenshotDir(const fs::path& fallback) {
  const char* dir = std::getenv("VORN_SCREENSHOT_DIR");
  return dir && *dir ? fs::path(dir) : fallback;
}

class PagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    options_.paths = scratch_.machinePaths();
  }
  void TearDown() override {
    run_.reset();
  }
  void start() {
    run_ = std::make_unique<HeadlessRun>(options_);
    ASSERT_TRUE(run_->start()) << run_->error();
    ASSERT_TRUE(run_->controllerReady());
  }
  Workbench& bench() { return run_->workbench(); }
  // Commands the controller received since the last call.
  std::vector<std::string> take() {
    std::vector<std::string> lines = run_->simulator()->transcript();
    run_->simulator()->clearTranscript();
    return lines;
  }
  static bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  // Moves a slide's pointer as a click on its track would, to the position of `value`.
  static void slideTo(QSlider* slide, double minimum, double maximum, double value) {
    slide->setValue(static_cast<int>(std::lround((value - minimum) / (maximum - minimum) * slide->maximum())));
  }
  void screenshot(QWidget& page, const char* name, QSize size = {1000, 590}) {
    page.resize(page.minimumSizeHint().expandedTo(page.minimumSize()).expandedTo(size));
    page.show();
    QApplication::processEvents();
    fs::path dir = screenshotDir(dir_);
    fs::create_directories(dir);
    EXPECT_TRUE(page.grab().save(QString::fromStdString((dir / name).string())));
  }

  test::ScratchDir scratch_{"vorn-pages"};
  const std::filesystem::path& dir_ = scratch_.dir();
  HeadlessOptions options_;
  std::unique_ptr<HeadlessRun> run_;
};

TEST_F(PagesTest, RasterPageLoadsPreviewsAndEngravesThroughItsControls) {
  start();
  // 30 columns, 4 rows, bottom first: two dark runs on row 0, one on row 1 (a zag line).
  std::vector<std::vector<int>> rows(4, std::vector<int>(30, 255));
  for (int c = 3; c < 8; ++c) rows[0][static_cast<size_t>(c)] = 0;
  for (int c = 20; c < 24; ++c) rows[0][static_cast<size_t>(c)] = 120;
  for (int c = 10; c < 15; ++c) rows[1][static_cast<size_t>(c)] = 60;
  rows[3][29] = 149;
  const std::string picture = (dir_ / "tiny.bmp").string();
  ASSERT_TRUE(test::grayImage(rows).save(QString::fromStdString(picture), "BMP"));

  RasterPageModel& model = bench().rasterModel();
  RasterPageWidget page(*bench().rasterPage(), *bench().engraver(), model, bench().picture());
  int askedFilter = 0;
  // The operator picks the BMP under the "gif" filter: the BMP reading is tried first.
  page.askFile = [&](int filter) -> std::optional<std::pair<QString, int>> {
    askedFilter = filter;
    return std::make_pair(QString::fromStdString(picture), 3);
  };
  EXPECT_EQ(page.thresholdCaption->text(), "Gray scale threshold: 150");
  EXPECT_EQ(page.resolutionCaption->text(), "pixels per inch: 150");
  EXPECT_EQ(page.sizeCaption->text(), "width (in)");
  EXPECT_EQ(page.zigHoldoff->text(), "0.000");
  EXPECT_EQ(page.zagHoldoff->text(), "0.000");
  EXPECT_EQ(page.run->text(), "RUN");

  QTest::mouseClick(page.fileButton, Qt::LeftButton);
  EXPECT_EQ(askedFilter, 1);
  EXPECT_EQ(page.pathField->text().toStdString(), picture);
  EXPECT_TRUE(page.infoLine->text().startsWith("W:30 H:4 Bpp:")) << page.infoLine->text().toStdString();
  EXPECT_EQ(page.currentLineSlide->maximum(), 4);
  EXPECT_EQ(page.pictureWindow->geometry(), QRect(10, 85, 300, 300));
  ASSERT_FALSE(page.pictureWindow->pixmap().isNull());
  EXPECT_EQ(page.pictureWindow->pixmap().size(), QSize(30, 4));
  // A cancelled dialog changes nothing; the next dialog preselects the filter chosen last.
  page.askFile = [&](int filter) -> std::optional<std::pair<QString, int>> {
    askedFilter = filter;
    return std::nullopt;
  };
  QTest::mouseClick(page.fileButton, Qt::LeftButton);
  EXPECT_EQ(askedFilter, 3);
  EXPECT_EQ(page.pathField->text().toStdString(), picture);

  // The threshold slide: its caption follows, and letting go previews the pixels below it.
  slideTo(page.threshold, 0, 255, 100);
  EXPECT_EQ(page.thresholdCaption->text(), "pixel gray scale threshold: 100");
  EXPECT_EQ(page.totalPixels->text(), "10");  // gray 0 and 60; 120 and 149 are not below 100
  slideTo(page.threshold, 0, 255, 150);
  EXPECT_EQ(page.totalPixels->text(), "15");  // gray 149 too; 255 never
  EXPECT_EQ(model.plotX.size(), 15u);

  // The picture came at its own size: 30 pixels at 150 ppi. At 50 ppi the same width takes 10
  // columns; the operator makes it 0.6 in wide again, 30 columns at 50 ppi.
  EXPECT_EQ(page.sizeReadout->text(), "0.200 x 0.027 in");
  slideTo(page.resolution, 50, 200, 50);
  EXPECT_DOUBLE_EQ(model.resolution, 50);
  EXPECT_EQ(page.resolutionCaption->text(), "pixels per inch: 50");
  EXPECT_EQ(bench().engraved().width(), 10);
  page.sizeEdit->clear();
  QTest::keyClicks(page.sizeEdit, "0.6");
  QTest::keyClick(page.sizeEdit, Qt::Key_Return);
  EXPECT_EQ(bench().engraved().width(), 30);
  EXPECT_EQ(bench().engraved().height(), 4);
  EXPECT_EQ(page.sizeReadout->text(), "0.600 x 0.080 in");
  EXPECT_EQ(page.sweepReadout->text(), "sweep: 2 in");
  page.zigHoldoff->clear();
  QTest::keyClicks(page.zigHoldoff, "0.02");
  QTest::keyClick(page.zigHoldoff, Qt::Key_Return);
  EXPECT_DOUBLE_EQ(model.zigHoldoff, 0.02);

  QTest::mouseClick(page.resetPerspective, Qt::LeftButton);
  EXPECT_EQ(page.zoom->text(), "1.00");

  // RUN: nothing goes out until the tick; then one line per tick while the machine rests.
  take();
  QTest::mouseClick(page.run, Qt::LeftButton);
  EXPECT_EQ(page.run->text(), "Processing.");
  EXPECT_TRUE(take().empty());
  ASSERT_TRUE(run_->runUntil([&] { return !model.run; }, 2000));
  run_->tick();
  page.refresh();
  EXPECT_EQ(page.run->text(), "RUN");
  EXPECT_EQ(page.currentLine->text(), "4");  // rows 0 to 3
  // The line step in inches: the whole counts of each Y step.
  const double cpiY = bench().doc().settings().countsPerInchY;
  EXPECT_EQ(page.deltaY->text().toStdString(), format("%.4f", std::trunc(cpiY / 50) / cpiY));
  const std::vector<std::string> sent = take();
  EXPECT_TRUE(contains(sent, "XQ #ZIG2,1"));
  EXPECT_TRUE(contains(sent, "XQ #ZAG2,1"));
  EXPECT_TRUE(contains(sent, format("Xmove=%d", static_cast<int>(2 * bench().doc().settings().countsPerInchX))));
  EXPECT_EQ(
      std::count_if(sent.begin(), sent.end(),
                    [](const std::string& s) { return s.rfind("QD Rasterx[],0,200", 0) == 0; }),
      3);  // rows 0, 1 and 3: the blank zig row 2 only steps Y
  EXPECT_FALSE(run_->simulator()->burnRecord().empty());
  // One CB2 after each download and one at the end: the end of the run switched RUN off
  // without running the operator's stop a second time.
  EXPECT_EQ(std::count(sent.begin(), sent.end(), std::string("CB2")), 4);

  // The column test is a toggle.
  QTest::mouseClick(page.columnTest, Qt::LeftButton);
  EXPECT_TRUE(model.columnTest);
  EXPECT_TRUE(page.columnTest->shownOn());

  screenshot(page, "rasterPage.png");
}

TEST_F(PagesTest, RasterPageShowsTheBurnPreviewWithTheRowsDoneWhileItEngraves) {
  start();
  // Dark pixels on every row: 3 on row 0, 2 on row 1, 4 on row 2, 1 on row 3.
  std::vector<std::vector<int>> rows(4, std::vector<int>(20, 255));
  const int dark[4] = {3, 2, 4, 1};
  for (size_t r = 0; r < 4; ++r) {
    for (int c = 0; c < dark[r]; ++c) rows[r][static_cast<size_t>(2 + 3 * c)] = 10;
  }
  const std::string picture = (dir_ / "rows.bmp").string();
  ASSERT_TRUE(test::grayImage(rows).save(QString::fromStdString(picture), "BMP"));
  RasterPageModel& model = bench().rasterModel();
  RasterPageWidget page(*bench().rasterPage(), *bench().engraver(), model, bench().picture());
  ASSERT_TRUE(page.openPicture(QString::fromStdString(picture)));
  EXPECT_TRUE(model.plotX.empty());  // no preview asked for yet

  QTest::mouseClick(page.run, Qt::LeftButton);
  // The run shows what it will burn, though the operator never previewed.
  EXPECT_EQ(model.plotX.size(), 10u);
  EXPECT_EQ(page.graph->rowsBurnt(), 0);
  EXPECT_EQ(page.graph->burntPoints(), 0u);
  std::vector<size_t> seen;
  bool lampLit = false, timed = false;
  ASSERT_TRUE(run_->runUntil(
      [&] {
        page.refresh();
        if (!model.run) return true;
        // The panel's Laser lamp while the burning lines run; the time so far and to come.
        lampLit = lampLit || bench().panel().model().laser;
        timed = timed || page.timeReadout->text().startsWith("Elapsed 00:00:");
        EXPECT_TRUE(page.pictureWindow->isHidden());  // the preview has its room
        const int done = model.currentLine;
        size_t expected = 0;
        for (int r = 0; r < std::min(done, 4); ++r) expected += static_cast<size_t>(dark[r]);
        EXPECT_EQ(page.graph->burntPoints(), expected) << "after row " << done;
        seen.push_back(page.graph->burntPoints());
        return false;
      },
      2000));
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_GT(seen.back(), 0u);
  EXPECT_TRUE(lampLit);
  EXPECT_TRUE(timed);
  page.refresh();
  EXPECT_EQ(page.graph->rowsBurnt(), -1);  // the run ended: the preview is plain again
  EXPECT_FALSE(bench().panel().model().laser);
  EXPECT_EQ(page.timeReadout->text(), "");
  EXPECT_FALSE(page.pictureWindow->isHidden());
}

TEST_F(PagesTest, RasterPageRunOnWithoutPictureSendsNothingAndOperatorStopGoesHome) {
  start();
  RasterPageModel& model = bench().rasterModel();
  RasterPageWidget page(*bench().rasterPage(), *bench().engraver(), model, bench().picture());
  take();
  QTest::mouseClick(page.run, Qt::LeftButton);
  EXPECT_EQ(page.run->text(), "Processing.");
  run_->tick();
  run_->tick();
  for (const std::string& line : take()) {  // only the panel's own polling
    EXPECT_TRUE(line.rfind("QD", 0) != 0 && line.rfind("XQ", 0) != 0 && line.rfind("PR", 0) != 0)
        << line;
  }
  QTest::mouseClick(page.run, Qt::LeftButton);
  EXPECT_EQ(page.run->text(), "RUN");
  const std::vector<std::string> sent = take();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.front(), "CB2");
}

class PwmPageTest : public PagesTest {
 protected:
  void SetUp() override {
    PagesTest::SetUp();
    options_.pulsePort = generator_.device();
    start();
    // Page start: the generator set to 1000 Hz and 1.5 us, then "i1".
    EXPECT_EQ(generator_.take(18), "f10000\n\rp15\n\ri1\n\r");
  }
  test::PulseGeneratorStandIn generator_;
};

TEST_F(PwmPageTest, SlidesOfTheActiveRangeProgramTheGenerator) {
  PulseGeneratorPanelWidget page(*bench().pulsePage());
  EXPECT_EQ(page.frequency->text(), "1000");
  EXPECT_EQ(page.pulseWidth->text(), "1.5");
  EXPECT_TRUE(page.activeRange[1]->isChecked());
  EXPECT_EQ(page.ranges[0].frequencyCaption->text(), "2 Hz");
  EXPECT_EQ(page.ranges[2].frequencyCaption->text(), "5 KHz");
  EXPECT_EQ(page.pwModCaption->text(), "PW Mod  0 % ");
  EXPECT_EQ(page.realTimeDcb->text(), "Real time  dcb commanding");

  slideTo(page.ranges[1].frequency, 200, 5000, 5000);
  EXPECT_EQ(generator_.take(7), "f2000\n\r");
  EXPECT_EQ(page.frequency->text(), "5000");
  EXPECT_EQ(page.period->text(), "200.0");
  slideTo(page.ranges[1].pulseWidth, 0, 100, 10);
  EXPECT_EQ(generator_.take(6), "p100\n\r");
  EXPECT_EQ(page.pulseWidth->text(), "10.0");
  EXPECT_EQ(page.dutyCycle->text(), "5.00");
  EXPECT_EQ(page.powerCaption->text(), "10.00 Watts");

  // Another range's slide only sets that slide.
  slideTo(page.ranges[3].frequency, 20000, 50000, 50000);
  EXPECT_EQ(generator_.take(0, std::chrono::milliseconds(150)), "");
  // Choosing it under "Active Range" sends its frequency and width.
  page.activeRange[3]->click();
  EXPECT_EQ(generator_.take(9), "f200\n\rp0\n\r");
  EXPECT_EQ(page.frequency->text(), "50000");

  // The knob resends the active range's pulse width.
  page.pwMod->setValue(20);
  EXPECT_EQ(generator_.take(4), "p0\n\r");

  screenshot(page, "pwm.png");
}

TEST_F(PwmPageTest, CommunicationsDialogMovesThePulseGeneratorToAnotherPort) {
  SerialPort* port = bench().pulsePort();
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->portName(), generator_.device());
  PulseGeneratorPanelWidget page(*bench().pulsePage());

  test::PulseGeneratorStandIn other;
  CommunicationsDialog dialog(port);
  EXPECT_EQ(dialog.device->text().toStdString(), generator_.device());
  dialog.device->setText(QString::fromStdString(other.device()));
  ASSERT_TRUE(dialog.apply());
  EXPECT_EQ(port->portName(), other.device());
  EXPECT_TRUE(port->portOpen());
  EXPECT_TRUE(dialog.current->text().startsWith(QString::fromStdString(other.device())));
  EXPECT_EQ(rememberedPulsePort(), other.device());  // the next start uses it

  slideTo(page.ranges[1].pulseWidth, 0, 100, 2);
  EXPECT_EQ(other.take(5), "p20\n\r");
  EXPECT_EQ(generator_.take(0, std::chrono::milliseconds(150)), "");

  screenshot(dialog, "communications.png", {440, 150});

  // "none" lets the port go and is remembered as well.
  CommunicationsDialog none(port);
  none.device->clear();
  none.portNumber->setCurrentIndex(none.portNumber->findData(0));
  ASSERT_TRUE(none.apply());
  EXPECT_TRUE(port->noPort());
  EXPECT_FALSE(port->portOpen());
  EXPECT_EQ(none.current->text(), "none");
  EXPECT_EQ(rememberedPulsePort(), kNoPulsePort);
}

TEST_F(PagesTest, WithoutAPulsePortTheDialogOnlySaysSo) {
  start();
  EXPECT_EQ(bench().pulsePort(), nullptr);
  CommunicationsDialog dialog(bench().pulsePort());
  EXPECT_FALSE(dialog.apply());
  EXPECT_FALSE(dialog.portNumber->isEnabled());
  EXPECT_EQ(dialog.current->text(), "no serial port in this run");
}

}  // namespace
}  // namespace vorn::ui
