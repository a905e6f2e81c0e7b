// An engraving run against the simulated controller running the machine's controller program:
// what the laser burned, row by row in both directions, and the busy retry of a line download.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string_view>

#include "RasterFixtures.h"
#include "controller/DmcLibrary.h"
#include "raster/RasterEngraver.h"
#include "sim/SimController.h"

namespace vorn {
namespace {

constexpr float kCountsPerInch = 20000;  // the simulated machine's default, X and Y

// The panel's side of the engraving over the simulated controller. The XY home move stands in
// for the jog page's (an absolute move to 0, 0).
class SimHost : public RasterHost {
 public:
  SimHost(sim::SimController& sim, VirtualClock& clock) : sim_(sim), clock_(clock) {}
  void sendCommand(const std::string& text) override { sim_.command(text); }
  LineDownloadResult downloadArray(const char* name, uint16_t first, uint16_t last,
                                   const char* data, uint32_t bytes) override {
    uint32_t written = 0;
    const int32_t status =
        sim_.arrayDownload(name, first, last, std::string_view(data, bytes), &written);
    return test::lineDownloadOf(status, written);
  }
  void logLine(const std::string& text) override { log.push_back(text); }
  Clock& clock() override { return clock_; }
  float countsPerInchX() const override { return kCountsPerInch; }
  float countsPerInchY() const override { return kCountsPerInch; }
  bool rasterActive() const override { return active; }
  void setRasterActive(bool on) override { active = on; }
  std::string startRefusal() const override { return {}; }
  void markRunStart() override {}
  void showLaser(bool) override {}
  void goToXYHome() override { sim_.command("PA 0,0;BGXY"); }

  std::vector<std::string> log;
  bool active = false;

 private:
  sim::SimController& sim_;
  VirtualClock& clock_;
};

class RasterOnSimulator : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sim.downloadProgram(VORN_SOURCE_DIR "/share/vesta5.dmc"), dmc::kOk);
    ASSERT_EQ(sim.command("XQ#AUTO"), ":");
    advance(std::chrono::seconds(1));
    sim.clearTranscript();
  }
  void advance(Clock::Duration d) {
    clock.advance(d);
    sim.catchUp();
  }
  // The panel's 100 ms tick until the run ends, then until the machine rests.
  void runToEnd() {
    for (int tick = 0; host.active && tick < 10000; ++tick) {
      advance(std::chrono::milliseconds(100));
      const bool busy =
          RasterEngraver::busyFrom((sim.axisStatus(0) & 0x8000) != 0,
                                   (sim.axisStatus(1) & 0x8000) != 0, sim.generalStatus());
      engraver.sendNextLine(busy);
    }
    ASSERT_FALSE(host.active);
    for (int i = 0; i < 1000 && ((sim.axisStatus(0) | sim.axisStatus(1)) & 0x8000); ++i)
      advance(std::chrono::milliseconds(10));
  }
  // Elements of `pitch` inches whose centre the laser burned on the line at height y (inches).
  std::set<int> burnedElements(double y, double pitch, int elements) {
    std::set<int> burned;
    for (const sim::BurnStroke& s : sim.burnRecord()) {
      if (std::abs(s.y0 - y) > 1e-6 || std::abs(s.y1 - y) > 1e-6) continue;
      for (int e = 0; e < elements; ++e) {
        const double centre = (e + 0.5) * pitch;
        if (centre >= std::min(s.x0, s.x1) && centre <= std::max(s.x0, s.x1)) burned.insert(e);
      }
    }
    return burned;
  }

  VirtualClock clock;
  sim::SimController sim{clock};
  SimHost host{sim, clock};
  Picture picture;
  RasterPageModel model;
  RasterEngraver engraver{host, picture, model};
};

