// A picture engraved headless, as the raster page's RUN button runs it, on the simulated
// controller and its controller program: the burn record must follow the thresholded picture
// row by row in both directions.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "raster/RasterFixtures.h"
#include "sim/SimController.h"
#include "support/ScratchDir.h"
#include "workbench/HeadlessEngrave.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

class EngraveHeadless : public ::testing::Test {
 protected:
  void SetUp() override {
    options_.paths = scratch_.machinePaths();
    options_.transcript = (dir_ / "transcript.txt").string();
  }

  std::string writePicture(const std::vector<std::vector<int>>& rowsBottomFirst) {
    std::string path = (dir_ / "picture.bmp").string();
    EXPECT_TRUE(test::grayImage(rowsBottomFirst).save(QString::fromStdString(path), "BMP"));
    return path;
  }

  // Elements of `pitch` inches whose centre the laser burned on the line at height y (inches).
  static std::set<int> burnedElements(const std::vector<sim::BurnStroke>& strokes, double y,
                                      double pitch, int elements) {
    std::set<int> burned;
    for (const sim::BurnStroke& s : strokes) {
      if (std::abs(s.y0 - y) > 1e-6 || std::abs(s.y1 - y) > 1e-6) continue;
      for (int e = 0; e < elements; ++e) {
        const double centre = (e + 0.5) * pitch;
        if (centre >= std::min(s.x0, s.x1) && centre <= std::max(s.x0, s.x1)) burned.insert(e);
      }
    }
    return burned;
  }

  // Every member of `a` has a member of `b` at most one away.
  static bool allNear(const std::set<int>& a, const std::set<int>& b) {
    return std::all_of(a.begin(), a.end(), [&b](int v) {
      return b.count(v - 1) || b.count(v) || b.count(v + 1);
    });
  }

  test::ScratchDir scratch_{"vorn-engrave"};
  const std::filesystem::path& dir_ = scratch_.dir();
  HeadlessOptions options_;
};

TEST_F(EngraveHeadless, BurnFollowsTheThresholdedPictureInBothDirections) {
  // 60 columns, 6 rows, bottom first. Even rows are zig lines, odd rows zag lines, except
  // that the blank row 2 keeps row 3 a zig line.
  const int columns = 60;
  std::vector<std::vector<int>> rows(6, std::vector<int>(columns, 255));
  auto dark = [&rows](int row, int from, int to, int gray) {
    for (int c = from; c <= to; ++c) rows[static_cast<size_t>(row)][static_cast<size_t>(c)] = gray;
  };
  dark(0, 5, 14, 0);
  dark(1, 20, 29, 100);   // zag
  dark(1, 40, 40, 150);   // at the threshold: burns
  dark(1, 41, 41, 151);   // just above it
  dark(3, 0, 4, 0);       // zig again after the blank row, from the picture's left edge
  dark(3, 50, 59, 40);
  dark(4, 30, 33, 10);    // zag
  dark(4, 57, 59, 10);    // zag, up to the picture's right edge
  dark(4, 0, 1, 10);      // zag: from the picture's left edge too
  dark(5, 10, 10, 0);
  const std::string picture = writePicture(rows);

  HeadlessRun run(options_);
  ASSERT_TRUE(run.start()) << run.error();
  ASSERT_TRUE(run.controllerReady());
  sim::SimController* sim = run.simulator();
  ASSERT_NE(sim, nullptr);
  sim->injectArrayBusyOnce();
  run.workbench().panel().log().setLogging(true);

  EngraveOptions engrave;
  engrave.picturePath = picture;
  engrave.sweep = 2;
  engrave.resolution = 50;  // N = 100 elements of 0.02 in
  engrave.threshold = 150;
  std::vector<EngraveProgress> progress;
  EngraveResult result =
      engraveHeadless(run, engrave, [&progress](const EngraveProgress& p) { progress.push_back(p); });
  ASSERT_TRUE(result.pictureLoaded);
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.rows, 6);  // one line per picture row
  EXPECT_EQ(result.linesSent, 6);
  EXPECT_EQ(result.rejectedCommands, 0);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front().rows, 6);

  const float cpiX = run.workbench().doc().settings().countsPerInchX;
  const float cpiY = run.workbench().doc().settings().countsPerInchY;
  const double pitch = static_cast<int>(2 * cpiX) / 100.0 / cpiX;
  const double rowPitch = static_cast<int>(cpiY / 50) / static_cast<double>(cpiY);
  const auto strokes = sim->burnRecord();
  for (int r = 0; r <= 6; ++r) {
    std::set<int> expected;
    if (r < 6) {
      for (int c = 0; c < columns; ++c) {
        if (rows[static_cast<size_t>(r)][static_cast<size_t>(c)] <= 150) expected.insert(c);
      }
    }
    std::set<int> burned = burnedElements(strokes, r * rowPitch, pitch, 100);
    EXPECT_TRUE(allNear(expected, burned) && allNear(burned, expected))
        << "row " << r << ": " << ::testing::PrintToString(burned) << " for "
        << ::testing::PrintToString(expected);
    EXPECT_EQ(burned.size(), expected.size()) << "row " << r;
  }

  // Home with the laser off.
  EXPECT_EQ(sim->position(0), 0);
  EXPECT_EQ(sim->position(1), 0);
  EXPECT_FALSE(sim->output(2));

  // The busy download was tried once more with the same line, and the command log says so;
  // the line still ran (row 0 above).
  const auto& sent = sim->transcript();
  auto first = std::find_if(sent.begin(), sent.end(),
                            [](const std::string& s) { return s.rfind("QD Rasterx[]", 0) == 0; });
  ASSERT_LT(first + 4, sent.end());
  EXPECT_EQ(*(first + 2), "CB2");
  EXPECT_EQ(*(first + 3), *first);
  EXPECT_EQ(*(first + 4), *(first + 1));  // the line's values
  std::ifstream log(run.workbench().panel().log().fileName());
  std::stringstream text;
  text << log.rdbuf();
  EXPECT_NE(text.str().find("raster line: 0 zig: 0, status: -1, status2: 0, written: 200"),
            std::string::npos)
      << text.str();
}

