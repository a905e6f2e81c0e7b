// vorn engrave as a process: a PNG with a clear background engraved at a width of the
// operator's choosing, resampled, one line per row of the resampled picture.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QImage>

#include "cli/ProcessSupport.h"
#include "support/ScratchDir.h"

namespace vorn::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(EngraveCli, ReadsAPngAndEngravesItAtTheSizeAsked) {
  test::ScratchDir scratch{"vorn-engrave-cli"};
  const fs::path& dir = scratch.dir();
  const std::vector<std::string> env = isolatedEnv(dir);
  // 120 x 40 pixels: a black bar on a clear background.
  QImage image(120, 40, QImage::Format_ARGB32);
  image.fill(qRgba(0, 0, 0, 0));
  for (int y = 10; y < 30; ++y)
    for (int x = 20; x < 100; ++x) image.setPixel(x, y, qRgba(0, 0, 0, 255));
  const std::string png = (dir / "bar.png").string();
  ASSERT_TRUE(image.save(QString::fromStdString(png), "PNG"));

  Process vorn({"engrave", png, "--size", "1.5", "--ppi", "60"}, env, dir, "engrave");
  ASSERT_EQ(vorn.wait(120s), 0) << vorn.err();
  // 1.5 in at 60 ppi: 90 columns, and 30 rows keep the picture's proportions.
  EXPECT_THAT(vorn.out(), ::testing::HasSubstr("picture: 120 x 40 pixels\n"));
  EXPECT_THAT(
      vorn.out(),
      ::testing::HasSubstr("engraved: 90 x 30 pixels at 60 ppi, 1.500 x 0.500 in, sweep 2 in\n"));
  EXPECT_THAT(vorn.out(), ::testing::HasSubstr("lines: 30 of 30\n"));
  EXPECT_THAT(vorn.out(), ::testing::HasSubstr("rejected commands: 0\n"));
}

}  // namespace
}  // namespace vorn::test