TEST_F(RasterOnSimulator, BurnFollowsThePictureRowByRowInBothDirections) {
  // 100 columns, 4 rows; N = 100 elements of 0.02 in over 2 in, rows 0.02 in apart.
  std::vector<std::vector<int>> rows(4, std::vector<int>(100, 255));
  for (int c = 10; c < 20; ++c) rows[0][static_cast<size_t>(c)] = 0;    // zig
  for (int c = 30; c < 40; ++c) rows[1][static_cast<size_t>(c)] = 100;  // zag
  rows[1][60] = 150;                                                    // at the threshold
  rows[1][61] = 151;                                                    // just above it
  // Row 2 blank: a Y step only, row 3 is again a zig line.
  for (int c = 50; c < 60; ++c) rows[3][static_cast<size_t>(c)] = 0;
  picture = test::pictureOf(test::grayImage(rows));
  model.setSweep(2);
  model.setResolution(50);
  model.setThreshold(150);

  sim.injectArrayBusyOnce();
  engraver.runChanged(true);
  runToEnd();

  ASSERT_EQ(host.log.size(), 4u);  // rows 0 to 3: one line per row
  EXPECT_EQ(host.log[0], "raster line: 0 zig: 0, status: -1, status2: 0, written: 200");
  EXPECT_EQ(host.log[2], "raster line: 2 zig: 1, status: 40000, status2: 0, written: 200");
  EXPECT_EQ(sim.transcript()[0], "QD Rasterx[],0,200");
  EXPECT_EQ(sim.transcript()[2], "CB2");
  EXPECT_EQ(sim.transcript()[3], "QD Rasterx[],0,200");  // the retry

  const double pitch = 2.0 / 100;                  // inches per element
  const double rowPitch = 400.0 / kCountsPerInch;  // YDelta = 20000 / 50 counts
  auto range = [](int from, int to) {
    std::set<int> s;
    for (int e = from; e <= to; ++e) s.insert(e);
    return s;
  };
  // A zig line burns column c over element c; a zag line holds it in element N - 1 - k and
  // the controller program sweeps it back from the line's end: the same element both ways.
  std::set<int> zag = range(30, 39);
  zag.insert(60);
  EXPECT_EQ(burnedElements(0 * rowPitch, pitch, 100), range(10, 19));
  EXPECT_EQ(burnedElements(1 * rowPitch, pitch, 100), zag);
  EXPECT_EQ(burnedElements(2 * rowPitch, pitch, 100), std::set<int>{});
  EXPECT_EQ(burnedElements(3 * rowPitch, pitch, 100), range(50, 59));
  EXPECT_EQ(burnedElements(4 * rowPitch, pitch, 100), std::set<int>{});

  // Back home with the laser off.
  EXPECT_EQ(sim.position(0), 0);
  EXPECT_EQ(sim.position(1), 0);
  EXPECT_FALSE(sim.output(2));
}

TEST_F(RasterOnSimulator, DitheredGrayStripesBurnTheirShare) {
  // Five stripes of 20 columns, black to white, 24 rows: every dithering burns a share of each
  // stripe that follows its gray level, measured on what the laser burned.
  const int levels[] = {0, 64, 128, 192, 255};
  const int rowsCount = 24;
  std::vector<std::vector<int>> rows(rowsCount, std::vector<int>(100));
  for (auto& row : rows)
    for (int c = 0; c < 100; ++c) row[static_cast<size_t>(c)] = levels[c / 20];
  picture = test::pictureOf(test::grayImage(rows));
  model.setSweep(2);
  model.setResolution(50);
  const double pitch = 2.0 / 100;
  const double rowPitch = 400.0 / kCountsPerInch;
  for (DitherMode mode : {DitherMode::FloydSteinberg, DitherMode::Jarvis, DitherMode::Bayer}) {
    SCOPED_TRACE(DitherModeName(mode));
    sim.clearBurnRecord();
    model.dither = mode;
    engraver.runChanged(true);
    runToEnd();
    int burned[5] = {};
    for (int r = 0; r < rowsCount; ++r) {
      for (int e : burnedElements(r * rowPitch, pitch, 100)) ++burned[e / 20];
    }
    for (int s = 0; s < 5; ++s) {
      const double share = burned[s] / (20.0 * rowsCount);
      EXPECT_NEAR(share, 1 - levels[s] / 255.0, 0.06) << "stripe of gray " << levels[s];
    }
    EXPECT_FALSE(sim.output(2));
  }
}

}  // namespace
}  // namespace vorn