// Where each burned row of the record begins and ends (inches), by its height.
std::map<long, std::pair<double, double>> rowExtents(const std::vector<sim::BurnStroke>& strokes) {
  std::map<long, std::pair<double, double>> rows;
  for (const sim::BurnStroke& s : strokes) {
    if (std::abs(s.y0 - s.y1) > 1e-6) continue;  // a Y step never burns on a straight edge
    const long key = std::lround(s.y0 * 1e4);
    auto [it, fresh] = rows.try_emplace(key, std::min(s.x0, s.x1), std::max(s.x0, s.x1));
    if (!fresh) {
      it->second.first = std::min(it->second.first, std::min(s.x0, s.x1));
      it->second.second = std::max(it->second.second, std::max(s.x0, s.x1));
    }
  }
  return rows;
}

TEST_F(EngraveHeadless, ZigAndZagRowsMeetAtAStraightEdgeAtEveryPpi) {
  // Dark on the left 40 of 100 columns, 20 rows; engraved 1 in wide, so the edge lies at 0.4 in
  // at every ppi. Every row, zig or zag, must burn from the line's start to the edge, within
  // one picture element, with the hold-offs at the page's defaults and at 0.
  std::vector<std::vector<int>> rows(20, std::vector<int>(100, 255));
  for (auto& row : rows)
    for (int c = 0; c < 40; ++c) row[static_cast<size_t>(c)] = 0;
  const std::string picture = writePicture(rows);
  struct Holdoffs {
    const char* name;
    std::optional<double> zig, zag;
  } holdoffs[] = {{"page defaults", std::nullopt, std::nullopt}, {"zero", 0.0, 0.0}};
  // The sweep the page takes for 1 in (2 in), and the longest one.
  for (const int sweep : {0, 5})
    for (const int ppi : {50, 100, 150, 200}) {
      for (const Holdoffs& h : holdoffs) {
        SCOPED_TRACE(::testing::Message()
                     << ppi << " ppi, sweep " << sweep << ", hold-offs " << h.name);
        HeadlessRun run(options_);
        ASSERT_TRUE(run.start());
        ASSERT_TRUE(run.controllerReady());
        EngraveOptions engrave;
        engrave.picturePath = picture;
        engrave.size = 1.0;
        engrave.resolution = ppi;
        engrave.zigHoldoff = h.zig;
        engrave.zagHoldoff = h.zag;
        if (sweep) engrave.sweep = sweep;
        const EngraveResult result = engraveHeadless(run, engrave);
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(result.rows, ppi / 5);  // 20 rows of 100 columns, resampled to ppi columns
        EXPECT_EQ(result.linesSent, ppi / 5);
        const double element = 1.0 / ppi;
        const auto extents = rowExtents(run.simulator()->burnRecord());
        ASSERT_EQ(extents.size(), static_cast<size_t>(ppi / 5));
        for (const auto& [y, extent] : extents) {
          EXPECT_NEAR(extent.first, 0.0, element) << "row at " << y / 1e4 << " in";
          EXPECT_NEAR(extent.second, 0.4, element) << "row at " << y / 1e4 << " in";
        }
      }
    }
}

