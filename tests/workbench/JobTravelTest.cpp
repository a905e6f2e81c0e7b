// Every motion is checked against the machine's travel before anything is sent: hand jogs by
// their distance from where the readouts stand, go buttons by their target, and Run, Run from
// here, the engraving and Frame by the whole job's box after the path page's offsets, centring
// and scaling. A refusal names the job's box, the travel and what to do; nothing reaches the
// simulated controller.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "raster/RasterFixtures.h"
#include "sim/SimController.h"
#include "support/ScratchDir.h"
#include "workbench/HeadlessEngrave.h"
#include "workbench/HeadlessRun.h"
#include "workbench/JobTravel.h"

namespace vorn {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

class JobTravel : public ::testing::Test {
 protected:
  void SetUp() override { options.paths = scratch.machinePaths(); }

  void start() {
    run = std::make_unique<HeadlessRun>(options);
    ASSERT_TRUE(run->start()) << run->error();
    ASSERT_TRUE(run->controllerReady());
  }
  Workbench& bench() { return run->workbench(); }
  std::string program(const std::string& name, const std::string& text) {
    const std::string path = (scratch.dir() / name).string();
    std::ofstream(path) << text;
    return path;
  }
  // Moves X and Y to (x, y) with a go move and waits for the machine to stand still there.
  void standAt(double x, double y) {
    JogPanel& jog = bench().motion()->jog;
    jog.model.datum[kAxisX].value = x;
    jog.model.datum[kAxisY].value = y;
    jog.goToXYDatum();
    ASSERT_TRUE(run->runUntil([] { return true; }, 600));
    run->tick();
    ASSERT_NEAR(bench().panel().model().readouts[kAxisX].value, x, 1e-3);
    ASSERT_NEAR(bench().panel().model().readouts[kAxisY].value, y, 1e-3);
    bench().panel().model().messageLine.clear();
  }
  size_t sentSoFar() { return run->simulator()->transcript().size(); }
  // The commands sent since `mark`, without the queries a running tick asks ("LM?").
  std::vector<std::string> sentSince(size_t mark) {
    const auto& all = run->simulator()->transcript();
    std::vector<std::string> sent;
    for (size_t i = mark; i < all.size(); ++i) {
      if (all[i].empty() || all[i].back() != '?') sent.push_back(all[i]);
    }
    return sent;
  }

