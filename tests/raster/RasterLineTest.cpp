// The text of one raster line: zig and zag element rules, threshold, column test.
#include <gtest/gtest.h>

#include "RasterFixtures.h"
#include "raster/RasterLine.h"

namespace vorn {
namespace {

// "2022" -> "2,0,2,2,"
std::string elements(const std::string& digits) {
  std::string text;
  for (char d : digits) {
    text += d;
    text += ',';
  }
  return text;
}

std::string lineOf(const Picture& picture, int row, bool zig, const RasterLine::Params& params) {
  RasterLine line;
  const bool anyOn = line.build(picture, row, zig, params);
  EXPECT_EQ(line.length(), 2 * static_cast<size_t>(params.lineLength));
  EXPECT_EQ(anyOn, std::string(line.text()).find('2') != std::string::npos);
  return std::string(line.text(), line.length());
}

TEST(RasterLineText, ZigAndZagRows) {
  // Bottom row (row 0) and top row (row 1), six columns.
  const Picture picture = test::pictureOf(test::grayImage({
      {0, 200, 100, 150, 151, 30},
      {255, 0, 255, 255, 0, 0},
  }));
  struct Case {
    const char* what;
    int row;
    bool zig;
    int n, w;
    const char* digits;
  } cases[] = {
      {"zig, whole row", 0, true, 6, 6, "202202"},
      // Element k holds column N - 1 - k: the zig line mirrored.
      {"zag, whole row", 0, false, 6, 6, "202202"},
      {"zig, line longer than the picture", 0, true, 8, 6, "20220200"},
      {"zag, line longer than the picture", 0, false, 8, 6, "00202202"},
      // W < picture width: neither line reads column W or beyond (here column 4, gray 0).
      {"zig, picture wider than the line", 0, true, 4, 4, "2022"},
      {"zag, picture wider than the line", 0, false, 4, 4, "2202"},
      {"zag stops at column W - 1", 1, false, 4, 4, "0020"},
      {"zag reads every column", 1, false, 6, 6, "220020"},
      {"zig, top row", 1, true, 6, 6, "020022"},
      {"row above the picture", 2, true, 6, 6, "000000"},
      {"row above the picture, zag", 2, false, 6, 6, "000000"},
      {"row below the picture", -1, true, 6, 6, "000000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lineOf(picture, c.row, c.zig, {c.n, c.w, 150, false}), elements(c.digits)) << c.what;
  }
}

TEST(RasterLineText, GrayAtTheThresholdBurns) {
  const Picture picture = test::pictureOf(test::grayImage({{150}}));
  struct Case {
    double threshold;
    const char* digits;
  } cases[] = {{150, "2"}, {150.5, "2"}, {149.99, "0"}, {0, "0"}};
  for (const Case& c : cases) {
    EXPECT_EQ(lineOf(picture, 0, true, {1, 1, c.threshold, false}), elements(c.digits))
        << c.threshold;
  }
  // Gray 0 still burns at threshold 0.
  const Picture black = test::pictureOf(test::grayImage({{0}}));
  EXPECT_EQ(lineOf(black, 0, true, {1, 1, 0, false}), elements("2"));
}

TEST(RasterLineText, ColumnTestMarksEveryTenthColumn) {
  // A white picture: only the column test can switch elements on.
  const Picture picture = test::pictureOf(test::flatImage(30, 1, 255));
  std::string zig(25, '0'), zag(25, '0');
  zig[0] = zig[10] = zig[20] = '2';  // k < W = 22, k multiple of 10
  zag[24] = zag[14] = zag[4] = '2';  // the same columns 0, 10 and 20, mirrored
  EXPECT_EQ(lineOf(picture, 0, true, {25, 22, 150, true}), elements(zig));
  EXPECT_EQ(lineOf(picture, 0, false, {25, 22, 150, true}), elements(zag));
  // Outside the picture's rows the test pattern still runs: it never reads the picture.
  EXPECT_EQ(lineOf(picture, 5, true, {25, 22, 150, true}), elements(zig));
}

TEST(RasterLineText, NarrowPicture) {
  // 80 columns, N = 150: W = 80.
  const Picture picture = test::pictureOf(test::flatImage(80, 1, 0));
  std::string zig = std::string(80, '2') + std::string(70, '0');
  // Elements 0-69 lie over columns 149..80, past the window; 70-149 read columns 79..0.
  std::string zag = std::string(70, '0') + std::string(80, '2');
  EXPECT_EQ(lineOf(picture, 0, true, {150, 80, 150, false}), elements(zig));
  EXPECT_EQ(lineOf(picture, 0, false, {150, 80, 150, false}), elements(zag));
}

TEST(RasterLineText, LongestLineFitsTheBuffer) {
  const Picture picture = test::pictureOf(test::flatImage(1200, 1, 0));
  RasterLine line;
  line.build(picture, 0, true, {1000, 1000, 150, false});
  EXPECT_EQ(line.length(), 2000u);
  EXPECT_EQ(line.text()[1999], ',');
  EXPECT_EQ(line.text()[2000], '\0');
  // A line length past the buffer is cut instead of overrunning it.
  line.build(picture, 0, false, {5000, 1200, 150, false});
  EXPECT_EQ(line.length(), 2000u);
}

TEST(RasterLineText, EachDitherModeOnAFlatGray) {
  // Three columns of gray 100 in two rows. Worked by hand: the diffusion runs from the top row
  // down, left to right, a level below 128 burns and hands its error on; Bayer burns where
  // 100 < (index + 0.5) * 4, i.e. index 25 and up (rows 0 32 8 ... and 48 16 56 ...).
  const Picture picture = test::pictureOf(test::flatImage(3, 2, 100));
  struct Case {
    DitherMode mode;
    const char* bottom;  // row 0
    const char* top;     // row 1
  } cases[] = {
      {DitherMode::Threshold, "2220", "2220"},       // 100 <= 150 everywhere
      {DitherMode::FloydSteinberg, "2020", "2020"},  // 100, 143.75, 51.3 / 110.4, 129.4, 54.1
      {DitherMode::Jarvis, "0200", "2220"},          // 100, 114.6, 127.1 / 134.5, 122.8, 142.1
      {DitherMode::Bayer, "0200", "2020"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(DitherModeName(c.mode));
    const BurnMask mask = DitherPicture(picture, c.mode, 150);
    const RasterLine::Params params{4, 3, 150, false, &mask};
    EXPECT_EQ(lineOf(picture, 0, true, params), elements(c.bottom));
    EXPECT_EQ(lineOf(picture, 1, true, params), elements(c.top));
  }
  EXPECT_EQ(DitherModeNamed("jarvis"), DitherMode::Jarvis);
  EXPECT_EQ(DitherModeNamed("floyd-steinberg"), DitherMode::FloydSteinberg);
  EXPECT_FALSE(DitherModeNamed("atkinson"));
}

}  // namespace
}  // namespace vorn