TEST_F(EngraveHeadless, EachHoldoffLeadsItsOwnRowsByItsLength) {
  // A hold-off switches the laser that much earlier in the line's direction of travel, for
  // every sweep: zig rows end sooner (to the left), zag rows start sooner (to the right) and
  // stop that much before the line's end. A zig row still starts where the line does.
  std::vector<std::vector<int>> rows(4, std::vector<int>(100, 255));
  for (auto& row : rows)
    for (int c = 0; c < 40; ++c) row[static_cast<size_t>(c)] = 0;
  const std::string picture = writePicture(rows);
  struct Case {
    int sweep;
    double zig, zag;
  } cases[] = {{2, 0.01, 0}, {2, 0, 0.01}, {3, 0.02, 0.005}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.sweep << " in sweep, x1 " << c.zig << ", x2 " << c.zag);
    HeadlessRun run(options_);
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.controllerReady());
    EngraveOptions engrave;
    engrave.picturePath = picture;
    engrave.size = 1.0;
    engrave.resolution = 100;
    engrave.sweep = c.sweep;
    engrave.zigHoldoff = c.zig;
    engrave.zagHoldoff = c.zag;
    ASSERT_TRUE(engraveHeadless(run, engrave).finished);
    const auto extents = rowExtents(run.simulator()->burnRecord());
    ASSERT_EQ(extents.size(), 4u);
    // Within a servo sample's travel (1 ms at 1 in/s) and the routine's polling.
    const double near = 0.002;
    int row = 0;
    for (const auto& [y, extent] : extents) {
      const bool zig = row % 2 == 0;  // rows 0, 2 zig; 1, 3 zag
      EXPECT_NEAR(extent.first, zig ? 0 : c.zag, near) << "row " << row;
      EXPECT_NEAR(extent.second, zig ? 0.4 - c.zig : 0.4 + c.zag, near) << "row " << row;
      ++row;
    }
  }
}

TEST_F(EngraveHeadless, TheEdgeIsStraightOnTheBurnPicture) {
  std::vector<std::vector<int>> rows(30, std::vector<int>(60, 255));
  for (auto& row : rows)
    for (int c = 0; c < 30; ++c) row[static_cast<size_t>(c)] = 0;
  const std::string picture = writePicture(rows);
  options_.burn = (dir_ / "burn.png").string();
  options_.burnDpi = 100;  // one pixel per picture element
  HeadlessRun run(options_);
  ASSERT_TRUE(run.start());
  ASSERT_TRUE(run.controllerReady());
  EngraveOptions engrave;
  engrave.picturePath = picture;
  engrave.size = 0.6;        // the edge at 0.3 in
  engrave.resolution = 100;  // 60 x 30 pixels as drawn: nothing resampled
  ASSERT_TRUE(engraveHeadless(run, engrave).finished);
  ASSERT_TRUE(run.finishFiles()) << run.error();

  QImage burn(QString::fromStdString(options_.burn));
  ASSERT_FALSE(burn.isNull());
  burn = burn.convertToFormat(QImage::Format_Grayscale8);
  // The rightmost burned pixel of every pixel row the engraving crossed, well inside the
  // picture's frame.
  std::vector<int> rightmost;
  for (int y = 10; y < burn.height() - 10; ++y) {
    const uchar* line = burn.constScanLine(y);
    int last = -1;
    for (int x = 10; x < burn.width() - 10; ++x)
      if (line[x] < 128) last = x;
    if (last >= 0) rightmost.push_back(last);
  }
  // 30 rows 0.01 in apart: a pixel row each.
  ASSERT_GE(rightmost.size(), 30u);
  const auto [lo, hi] = std::minmax_element(rightmost.begin(), rightmost.end());
  EXPECT_LE(*hi - *lo, 1) << "the edge wanders from pixel " << *lo << " to " << *hi;
}

TEST_F(EngraveHeadless, UnreadablePictureRunsNothing) {
  std::ofstream(dir_ / "junk.bmp") << "not a picture";
  HeadlessRun run(options_);
  ASSERT_TRUE(run.start());
  const size_t before = run.simulator()->transcript().size();
  EngraveOptions engrave;
  engrave.picturePath = (dir_ / "junk.bmp").string();
  EngraveResult result = engraveHeadless(run, engrave);
  EXPECT_FALSE(result.pictureLoaded);
  EXPECT_FALSE(run.workbench().rasterModel().run);
  EXPECT_EQ(run.simulator()->transcript().size(), before);
}

}  // namespace
}  // namespace vorn
