// The burn record kept three ways: whole (the default), drawn into the picture as it comes, or
// not at all. A picture drawn as the strokes come must be the picture drawn from the whole
// record, pixel for pixel.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <string>

#include "SimTestSupport.h"

namespace vorn::sim::test {
namespace {

// Burns a line, many small circles (thousands of strokes) and a dot.
void burnShapes(SimController& sim, VirtualClock& clock) {
  auto wait = [&] {
    for (int i = 0; i < 20000 && (sim.sequenceActive(0) || (sim.axisStatus(0) & (1 << 15))); ++i) {
      clock.advance(std::chrono::milliseconds(10));
      sim.catchUp();
    }
  };
  sim.command("CAS;VM XY;VS 20000;VA 256000;VD 256000");
  sim.command("SB 2;VP 30000,10000");
  // Forty small circles, each a few hundred strokes.
  for (int i = 0; i < 40; ++i) sim.command(i % 2 ? "CR 2000,0,360" : "CR 2500,180,-360");
  sim.command("VP 40000,10000;VE;BGS");
  wait();
  sim.command("CB 2;PR 7000,3000;BGXY");
  wait();
  sim.command("SB 2;CB 2");
}

QImage picture(SimController& sim, const std::string& name) {
  const std::string path = std::string(VORN_BINARY_DIR) + "/" + name;
  EXPECT_TRUE(sim.renderBurn(path, 50, 0.04));
  QImage image(QString::fromStdString(path));
  std::filesystem::remove(path);
  return image;
}

TEST(BurnRecord, PictureDrawnAsTheStrokesComeIsThePictureOfTheWholeRecord) {
  VirtualClock wholeClock, drawnClock;
  SimController whole(wholeClock), drawn(drawnClock);
  drawn.drawBurnAsItComes(50, 0.04);
  burnShapes(whole, wholeClock);
  burnShapes(drawn, drawnClock);
  const size_t strokes = whole.burnRecord().size();
  ASSERT_GT(strokes, 8192u) << "enough strokes to be drawn in several batches";
  EXPECT_LT(drawn.burnRecord().size(), 4096u) << "only the strokes not yet drawn are kept";
  const QImage expected = picture(whole, "burn_whole.png");
  const QImage got = picture(drawn, "burn_drawn.png");
  ASSERT_FALSE(expected.isNull());
  EXPECT_TRUE(got == expected);
  // Something was burned at all, and clearing takes the drawn picture along.
  const QImage blank = [&] {
    SimController none(drawnClock);
    return picture(none, "burn_none.png");
  }();
  EXPECT_FALSE(expected == blank);
  drawn.clearBurnRecord();
  EXPECT_TRUE(picture(drawn, "burn_cleared.png") == blank);
}

TEST(BurnRecord, NothingIsKeptWhenNoPictureIsWanted) {
  VirtualClock clock;
  SimController sim(clock);
  sim.stopBurnRecord();
  burnShapes(sim, clock);
  EXPECT_TRUE(sim.burnRecord().empty());
}

}  // namespace
}  // namespace vorn::sim::test
