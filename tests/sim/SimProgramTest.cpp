// Programs running in the simulated controller: threads, variables, arrays, conditions,
// trippoints and errors, checked on motion, outputs and variables; and the machine's own
// controller program share/vesta5.dmc checked on the burn record.
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <filesystem>
#include <string>

#include "controller/DmcLibrary.h"
#include "sim/SimErrors.h"
#include "SimTestSupport.h"

namespace vorn::sim::test {
namespace {

const char* kProgram =
    "#COUNT\n"
    "n=0\n"
    "#CLOOP\n"
    "n=n+1;JP #CLOOP,n<10\n"
    "MG \"n=\",n\n"
    "EN\n"
    "#MOVE\n"
    "PR 1000;BGX;AM X\n"
    "SB 3\n"
    "EN\n"
    "#COND\n"
    "IF (_TPX>500)\n"
    "Res=1\n"
    "IF (_TPX>5000);Res=3;ENDIF\n"
    "ELSE\n"
    "Res=2\n"
    "ENDIF\n"
    "EN\n"
    "#ARR\n"
    "DM Buf[4]\n"
    "Buf[0]=5;Buf[3]=Buf[0]*2+Host\n"
    "EN\n"
    "#BAD\n"
    "Undef=nosuch+1\n"
    "EN\n"
    "#WAIT\n"
    "WT 200\n"
    "SB 4\n"
    "EN\n"
    "#TRIP\n"
    "SP 10000;PR 10000;BGX\n"
    "AD 5000\n"
    "SB 5\n"
    "AM X\n"
    "CB 5\n"
    "EN\n"
    "#SUB\n"
    "k=0;JS #INC;JS #INC;k=k*10\n"
    "EN\n"
    "#INC\n"
    "k=k+1;EN\n"
    "#AP\n"
    "SP ,10000;PR ,-8000;BGY\n"
    "AP ,-4000\n"
    "SB 6\n"
    "EN\n"
    "#FOREVER\n"
    "JP #FOREVER\n";

class ProgramTest : public SimTest {
 protected:
  void SetUp() override { ASSERT_EQ(sim.downloadProgramText(kProgram, "test.dmc"), dmc::kOk); }
  double value(const std::string& name) { return *sim.variable(name); }
};

TEST_F(ProgramTest, LoopsAndMessages) {
  cmd("XQ #COUNT");
  advance(0.1);
  EXPECT_EQ(value("n"), 10);
  auto messages = sim.takeMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "n= 10.0000\r\n");
  EXPECT_FALSE(sim.programThreadRunning(0));
}

TEST_F(ProgramTest, AfterMotionWaitsForTheMove) {
  cmd("XQ #MOVE,2");
  advance(0.05);
  EXPECT_FALSE(sim.output(3));
  EXPECT_TRUE(sim.programThreadRunning(2));
  runUntilIdle();
  advance(0.01);
  EXPECT_TRUE(sim.output(3));
  EXPECT_EQ(sim.position(0), 1000);
}

struct CondCase {
  int position;
  double result;
};

class Conditions : public ProgramTest, public ::testing::WithParamInterface<CondCase> {};

TEST_P(Conditions, IfElseEndifNest) {
  cmd("DP " + std::to_string(GetParam().position));
  cmd("XQ #COND");
  advance(0.05);
  EXPECT_EQ(value("Res"), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(Sim, Conditions,
                         ::testing::Values(CondCase{0, 2}, CondCase{1000, 1}, CondCase{9000, 3}));

TEST_F(ProgramTest, ArraysAndHostVariablesAreShared) {
  cmd("Host=7");
  cmd("XQ #ARR,3");
  advance(0.05);
  EXPECT_EQ(*sim.array("Buf"), (std::vector<double>{5, 0, 0, 17}));
  EXPECT_EQ(cmd("MG Buf[3]"), " 17.0000\r\n:");
}

TEST_F(ProgramTest, ErrorStopsTheThreadWithItsCode) {
  cmd("XQ #BAD,1");
  advance(0.05);
  EXPECT_FALSE(sim.programThreadRunning(1));
  EXPECT_EQ(cmd("TC 1"), "9 Variable error\r\n:");
  EXPECT_EQ(cmd("MG _ED"), " 23.0000\r\n:");
  EXPECT_FALSE(sim.variable("Undef").has_value());
}

TEST_F(ProgramTest, ThreadsRunSideBySide) {
  cmd("XQ #WAIT,1");
  cmd("XQ #TRIP,2");
  cmd("XQ #FOREVER,3");
  advance(0.19);
  EXPECT_FALSE(sim.output(4));
  advance(0.02);
  EXPECT_TRUE(sim.output(4));
  // AD 5000 trips when X is 5000 counts from where its move began.
  for (int i = 0; i < 2000 && !sim.output(5); ++i) advance(0.001);
  EXPECT_GE(sim.position(0), 5000);
  EXPECT_LE(sim.position(0), 5000 + 20);
  runUntilIdle();
  advance(0.01);
  EXPECT_FALSE(sim.output(5));
  EXPECT_TRUE(sim.programThreadRunning(3));
  cmd("HX 3");
  EXPECT_FALSE(sim.programThreadRunning(3));
}

TEST_F(ProgramTest, SubroutinesReturn) {
  cmd("XQ #SUB");
  advance(0.05);
  EXPECT_EQ(value("k"), 20);
}

TEST_F(ProgramTest, AbsolutePositionTrippointInTheDirectionOfTravel) {
  cmd("XQ #AP,1");
  for (int i = 0; i < 2000 && !sim.output(6); ++i) advance(0.001);
  EXPECT_LE(sim.position(1), -4000);
  EXPECT_GE(sim.position(1), -4000 - 20);
}

TEST_F(ProgramTest, BusyBitIsSetWhileAHostRoutineRuns) {
  cmd("XQ #WAIT,1");
  advance(0.01);
  EXPECT_EQ(sim.generalStatus() & 0x80, 0x80);
  sim.refreshRecord();
  int32_t general = 0;
  sim.recordItem(dmc::kItemGeneralStatus, 1, &general);
  EXPECT_EQ(general & 0x80, 0x80);
  EXPECT_EQ(cmd("TB"), "128\r\n:");
  advance(0.3);
  EXPECT_EQ(sim.generalStatus() & 0x80, 0);
  EXPECT_EQ(cmd("AB"), ":");
}

// The machine's controller program.
class Vesta5Test : public SimTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(sim.downloadProgram(VORN_SOURCE_DIR "/share/vesta5.dmc"), dmc::kOk);
    ASSERT_EQ(cmd("XQ#AUTO"), ":");
    advance(1.0);
    ASSERT_FALSE(sim.programThreadRunning(0));
    ASSERT_EQ(sim.lastErrorCode(), 0);
  }
  void waitWhileBusy(double limit = 60) {
    for (double t = 0; t < limit && ((sim.generalStatus() & 0x80) || anyMoving()); t += 0.01) advance(0.01);
  }
  // Downloads a line of elements the way the raster engraver does.
  void line(const std::string& elements) {
    std::string text;
    for (char e : elements) text += std::string(1, e) + ",";
    uint32_t written = 0;
    ASSERT_EQ(sim.arrayDownload("Rasterx", 0, std::min<int>(static_cast<int>(text.size()), 999), text, &written),
              dmc::kOk);
  }
};

TEST_F(Vesta5Test, ZigAndZagBurnExactlyTheMarkedElements) {
  // 3 in wide line of 30 elements: pitch 2000 counts = 0.1 in.
  const std::string zig = "002220000200000000000000000022";
  ASSERT_EQ(zig.size(), 30u);
  line(zig);
  cmd("CB2");
  cmd("Xmove=60000");
  cmd("YDelta=133");
  cmd("X1Hdoff=0;Size=3;XQ #ZIG3,1");
  advance(0.01);
  EXPECT_EQ(sim.generalStatus() & 0x80, 0x80);
  waitWhileBusy();
  EXPECT_EQ(sim.position(0), 60000);
  EXPECT_EQ(sim.position(1), 133);
  EXPECT_FALSE(sim.output(2));

  // Every stroke lies inside a run of "2" elements; each run is burned from end to end.
  auto strokes = sim.burnRecord();
  const double pitch = 0.1;
  std::vector<std::pair<double, double>> runs = {{2 * pitch, 5 * pitch}, {9 * pitch, 10 * pitch}, {28 * pitch, 30 * pitch}};
  ASSERT_EQ(strokes.size(), runs.size());
  for (size_t i = 0; i < runs.size(); ++i) {
    EXPECT_NEAR(std::min(strokes[i].x0, strokes[i].x1), runs[i].first, 0.0015) << i;
    EXPECT_NEAR(std::max(strokes[i].x0, strokes[i].x1), runs[i].second, 0.0015) << i;
    EXPECT_NEAR(strokes[i].y0, 0, 1e-9);
  }

  // The zag line runs back with its elements in order from the right, element k holding
  // column N - 1 - k (element 2: column 27, 2.7 to 2.8 in); a lead of 500 counts (0.025 in)
  // switches the laser early in the direction of travel.
  sim.clearBurnRecord();
  line("002000000000000000000000000000");
  cmd("X2Hdoff=500;Size=3;XQ #ZAG3,1");
  waitWhileBusy();
  EXPECT_EQ(sim.position(0), 0);
  EXPECT_EQ(sim.position(1), 266);
  strokes = sim.burnRecord();
  ASSERT_EQ(strokes.size(), 1u);
  EXPECT_NEAR(std::max(strokes[0].x0, strokes[0].x1), 2.8 + 0.025, 0.0015);
  EXPECT_NEAR(std::min(strokes[0].x0, strokes[0].x1), 2.7 + 0.025, 0.0015);
  EXPECT_NEAR(strokes[0].y0, 133.0 / 20000, 1e-9);
}

TEST_F(Vesta5Test, TwoInchRoutinesAndBlankLines) {
  line("0000000000");
  cmd("Xmove=40000;YDelta=200;XQ #ZIG2,1");
  waitWhileBusy();
  EXPECT_EQ(sim.position(0), 40000);
  EXPECT_EQ(sim.position(1), 200);
  EXPECT_TRUE(sim.burnRecord().empty());
  line("0000000002");
  cmd("XQ #ZAG2,1");
  waitWhileBusy();
  EXPECT_EQ(sim.position(0), 0);
  auto strokes = sim.burnRecord();
  ASSERT_EQ(strokes.size(), 1u);
  // Zag element 9 of ten 0.2 in elements holds column 0: 0 to 0.2 in, where a zig line
  // burns column 0.
  EXPECT_NEAR(std::min(strokes[0].x0, strokes[0].x1), 0.0, 0.0015);
  EXPECT_NEAR(std::max(strokes[0].x0, strokes[0].x1), 0.2, 0.0015);
}

TEST_F(Vesta5Test, StopDuringASweepEndsTheLineWithTheLaserOff) {
  line("222222222222222222222222222222");
  cmd("Xmove=60000;YDelta=133;X1Hdoff=0;Size=3;XQ #ZIG3,1");
  advance(1.0);
  EXPECT_TRUE(sim.output(2));
  cmd("ST;CAS;CST");
  waitWhileBusy();
  EXPECT_FALSE(sim.output(2));
  EXPECT_FALSE(sim.generalStatus() & 0x80);
  EXPECT_LT(sim.position(0), 60000);
  EXPECT_EQ(sim.position(1), 0) << "no Y step after a stop";
  // Jogging X afterwards burns nothing, and the next line is read afresh.
  sim.clearBurnRecord();
  cmd("PR 30000;BGX");
  waitWhileBusy();
  EXPECT_TRUE(sim.burnRecord().empty());
  line("20");
  cmd("Xmove=40000;XQ #ZIG2,1");
  waitWhileBusy();
  auto strokes = sim.burnRecord();
  ASSERT_EQ(strokes.size(), 1u);
  EXPECT_NEAR(std::fabs(strokes[0].x1 - strokes[0].x0), 1.0, 0.0015) << "two elements of 1 in";
}

TEST_F(Vesta5Test, LenBurnsAlongTheVectorSequence) {
  cmd("CAS;VM XY;VS 20000;VA 256000;VD 256000");
  cmd("VP 20000,0;CR 10000,270,90;VP 30000,30000;VE");
  cmd("XQ #LEN,1;BGS");
  EXPECT_EQ(sim.lastErrorCode(), 0);
  waitWhileBusy();
  EXPECT_FALSE(sim.output(2));
  auto strokes = sim.burnRecord();
  ASSERT_FALSE(strokes.empty());
  // Every burned point lies on the path: y = 0 up to x = 1 in, the quarter circle about
  // (1, 0.5) in, then x = 1.5 in.
  double length = 0;
  for (const BurnStroke& s : strokes) {
    for (auto [x, y] : {std::pair{s.x0, s.y0}, std::pair{s.x1, s.y1}}) {
      double d;
      if (x <= 1.0 + 1e-6 && std::fabs(y) < 1e-6) d = 0;
      else if (std::fabs(x - 1.5) < 1e-6 && y >= 0.5 - 1e-6) d = 0;
      else d = std::fabs(std::hypot(x - 1.0, y - 0.5) - 0.5);
      EXPECT_LT(d, 1e-4) << x << "," << y;
    }
    length += std::hypot(s.x1 - s.x0, s.y1 - s.y0);
  }
  EXPECT_NEAR(length, 1.0 + 0.25 * M_PI + 1.0, 0.01);
  EXPECT_NEAR(strokes.front().x0, 0, 1e-4);  // #LEN switches on in the sample after BGS
  EXPECT_NEAR(strokes.back().x1, 1.5, 1e-9);
  EXPECT_NEAR(strokes.back().y1, 1.5, 1e-9);
}

TEST_F(Vesta5Test, BurnPictureShowsTheBurnedPath) {
  cmd("SB 2;CAS;VM XY;VS 40000;VP 40000,0;VE;BGS");
  waitWhileBusy();
  cmd("CB 2");
  const std::string path = std::string(VORN_BINARY_DIR) + "/burn_test.png";
  ASSERT_TRUE(sim.renderBurn(path, 50, 0.04));
  QImage image(QString::fromStdString(path));
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.width(), 1600);
  EXPECT_EQ(image.height(), 1600);
  // Power-up is 1 in from each reverse end: the line runs from (1, 1) to (3, 1) in of travel,
  // the origin at the bottom left.
  auto dark = [&](double x, double y) {
    int px = static_cast<int>(x * 50), py = 1600 - static_cast<int>(y * 50);
    for (int dy = -1; dy <= 1; ++dy)
      if (qGray(image.pixel(px, py + dy)) < 128) return true;
    return false;
  };
  EXPECT_TRUE(dark(1.5, 1.0));
  EXPECT_TRUE(dark(2.9, 1.0));
  EXPECT_FALSE(dark(3.5, 1.0));
  EXPECT_FALSE(dark(2.0, 2.0));
  EXPECT_FALSE(dark(2.0, 31.0 - 1.0));
  std::filesystem::remove(path);
  EXPECT_FALSE(sim.renderBurn("/nonexistent-dir/x.png"));
}

}  // namespace
}  // namespace vorn::sim::test