  test::ScratchDir scratch{"vorn-travel"};
  HeadlessOptions options;
  std::unique_ptr<HeadlessRun> run;
};

TEST_F(JobTravel, HandMovesStayInsideTheTravel) {
  struct Case {
    const char* name;
    double distance;  // in, the jog page's "Distance"
    std::function<void(JogPanel&)> act;
    const char* refusal;  // empty: the move goes out
  };
  const Case cases[] = {
      {"X -- 1 in from X 0.5", 1, [](JogPanel& j) { j.jogMinus(kAxisX); },
       "X target -0.500 in is outside the travel, below its limit 0.000 in: nothing sent"},
      {"X -- 0.5 in from X 0.5 ends on the zero", 0.5, [](JogPanel& j) { j.jogMinus(kAxisX); }, ""},
      {"Y + 31 in from Y 1.5", 31, [](JogPanel& j) { j.jogPlus(kAxisY); },
       "Y target 32.500 in is outside the travel, beyond its limit 32.000 in: nothing sent"},
      {"Y + 30 in from Y 1.5", 30, [](JogPanel& j) { j.jogPlus(kAxisY); }, ""},
      {"Z -- 0.1 in from Z 0", 0.1, [](JogPanel& j) { j.jogMinus(kAxisZ); },
       "Z target -0.100 in is outside the travel, below its limit 0.000 in: nothing sent"},
      {"A -- turns without limit", 5, [](JogPanel& j) { j.jogMinus(kAxisW); }, ""},
      {"go X Home to -1 in", 0.1,
       [](JogPanel& j) {
         j.model.home[kAxisX].value = -1;
         j.goHome(kAxisX);
       },
       "X target -1.000 in is outside the travel, below its limit 0.000 in: nothing sent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start();
    standAt(0.5, 1.5);
    JogPanel& jog = bench().motion()->jog;
    jog.model.distance.value = c.distance;
    const size_t mark = sentSoFar();
    c.act(jog);
    if (*c.refusal) {
      EXPECT_EQ(sentSince(mark), std::vector<std::string>{});
      EXPECT_EQ(bench().panel().model().messageLine, c.refusal);
    } else {
      EXPECT_FALSE(sentSince(mark).empty());
      EXPECT_EQ(bench().panel().model().messageLine, "");
    }
  }
  // The options window's jogs are checked the same way.
  start();
  standAt(0.5, 1.5);
  bench().motion()->options.model.jogDistance.value = 1;
  const size_t mark = sentSoFar();
  bench().motion()->options.jogXMinus();
  EXPECT_EQ(sentSince(mark), std::vector<std::string>{});
  EXPECT_THAT(bench().panel().model().messageLine, StartsWith("X target -0.500 in is outside"));
}

// The program box after offsets: "G0 X-1" is 1 in below the zero, the far end 32 in.
TEST_F(JobTravel, RunAndFrameCheckTheWholeProgramAfterOffsets) {
  struct Case {
    const char* name;
    const char* text;
    std::function<void(Workbench&)> place;  // the path page's offsets, centring, scaling
    const char* box;  // what the refusal says of the job's box; empty: the run starts
  };
  const auto none = [](Workbench&) {};
  const Case cases[] = {
      {"inside", "G20\nG00 X1 Y1\nG01 X3 Y2\nM30\n", none, ""},
      {"negative X", "G20\nG00 X-0.5 Y1\nG01 X3 Y2\nM30\n", none,
       "X -0.500 to 3.000, Y 1.000 to 2.000 in"},
      {"beyond the far end of Y", "G20\nG00 X1 Y1\nG01 X3 Y33\nM30\n", none,
       "X 1.000 to 3.000, Y 1.000 to 33.000 in"},
      {"an arc's bulge below the zero", "G20\nG00 X1 Y0.5\nG03 X3 Y0.5 I1 J0\nM30\n", none,
       "X 1.000 to 3.000, Y -0.500 to 0.500 in"},
      {"millimetres inside", "G21\nG00 X10 Y10\nG01 X700 Y700\nM30\n", none, ""},
      {"centred on the zero", "G20\nG00 X1 Y1\nG01 X3 Y3\nM30\n",
       [](Workbench& b) { b.motion()->path.setCenterXY(true); },
       "X -0.500 to 1.500, Y -0.500 to 1.500 in"},
      {"scaled past the far end", "G20\nG00 X1 Y1\nG01 X20 Y3\nM30\n",
       [](Workbench& b) { b.motion()->path.scalerChanged(2, 1); },
       "X 2.000 to 40.000, Y 1.000 to 3.000 in"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start();
    Workbench& b = bench();
    ASSERT_TRUE(b.gcodePage().openProgram(program("job.gcode", c.text)));
    c.place(b);
    b.gcodePage().previewProgram();
    const bool inside = *c.box == '\0';
    for (const char* control : {"Run", "Run from here", "Frame"}) {
      SCOPED_TRACE(control);
      b.panel().model().messageLine.clear();
      const size_t mark = sentSoFar();
      const std::string what =
          control == std::string("Frame") ? "Frame refused: " : "Run refused: ";
      if (control == std::string("Run")) b.panel().runSwitched(true);
      if (control == std::string("Run from here")) b.runFromLine(1);
      if (control == std::string("Frame")) b.frameProgram();
      run->tick();
      if (inside) {
        EXPECT_FALSE(sentSince(mark).empty()) << b.panel().model().messageLine;
      } else {
        EXPECT_EQ(sentSince(mark), std::vector<std::string>{});
        EXPECT_THAT(b.panel().model().messageLine,
                    StartsWith(what + "the job reaches " + c.box +
                               ", outside the travel X 0 to 32.000, Y 0 to 32.000 in: "
                               "move the zero (Zero Axis) or place the drawing inside the "
                               "travel when converting it"));
        EXPECT_FALSE(b.panel().jobs().busy());
      }
      // Back to a still machine with no job for the next control.
      b.panel().runSwitched(false);
      b.panel().eStopClicked(true);
      b.panel().eStopClicked(false);
      ASSERT_TRUE(run->runUntil([] { return true; }, 600));
    }
  }
}

TEST_F(JobTravel, TheEngravingIsCheckedFromWhereItStarts) {
  const std::string picture = (scratch.dir() / "bar.bmp").string();
  ASSERT_TRUE(test::flatImage(40, 200, 0).save(QString::fromStdString(picture), "BMP"));
  EngraveOptions engrave;
  engrave.picturePath = picture;
  engrave.sweep = 3;
  engrave.resolution = 50;  // 200 lines of 0.02 in: 4 in high, 3 in swept
  struct Case {
    double x, y;
    bool inside;
  };
  for (const Case& c : {Case{1, 1, true}, Case{30, 1, false}, Case{1, 29.5, false}}) {
    SCOPED_TRACE(testing::Message() << "from " << c.x << ", " << c.y);
    start();
    standAt(c.x, c.y);
    ASSERT_TRUE(loadPictureWith(bench(), engrave));
    const size_t mark = sentSoFar();
    bench().engraver()->runChanged(true);
    EXPECT_EQ(bench().panel().jobs().has(MachineJob::Engraving), c.inside);
    if (!c.inside) {
      EXPECT_EQ(sentSince(mark), std::vector<std::string>{});
      EXPECT_THAT(bench().panel().model().messageLine,
                  StartsWith("Engraving refused: the job reaches"));
      EXPECT_THAT(bench().panel().model().messageLine, HasSubstr("move the zero"));
      EXPECT_FALSE(bench().rasterModel().run);
    }
  }
  // Headless, the refused engraving ends with nothing sent beyond the picture's load.
  start();
  standAt(30, 1);
  engrave.picturePath = picture;
  const size_t mark = sentSoFar();
  const EngraveResult result = engraveHeadless(*run, engrave, nullptr);
  EXPECT_THAT(result.notStarted,
              StartsWith("Engraving refused: the job reaches X 30.000 to 33.000"));
  EXPECT_EQ(sentSince(mark), std::vector<std::string>{});
}

}  // namespace
}  // namespace vorn
