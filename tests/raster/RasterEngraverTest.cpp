// The engraving run: what goes to the controller line by line, pacing, the end of a run,
// stops, the busy retry of the line download.
#include <gtest/gtest.h>

#include <cmath>

#include "RasterFixtures.h"
#include "raster/RasterEngraver.h"

namespace vorn {
namespace {

using Lines = std::vector<std::string>;

// "2,0,..." from a pattern: `on` elements at the given positions of an N-element line.
std::string lineText(int n, std::initializer_list<int> on) {
  std::string text;
  for (int k = 0; k < n; ++k) {
    text += std::find(on.begin(), on.end(), k) != on.end() ? '2' : '0';
    text += ',';
  }
  return text;
}

class RasterRun : public ::testing::Test {
 protected:
  // Hold-offs of a laser that answers late: each line's transcript shows them.
  void SetUp() override {
    model.setZigHoldoff(0.012);
    model.setZagHoldoff(0.001);
  }
  void load(const QImage& image) { picture = test::pictureOf(image); }
  void settings(double sweep, double resolution) {
    model.setSweep(sweep);
    model.setResolution(resolution);
  }
  // Ticks with nothing busy until the run ends (or `limit` ticks); returns the ticks used.
  // Ticks with the machine at rest until the run ends; returns the lines sent, one per tick
  // (the tick after the last line only ends the run).
  int runToEnd(int limit = 10000) {
    int ticks = 0;
    while (host.rasterActive() && ticks < limit) {
      const size_t sent = host.log.size();
      engraver.sendNextLine(false);
      ++ticks;
      if (host.rasterActive()) {
        EXPECT_EQ(host.log.size(), sent + 1) << "tick " << ticks;
      }
    }
    return ticks - 1;
  }

  test::RecordingHost host;
  Picture picture;
  RasterPageModel model;
  RasterEngraver engraver{host, picture, model};
};

TEST_F(RasterRun, TwoInchRunSendsZigZagAndBlankLinesThenGoesHome) {
  // Rows from the bottom: row 0 dark at columns 0 and 2, row 1 dark at column 2.
  load(test::grayImage({{0, 255, 0}, {255, 255, 0}}));
  settings(2, 50);  // N = 100

  engraver.runChanged(true);
  EXPECT_TRUE(host.rasterActive());
  EXPECT_TRUE(host.transcript.empty());  // the first line goes out on the next tick
  EXPECT_EQ(host.runStarts, 1);
  EXPECT_EQ(engraver.job().lineLength, 100);
  EXPECT_EQ(engraver.job().window, 3);
  EXPECT_EQ(engraver.job().lastRow, 1);  // one line per picture row

  EXPECT_EQ(runToEnd(), 2);
  const Lines expected = {// row 0, zig: the 2-inch sweep reads its hold-off too
                          "QD Rasterx[],0,200", lineText(100, {0, 2}), "CB2", "Xmove=20000",
                          "YDelta=200", "X1Hdoff=120", "XQ #ZIG2,1",
                          // row 1, zag: column 2 in element N - 1 - 2
                          "QD Rasterx[],0,200", lineText(100, {97}), "CB2", "X2Hdoff=10",
                          "XQ #ZAG2,1",
                          // end of run
                          "CB2", "<go XY home>"};
  EXPECT_EQ(host.transcript, expected);
  const Lines log = {"raster line: 0 zig: 0, status: 0, status2: 0, written: 200",
                     "raster line: 1 zig: 1, status: 0, status2: 0, written: 200"};
  EXPECT_EQ(host.log, log);
  EXPECT_FALSE(model.run);
  EXPECT_EQ(model.currentLine, 2);
  EXPECT_EQ(host.downloadBytes, (std::vector<uint32_t>{200, 200}));

  engraver.sendNextLine(false);
  EXPECT_EQ(host.transcript.size(), expected.size());
}

TEST_F(RasterRun, EverySweepSetsItsHoldoffsAndTheLongerOnesTheirSize) {
  struct Case {
    double sweep, resolution;
    int n, last;
    const char* size;  // null: the 2-inch routines, which take no size
    const char* xmove;
  } cases[] = {
      {2, 50, 100, 200, nullptr, "Xmove=20000"},
      {3, 50, 150, 300, "Size=3", "Xmove=30000"},
      {4, 50, 200, 400, "Size=4", "Xmove=40000"},
      {4.7, 50, 250, 500, "Size=5", "Xmove=50000"},  // whole inches only
      {5, 200, 1000, 999, "Size=5", "Xmove=50000"},
  };
  load(test::flatImage(1200, 1200, 0));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sweep);
    host.transcript.clear();
    settings(c.sweep, c.resolution);
    engraver.runChanged(true);
    engraver.sendNextLine(false);
    engraver.sendNextLine(false);
    const std::string qd = format("QD Rasterx[],0,%d", c.last);
    const std::string yDelta =
        format("YDelta=%d", static_cast<int>(10000.0f / static_cast<float>(c.resolution)));
    Lines expected = {qd, "", "CB2", c.xmove, yDelta, "X1Hdoff=120"};
    if (c.size) expected.push_back(c.size);
    expected.push_back(c.size ? "XQ #ZIG3,1" : "XQ #ZIG2,1");
    const size_t zag = expected.size();
    for (const char* line : {qd.c_str(), "", "CB2", "X2Hdoff=10"}) expected.push_back(line);
    if (c.size) expected.push_back(c.size);
    expected.push_back(c.size ? "XQ #ZAG3,1" : "XQ #ZAG2,1");
    ASSERT_EQ(host.transcript.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      if (i == 1 || i == zag + 1) continue;  // line texts, below
      EXPECT_EQ(host.transcript[i], expected[i]) << i;
    }
    // A dark picture wider than the line: both lines all on.
    std::string on;
    for (int k = 0; k < c.n; ++k) on += "2,";
    EXPECT_EQ(host.transcript[1], on);
    EXPECT_EQ(host.transcript[zag + 1], on);
    EXPECT_EQ(model.zigHoldoffCounts, 120);
    EXPECT_EQ(model.zagHoldoffCounts, 10);
    engraver.runChanged(false);
  }
}

