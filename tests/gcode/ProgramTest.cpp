// The program list (numbering, pieces, the end line) and the preview (box, centre, stores).
#include <gtest/gtest.h>

#include <random>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gcode/GcodePreview.h"
#include "gcode/GcodeProgram.h"

namespace vorn::gcode {
namespace {

// Copies every list line in order by index. The loop stops at size(), because line() past the end
// returns nullptr.
std::vector<std::string> listOf(const GcodeProgram& program) {
  std::vector<std::string> out;
  for (size_t i = 0; i < program.size(); ++i) out.emplace_back(program.line(i));
  return out;
}

// Text given to loadText, the list it should produce, and the count lineCount() should report.
struct ListCase {
  const char* name;
  std::string text;
  std::vector<std::string> lines;
  int lineCount;
};

// In every case the end line "M0" is numbered one past lineCount(). Ten lines count 11 and end at
// "12: M0", and an empty file counts 1 and ends at "2: M0". Numbers are right-aligned in four
// places and followed by ": ".
std::vector<ListCase> listCases() {
  std::string ten;
  for (int i = 0; i < 10; ++i) ten += "G01 X" + std::to_string(i) + "\n";
  std::vector<std::string> tenLines;
  for (int i = 0; i < 10; ++i) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%4d: G01 X%d", i + 1, i);
    tenLines.push_back(buf);
  }
  tenLines.push_back("  12: M0");
  // 255 plus 45 characters make a 300-character line, which must stay one list line. The
  // 200-character line must also stay whole.
  const std::string a255(255, 'A'), b45(45, 'B'), c200(200, 'C');
  return {
      {"ten short lines", ten, tenLines, 11},
      {"empty file", "", {"   2: M0"}, 1},
      {"a line of 300 characters is one list line",
       a255 + b45 + "\n",
       {"   1: " + a255 + b45, "   3: M0"},
       2},
      {"last line without a line feed",
       "G00\nG01 X1",
       {"   1: G00", "   2: G01 X1", "   4: M0"},
       3},
      {"carriage returns before line feeds end the same lines",
       "G00\r\nX1\r\n",
       {"   1: G00", "   2: X1", "   4: M0"},
       3},
      {"a lone carriage return ends a line", "A\rB\n", {"   1: A", "   2: B", "   4: M0"}, 3},
      {"a line feed after 255 characters ends that line only",
       a255 + "\nX",
       {"   1: " + a255, "   2: X", "   4: M0"},
       3},
      {"a long line is held whole", c200 + "\n", {"   1: " + c200, "   3: M0"}, 2},
      {"a zero byte is listed as its sign",
       std::string("G01\0X9\n", 7) + "Y1\n",
       {"   1: G01\xE2\x90\x80X9", "   2: Y1", "   4: M0"},
       3},
  };
}

class ListTable : public ::testing::TestWithParam<ListCase> {};

// Besides the list and the count, line(size()) must give nullptr, the end sign listOf relies on.
TEST_P(ListTable, Lines) {
  const ListCase& c = GetParam();
  GcodeProgram program;
  program.loadText(c.text);
  EXPECT_EQ(listOf(program), c.lines);
  EXPECT_EQ(program.lineCount(), c.lineCount);
  EXPECT_EQ(program.line(program.size()), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Program, ListTable, ::testing::ValuesIn(listCases()),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           for (char& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

// 5000 lines ending in carriage return and line feed, then 600 characters with no line feed. The
// count is 5000 lines, plus that unterminated line, plus the end line. The file is written in
// binary mode so the carriage returns reach the file as they are.
TEST(Program, FileLoadMatchesTextLoad) {
  const auto path = std::filesystem::temp_directory_path() / "vorn_program_test.gcode";
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "G01 X" + std::to_string(i) + " Y1\r\n";
  text += std::string(600, 'Q');
  { std::ofstream(path, std::ios::binary) << text; }
  GcodeProgram fromFile, fromText;
  ASSERT_TRUE(fromFile.loadFile(path.string()));
  fromText.loadText(text);
  EXPECT_EQ(listOf(fromFile), listOf(fromText));
  EXPECT_EQ(fromFile.lineCount(), 5000 + 1 + 1);
  std::filesystem::remove(path);
}

// A failed loadFile does not keep the earlier "G00" list: the program ends up empty with a count
// of 0.
TEST(Program, UnreadableFileLeavesAnEmptyList) {
  GcodeProgram program;
  program.loadText("G00\n");
  EXPECT_FALSE(program.loadFile("/nonexistent/dir/program.gcode"));
  EXPECT_TRUE(program.empty());
  EXPECT_EQ(program.lineCount(), 0);
}

TEST(Program, EveryLoadAndClearIsANewRevision) {
  // A list view over the program re-reads it by the revision: a re-read of a file with the
  // same number of lines must still count as a change.
  GcodeProgram program;
  // Revisions are compared only for inequality; a failed load must still change the revision.
  const uint64_t start = program.revision();
  program.loadText("G00 X1\n");
  const uint64_t first = program.revision();
  EXPECT_NE(first, start);
  program.loadText("G00 X2\n");
  EXPECT_NE(program.revision(), first);
  const uint64_t second = program.revision();
  EXPECT_FALSE(program.loadFile("/nonexistent/dir/program.gcode"));
  EXPECT_NE(program.revision(), second);
}

// ---- preview ----

struct PreviewFixture : ::testing::Test {
  // interpreter is built from host, so host must stay declared before it; members are constructed
  // in declaration order.
  StandaloneInterpreterHost host;
  GcodeInterpreter interpreter{host};
  GcodeModal modal;
  PreviewStores stores;
  GcodeProgram program;

  // Each call reloads the shared program and runs the preview with the same interpreter, modal
  // record and stores. The fixture's modal record is not reset between calls.
  PreviewResult preview(const std::string& text) {
    program.loadText(text);
    return previewProgram(program, interpreter, modal, stores);
  }
};

// The box always holds the origin, so the minimums stay 0 although the smallest X is 1. listLines
// counts the two program lines plus the end line.
TEST_F(PreviewFixture, PositiveProgramKeepsTheOriginInTheBox) {
  PreviewResult r = preview("G00 X1 Y2\nG01 X3 Y4\n");
  EXPECT_EQ(r.xMinimum, 0);
  EXPECT_EQ(r.yMinimum, 0);
  EXPECT_EQ(r.xMaximum, 3);
  EXPECT_EQ(r.yMaximum, 4);
  EXPECT_EQ(r.listLines, 3u);
}

// The box runs from 0 to 2 on both axes, so its centre offset is (1, 1).
TEST_F(PreviewFixture, CentreOfTheBox) {
  PreviewResult r = preview("G00 X2 Y0\nG01 X2 Y2\n");
  EXPECT_EQ(r.offsetX, 1);
  EXPECT_EQ(r.offsetY, 1);
}

// The first Z word gives zMin 1, and the later Z2 still raises zMax to 2.
TEST_F(PreviewFixture, FirstZWordSetsTheZRange) {
  PreviewResult r = preview("G01 Z1\nZ2\n");
  EXPECT_EQ(r.zMin, 1);
  EXPECT_EQ(r.zMax, 2);
}

// Each rapid move stores its start at an even index and its end at the next index. The second move
// runs from (1, 2, 3) to (4, 2, 3), at indices 2 and 3; Y stays 2 because coordinates are modal.
// The stores keep their fixed sizes whatever the program holds.
TEST_F(PreviewFixture, RapidStoresStartAndEndPairs) {
  PreviewResult r = preview("G00 X1 Y2 Z3\nG00 X4\n");
  // The end line "M0" is still in rapid mode and stores a pair of its own.
  EXPECT_EQ(r.rapidMovesStored, 3u);
  EXPECT_EQ(stores.rapidX[0], 0);
  EXPECT_EQ(stores.rapidX[1], 1);
  EXPECT_EQ(stores.rapidZ[1], 3);
  EXPECT_EQ(stores.rapidX[2], 1);
  EXPECT_EQ(stores.rapidX[3], 4);
  EXPECT_EQ(stores.rapidY[3], 2);
  EXPECT_EQ(stores.rapidX.size(), PreviewStores::kRapidSize);
  EXPECT_EQ(stores.feedX.size(), PreviewStores::kFeedSize);
}

// The G00 lines add no feed points, so all 100 come from the quarter arc. They start at 0 degrees
// and step 0.9 degrees, so the last is at 89.1 and the end point at 90 is not among them.
TEST_F(PreviewFixture, AnArcAddsExactlyOneHundredPointsOnItsCircle) {
  PreviewResult r = preview("G00 X1 Y0\nG03 X0 Y1 I-1 J0\nG00\n");
  ASSERT_EQ(r.feedPointsStored, 100u);
  for (size_t k = 0; k < 100; ++k) {
    EXPECT_NEAR(std::hypot(stores.feedX[k], stores.feedY[k]), 1.0, 1e-6);
  }
  EXPECT_NEAR(stores.feedX[0], 1.0, 1e-6);
  EXPECT_NEAR(std::atan2(stores.feedY[99], stores.feedX[99]) * 180 / M_PI, 89.1, 1e-3);
  EXPECT_EQ(stores.feedX[100], 0);  // the tail stays zero
}

// The 25.4 mm radius comes back as 25.4 within 0.01 in display units, not in counts or inches.
TEST_F(PreviewFixture, MetricArcRadiusIsInDisplayUnits) {
  host.panelUnits = Units::Millimetres;
  host.inputs.countsPerInchX = 20000;
  PreviewResult r = preview("G00 X25.4 Y0\nG03 X0 Y25.4 I-25.4 J0\nG00\n");
  ASSERT_EQ(r.feedPointsStored, 100u);
  EXPECT_NEAR(std::hypot(stores.feedX[50], stores.feedY[50]), 25.4, 0.01);
}

// 20000 G00 lines plus the rapid end line make 20001 moves. Only the first 17500 are stored, so
// the end of the last stored pair, index 34999, is X17500.
TEST_F(PreviewFixture, RapidMovesPastTheStoreAreDroppedAndCounted) {
  std::string text;
  for (int i = 1; i <= 20000; ++i) text += "G00 X" + std::to_string(i) + "\n";
  PreviewResult r = preview(text);
  EXPECT_EQ(r.rapidMovesStored, 17500u);
  EXPECT_EQ(r.rapidMovesDropped, 20001u - 17500u);  // the end line is a rapid too
  EXPECT_EQ(stores.rapidX[34999], 17500);           // the first ones are kept
  EXPECT_EQ(r.xMaximum, 20000);                     // the box still sees every move
}

// The expectation counts 349997 feed points against 349995 X lines, and only the first kFeedCap of
// them are stored. The slot just past the cap stays 0.
TEST_F(PreviewFixture, FeedPointsPastTheCapAreDropped) {
  std::string text = "G01\n";
  for (int i = 1; i <= 349995; ++i) text += "X" + std::to_string(i) + "\n";
  PreviewResult r = preview(text);
  EXPECT_EQ(r.feedPointsStored, PreviewStores::kFeedCap);
  EXPECT_EQ(r.feedPointsDropped, 349997u - PreviewStores::kFeedCap);
  EXPECT_EQ(stores.feedX[PreviewStores::kFeedCap - 1], 349989);
  EXPECT_EQ(stores.feedX[PreviewStores::kFeedCap], 0);
}

TEST_F(PreviewFixture, EveryPreviewStartsAfreshSoTheSameFileCountsTheSame) {
  // A generated program ends in rapid mode; the next file's leading lines must not count as
  // rapid moves because of it, nor a bare coordinate line as a cut because of a feed before.
  const std::string program = "M06\n(part)\nG00 X1 Y1\nG01 X2\nG00 X0 Y0\n";
  const PreviewResult first = preview(program);
  preview("G01\n");
  const PreviewResult again = preview(program);
  preview("G00 X5\n");
  const PreviewResult third = preview(program);
  // The later runs must match the first, whether the previous program left feed or rapid mode
  // behind.
  for (const PreviewResult& r : {again, third}) {
    EXPECT_EQ(r.rapidMoves, first.rapidMoves);
    EXPECT_EQ(r.rapidMovesStored, first.rapidMovesStored);
    EXPECT_EQ(r.feedPointsStored, first.feedPointsStored);
    EXPECT_EQ(r.cuts, first.cuts);
  }
  EXPECT_EQ(first.rapidMoves, 2u);
  EXPECT_EQ(first.cuts, 1u);
  EXPECT_EQ(preview("X1\n").feedPointsStored, 0u);  // no motion mode yet: a bare word moves nothing
}

TEST_F(PreviewFixture, CutsAreSeparatePathsThatStartWhereTheCutStarts) {
  // Two cuts with a rapid between them, and a rapid-mode line that goes nowhere.
  preview("G00 X1 Y1\nG01 X2 Y1\nG01 X2 Y2\nM05\nG00 X5 Y5\nM03\nG01 X6 Y5\n");
  // Lines that do not move, M05 in feed mode and M03 in rapid mode, add no point and open no path.
  // The second rapid starts at (2, 2), where the first cut ended.
  const PreviewPaths& paths = stores.paths;
  ASSERT_EQ(paths.cuts.size(), 2u);
  EXPECT_EQ(paths.cuts[0].x, (std::vector<double>{1, 2, 2}));
  EXPECT_EQ(paths.cuts[0].y, (std::vector<double>{1, 1, 2}));
  EXPECT_EQ(paths.cuts[1].x, (std::vector<double>{5, 6}));
  EXPECT_EQ(paths.cuts[1].y, (std::vector<double>{5, 5}));
  ASSERT_EQ(paths.rapids.size(), 2u);
  EXPECT_EQ(paths.rapids[0].x, (std::vector<double>{0, 1}));
  EXPECT_EQ(paths.rapids[1].x, (std::vector<double>{2, 5}));
  EXPECT_EQ(paths.rapids[1].y, (std::vector<double>{2, 5}));
}

TEST_F(PreviewFixture, ArcsAreDrawnAsArcsEndingOnTheirEndPoint) {
  preview("G00 X1 Y0\nG03 X-1 Y0 I-1 J0\n");
  ASSERT_EQ(stores.paths.cuts.size(), 1u);
  const PreviewPath& arc = stores.paths.cuts[0];
  // At least 60 points for the half turn from (1, 0) to (-1, 0). Every point lies on the unit
  // circle within 1e-9 and none falls below the X axis.
  ASSERT_GE(arc.size(), 60u);  // 180° in steps of 3°
  for (size_t k = 0; k < arc.size(); ++k) {
    EXPECT_NEAR(std::hypot(arc.x[k], arc.y[k]), 1.0, 1e-9);
    EXPECT_GE(arc.y[k], -1e-9);  // counter-clockwise from (1, 0): over the top
  }
  EXPECT_EQ(arc.x.front(), 1);
  EXPECT_FLOAT_EQ(arc.x.back(), -1);
}

TEST_F(PreviewFixture, TheBoxHoldsTheWholeSweepOfEveryArc) {
  // Generated arcs: the box must reach exactly as far as the arc's circle does within its
  // sweep, computed here by sampling the sweep densely.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> coord(-5, 5), offset(-3, 3);
  for (int trial = 0; trial < 200; ++trial) {
    // Coordinates and offsets are rounded to three decimals, so the text printed with %.6f carries
    // them exactly as the reference below uses them.
    const double sx = std::round(coord(random) * 1000) / 1000;
    const double sy = std::round(coord(random) * 1000) / 1000;
    const double i = std::round(offset(random) * 1000) / 1000;
    const double j = std::round(offset(random) * 1000) / 1000;
    const double r = std::hypot(i, j);
    // Arcs with a radius under 0.05 are skipped.
    if (r < 0.05) continue;
    // The centre is the start plus (i, j), the same rule the arc rows above use.
    const double cx = sx + i, cy = sy + j;
    const double endAngle = std::uniform_real_distribution<double>(-M_PI, M_PI)(random);
    const bool ccw = trial % 2 == 0;
    const double ex = cx + r * std::cos(endAngle), ey = cy + r * std::sin(endAngle);
    char text[200];
    std::snprintf(text, sizeof text, "G00 X%.6f Y%.6f\nG0%d X%.6f Y%.6f I%.6f J%.6f\n", sx, sy,
                  ccw ? 3 : 2, ex, ey, i, j);
    const PreviewResult result = preview(text);

    double xMin = 0, xMax = 0, yMin = 0, yMax = 0;  // the origin is always in the box
    const double a0 = std::atan2(sy - cy, sx - cx);
    double sweep = std::atan2(ey - cy, ex - cx) - a0;
    // A counter-clockwise sweep is pushed into (0, 2π] and a clockwise one into [-2π, 0). An end
    // at the start angle therefore counts as a full turn: a difference of 0 becomes 2π when
    // counter-clockwise.
    if (ccw && sweep <= 0) sweep += 2 * M_PI;
    if (!ccw && sweep >= 0) sweep -= 2 * M_PI;
    // 100001 samples along the sweep, taking the extremes of the circle within it.
    for (int k = 0; k <= 100000; ++k) {
      const double a = a0 + sweep * k / 100000.0;
      xMin = std::min(xMin, cx + r * std::cos(a));
      xMax = std::max(xMax, cx + r * std::cos(a));
      yMin = std::min(yMin, cy + r * std::sin(a));
      yMax = std::max(yMax, cy + r * std::sin(a));
    }
    SCOPED_TRACE(text);
    EXPECT_NEAR(result.xMinimum, xMin, 1e-4);
    EXPECT_NEAR(result.xMaximum, xMax, 1e-4);
    EXPECT_NEAR(result.yMinimum, yMin, 1e-4);
    EXPECT_NEAR(result.yMaximum, yMax, 1e-4);
    EXPECT_NEAR(result.offsetX, (xMin + xMax) / 2, 1e-4);
    EXPECT_NEAR(result.offsetY, (yMin + yMax) / 2, 1e-4);
  }
}

// The preview reads Z1 but leaves the host's Z range at 7, unlike parseLine, which sets that range
// from the first Z word.
TEST_F(PreviewFixture, PreviewDoesNotTouchThePanelsZRange) {
  host.zMin = host.zMax = 7;
  preview("Z1\n");
  EXPECT_EQ(host.zMin, 7);
}

}  // namespace
}  // namespace vorn::gcode
