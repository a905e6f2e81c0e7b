// A picture engraved headless, as the raster page's RUN button runs it, on the simulated
// controller and its controller program: the burn record must follow the thresholded picture
// row by row in both directions.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "raster/RasterFixtures.h"
#include "sim/SimController.h"
#include "workbench/HeadlessEngrave.h"
#include "support/ScratchDir.h"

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
  // that the blank row 2 keeps row 3 a zig line. Nothing dark in columns 0 and 1: a zag line
  // never carries them.
  const int columns = 60;
  std::vector<std::vector<int>> rows(6, std::vector<int>(columns, 255));
  auto dark = [&rows](int row, int from, int to, int gray) {
    for (int c = from; c <= to; ++c) rows[static_cast<size_t>(row)][static_cast<size_t>(c)] = gray;
  };
  dark(0, 5, 14, 0);
  dark(1, 20, 29, 100);   // zag
  dark(1, 40, 40, 150);   // at the threshold: burns
  dark(1, 41, 41, 151);   // just above it
  dark(3, 2, 4, 0);       // zig again after the blank row
  dark(3, 50, 59, 40);
  dark(4, 30, 33, 10);    // zag
  dark(4, 57, 59, 10);    // zag, up to the picture's right edge
  dark(5, 10, 10, 0);
  const std::string picture = writePicture(rows);

  HeadlessRun run(options_);
  ASSERT_TRUE(run.start()) << run.error();
  ASSERT_TRUE(run.controllerReady());
  sim::SimController* sim = run.simulator();
  ASSERT_NE(sim, nullptr);
  sim->injectArrayBusyOnce();
  run.workbench().view.log().setLogging(true);

  EngraveOptions engrave;
  engrave.picturePath = picture;
  engrave.width = 2;
  engrave.resolution = 50;  // N = 100 elements of 0.02 in
  engrave.threshold = 150;
  std::vector<EngraveProgress> progress;
  EngraveResult result =
      engraveHeadless(run, engrave, [&progress](const EngraveProgress& p) { progress.push_back(p); });
  ASSERT_TRUE(result.pictureLoaded);
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.rows, 7);  // rows 0 to 6; row 6 lies above the picture
  EXPECT_EQ(result.linesSent, 7);
  EXPECT_EQ(result.rejectedCommands, 0);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front().rows, 7);

  const float cpiX = run.workbench().doc.settings().countsPerInchX;
  const float cpiY = run.workbench().doc.settings().countsPerInchY;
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
  std::ifstream log(run.workbench().view.log().fileName());
  std::stringstream text;
  text << log.rdbuf();
  EXPECT_NE(text.str().find("raster line: 0 zig: 0, status: -1, status2: 0, written: 200"),
            std::string::npos)
      << text.str();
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
  EXPECT_FALSE(run.workbench().rasterModel.run);
  EXPECT_EQ(run.simulator()->transcript().size(), before);
}

}  // namespace
}  // namespace vorn