TEST_F(RasterRun, OneLinePerPictureRow) {
  struct Case {
    int rows;
    int lines;
  } cases[] = {{400, 400}, {100, 100}, {150, 150}, {80, 80}, {1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    host.log.clear();
    host.transcript.clear();
    load(test::flatImage(150, c.rows, 0));
    settings(3, 50);  // N = 150
    engraver.runChanged(true);
    EXPECT_EQ(runToEnd(), c.lines);
    ASSERT_EQ(host.log.size(), static_cast<size_t>(c.lines));
    EXPECT_EQ(host.log.back().rfind(format("raster line: %d ", c.lines - 1), 0), 0u);
    EXPECT_EQ(model.currentLine, c.lines);
    EXPECT_EQ(engraver.job().lastRow + 1, c.lines);
  }
}

TEST_F(RasterRun, BlankZigRowKeepsTheNextLineAZig) {
  load(test::grayImage({{255, 255}, {0, 255}, {0, 255}, {255, 255}}));
  settings(2, 50);
  engraver.runChanged(true);
  Lines routines;
  runToEnd();
  for (const std::string& line : host.transcript)
    if (line.rfind("XQ", 0) == 0 || line.rfind("PR", 0) == 0) routines.push_back(line);
  // row 0 blank zig, row 1 zig, row 2 zag, row 3 blank zig.
  EXPECT_EQ(routines, (Lines{"PR,200;BGY", "XQ #ZIG2,1", "XQ #ZAG2,1", "PR,200;BGY"}));
}

TEST_F(RasterRun, BusyDownloadIsRetriedOnceAndTheLineStillRuns) {
  load(test::grayImage({{0, 0, 0}, {0, 0, 0}}));
  settings(2, 50);
  struct Case {
    std::vector<int32_t> results;
    int downloads;
    const char* log;
  } cases[] = {
      {{-1, 0}, 2, "raster line: 0 zig: 0, status: -1, status2: 0, written: 200"},
      {{-1, -1}, 2, "raster line: 0 zig: 0, status: -1, status2: -1, written: 0"},
      {{-2}, 1, "raster line: 0 zig: 0, status: -2, status2: 0, written: 200"},
  };
  for (const Case& c : cases) {
    host.transcript.clear();
    host.log.clear();
    host.downloadResults = c.results;
    engraver.runChanged(true);
    const auto before = host.clock().now();
    engraver.sendNextLine(false);
    int downloads = 0;
    for (const std::string& line : host.transcript) downloads += line.rfind("QD ", 0) == 0;
    EXPECT_EQ(downloads, c.downloads);
    EXPECT_EQ(host.clock().now() - before, std::chrono::milliseconds(c.downloads == 2 ? 1 : 0));
    EXPECT_EQ(host.transcript.back(), "XQ #ZIG2,1");
    EXPECT_EQ(host.log, Lines{c.log});
    engraver.runChanged(false);
  }
  // The retry follows "CB2" and precedes the variables.
  host.transcript.clear();
  host.downloadResults = {-1};
  engraver.runChanged(true);
  engraver.sendNextLine(false);
  EXPECT_EQ(host.transcript[2], "CB2");
  EXPECT_EQ(host.transcript[3], "QD Rasterx[],0,200");
  EXPECT_EQ(host.transcript[5], "Xmove=20000");

  // Zag lines retry the same way.
  host.transcript.clear();
  host.log.clear();
  host.downloadResults = {-1};
  engraver.sendNextLine(false);
  EXPECT_EQ(host.transcript,
            (Lines{"QD Rasterx[],0,200", lineText(100, {97, 98, 99}), "CB2", "QD Rasterx[],0,200",
                   lineText(100, {97, 98, 99}), "X2Hdoff=10", "XQ #ZAG2,1"}));
  EXPECT_EQ(host.log, Lines{"raster line: 1 zig: 1, status: -1, status2: 0, written: 200"});
}

TEST_F(RasterRun, PacingAndStops) {
  load(test::flatImage(10, 10, 0));
  settings(2, 50);

  struct Busy {
    bool x, y;
    int32_t status;
    bool busy;
  } busy[] = {{false, false, 0, false},
              {true, false, 0, true},
              {false, true, 0, true},
              {false, false, 0x80, true},
              {false, false, 0x7F, false}};
  for (const Busy& b : busy) EXPECT_EQ(RasterEngraver::busyFrom(b.x, b.y, b.status), b.busy);

  engraver.runChanged(true);
  engraver.sendNextLine(true);
  EXPECT_TRUE(host.transcript.empty());
  engraver.sendNextLine(false);
  EXPECT_EQ(host.log.size(), 1u);

  // The emergency stop clears the panel's flag: no further line goes out.
  host.setRasterActive(false);
  const size_t sent = host.transcript.size();
  engraver.sendNextLine(false);
  EXPECT_EQ(host.transcript.size(), sent);

  // The operator's stop.
  host.setRasterActive(true);
  engraver.runChanged(false);
  EXPECT_FALSE(host.rasterActive());
  EXPECT_EQ(model.currentLine, 0);
  EXPECT_EQ(Lines(host.transcript.end() - 2, host.transcript.end()),
            (Lines{"CB2", "<go XY home>"}));
}

TEST_F(RasterRun, RefusedStartStartsNothingAndSaysWhy) {
  load(test::flatImage(10, 10, 0));
  host.refusal = "The machine is busy with the G-code run: stop it first";
  engraver.refreshStart();
  EXPECT_FALSE(model.runEnabled);
  EXPECT_EQ(model.runRefusal, host.refusal);
  engraver.runChanged(true);
  EXPECT_FALSE(model.run);
  EXPECT_FALSE(host.rasterActive());
  EXPECT_TRUE(host.transcript.empty());

  // Nothing to reset: the next look at the machine's state enables RUN again.
  host.refusal.clear();
  engraver.refreshStart();
  EXPECT_TRUE(model.runEnabled);
  EXPECT_EQ(model.runRefusal, "");
  engraver.runChanged(true);
  EXPECT_TRUE(host.rasterActive());
  // Its own run leaves RUN usable, to stop it.
  host.refusal = "The machine is busy with the engraving";
  engraver.refreshStart();
  EXPECT_TRUE(model.runEnabled);
}

TEST_F(RasterRun, NoPictureStartsNothing) {
  engraver.runChanged(true);
  EXPECT_TRUE(model.run);
  EXPECT_FALSE(host.rasterActive());
  EXPECT_EQ(host.runStarts, 0);
  engraver.sendNextLine(false);
  EXPECT_TRUE(host.transcript.empty());
}

TEST_F(RasterRun, SettingsAreReadAgainForEveryLine) {
  load(test::grayImage({{100, 200, 100}, {100, 100, 100}, {100, 100, 100}}));
  settings(2, 150);  // N = 300
  host.cpiY = 10000.0f;
  host.downloadTime = std::chrono::microseconds(2500);
  engraver.runChanged(true);
  engraver.sendNextLine(false);
  EXPECT_EQ(host.transcript[4], "YDelta=66");
  EXPECT_EQ(format("%.4f", model.deltaYMove), "0.0066");  // 66 counts of 10000 per inch
  EXPECT_DOUBLE_EQ(model.taskTimerMs, 2.5);
  EXPECT_EQ(host.transcript[1].substr(0, 6), "2,0,2,");

  // The threshold and a hold-off change during the run: the next lines follow them. The sweep
  // and the resolution are the run's geometry: they stay as the run began.
  model.setSweep(3);
  model.setResolution(50);
  model.setThreshold(99);
  model.setZagHoldoff(0.002);
  host.transcript.clear();
  engraver.sendNextLine(false);  // zag of row 1: all above 99
  EXPECT_EQ(host.transcript[1], lineText(300, {}));
  EXPECT_EQ(Lines(host.transcript.end() - 2, host.transcript.end()),
            (Lines{"X2Hdoff=20", "XQ #ZAG2,1"}));
  engraver.sendNextLine(false);  // zig of row 2
  EXPECT_EQ(host.transcript.back(), "PR,66;BGY");
  EXPECT_EQ(engraver.job().lineLength, 300);
}

TEST_F(RasterRun, DamagedCountsPerInchSaturateInsteadOfOverflowing) {
  load(test::flatImage(10, 2, 0));
  settings(3, 50);
  host.cpiX = 1e30f;
  host.cpiY = std::nanf("");
  engraver.runChanged(true);
  engraver.sendNextLine(false);
  EXPECT_EQ(host.transcript[3], "Xmove=2147483647");
  EXPECT_EQ(host.transcript[4], "YDelta=0");
  EXPECT_EQ(host.transcript[5], "X1Hdoff=2147483647");
}

}  // namespace
}  // namespace vorn

namespace vorn {
namespace {

TEST_F(RasterRun, RunEndsOnlyWhenTheLastLinesMovesHaveStopped) {
  // One blank row: its zig line is a Y step, and the home move must not start during it.
  load(test::flatImage(10, 1, 255));
  settings(2, 50);
  engraver.runChanged(true);
  engraver.sendNextLine(false);  // row 0, the last line
  EXPECT_TRUE(host.rasterActive());
  EXPECT_TRUE(model.run);
  const size_t sent = host.transcript.size();
  engraver.sendNextLine(true);  // the Y step still runs
  EXPECT_EQ(host.transcript.size(), sent);
  EXPECT_TRUE(model.run);
  engraver.sendNextLine(false);
  EXPECT_FALSE(host.rasterActive());
  EXPECT_FALSE(model.run);
  EXPECT_EQ(Lines(host.transcript.begin() + static_cast<long>(sent), host.transcript.end()),
            (Lines{"CB2", "<go XY home>"}));
  EXPECT_EQ(host.log.size(), 1u);
}

}  // namespace
}  // namespace vorn
