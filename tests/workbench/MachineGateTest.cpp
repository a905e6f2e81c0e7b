// The one gate: every control that can move the machine or fire the laser asks the owner of the
// machine's job first. While E Stop is latched, while another job has the machine or while the
// controller is lost, each is refused with the reason on the message line and the simulated
// controller receives nothing. Each control is also shown to send when nothing holds it, so a
// refusal is never a control that does nothing anyway.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/LaserGate.h"
#include "motion/MotionPages.h"
#include "raster/RasterFixtures.h"
#include "sim/SimController.h"
#include "support/ScratchDir.h"
#include "workbench/HeadlessEngrave.h"
#include "workbench/HeadlessRun.h"

namespace vorn {
namespace {

struct Control {
  const char* name;
  // The job the control belongs to: that job's own controls are not refused while it runs.
  MachineJob job;
  std::function<void(Workbench&)> act;
  bool acts_on_a_run = false;  // it sends only while the program runs (a pause)
};

const std::vector<Control>& controls() {
  static const std::vector<Control> table = {
      {"panel Run", MachineJob::GcodeRun, [](Workbench& b) { b.panel().runSwitched(true); }},
      {"panel Pause", MachineJob::GcodeRun, [](Workbench& b) { b.panel().pauseClicked(); }, true},
      {"page run", MachineJob::GcodeRun, [](Workbench& b) { b.gcodePage().runClicked(); }},
      {"page pause", MachineJob::GcodeRun, [](Workbench& b) { b.gcodePage().pauseClicked(); }, true},
      {"Run from here", MachineJob::None, [](Workbench& b) { b.runFromLine(3); }},
      {"Frame (program)", MachineJob::Frame, [](Workbench& b) { b.frameProgram(); }},
      {"Frame (picture)", MachineJob::Frame, [](Workbench& b) { b.framePicture(); }},
      {"X +", MachineJob::None, [](Workbench& b) { b.motion()->jog.jogPlus(kAxisX); }},
      {"Y --", MachineJob::None, [](Workbench& b) { b.motion()->jog.jogMinus(kAxisY); }},
      {"go Z Datum 1", MachineJob::None, [](Workbench& b) { b.motion()->jog.goDatum(kAxisZ); }},
      {"go X Home", MachineJob::None, [](Workbench& b) { b.motion()->jog.goHome(kAxisX); }},
      {"go XY Home", MachineJob::None, [](Workbench& b) { b.motion()->jog.goToXYHome(); }},
      {"go XA Datum 1", MachineJob::None, [](Workbench& b) { b.motion()->jog.goXADatum(); }},
      {"A Forward", MachineJob::None, [](Workbench& b) { b.motion()->jog.setForward(true); }},
      {"Machine Home", MachineJob::None, [](Workbench& b) { b.motion()->jog.setMachineHome(true); }},
      {"XY zig-zag", MachineJob::AlignmentPattern,
       [](Workbench& b) { b.motion()->jog.setZigZag(true); }},
      {"panel Home", MachineJob::None, [](Workbench& b) { b.panel().homeClicked(); }},
      {"plot click", MachineJob::None, [](Workbench& b) { b.motion()->path.pointPressed(2, 2); }},
      {"cursor jog", MachineJob::None,
       [](Workbench& b) {
         b.motion()->path.cursorChanged(1, 2.5, 1.5, false);
         b.motion()->path.mouseReleased();
       }},
      {"options X +", MachineJob::None, [](Workbench& b) { b.motion()->options.jogXPlus(); }},
      {"options go XY Home", MachineJob::None, [](Workbench& b) { b.motion()->options.goXYHome(); }},
      {"Laser switch", MachineJob::None, [](Workbench& b) { b.panel().laser().buttonClicked(); }},
      {"raster RUN", MachineJob::Engraving, [](Workbench& b) { b.engraver()->runChanged(true); }},
      {"raster column test", MachineJob::Engraving,
       [](Workbench& b) {
         b.rasterModel().columnTest = true;
         b.engraver()->runChanged(true);
       }},
  };
  return table;
}

// A started simulated machine standing at X 1, Y 1 with a program and a picture loaded and the
// laser armed.
class MachineGate : public ::testing::Test {
 protected:
  void SetUp() override {
    options.paths = scratch.machinePaths();
    const std::string picture = (scratch.dir() / "dots.bmp").string();
    ASSERT_TRUE(test::grayImage({{0, 255, 0, 255}, {255, 0, 255, 0}})
                    .save(QString::fromStdString(picture), "BMP"));
    EngraveOptions engrave;
    engrave.picturePath = picture;
    engrave.sweep = 2;
    engraveOptions = engrave;
  }

  void start() {
    run = std::make_unique<HeadlessRun>(options);
    ASSERT_TRUE(run->start()) << run->error();
    ASSERT_TRUE(run->controllerReady());
    Workbench& b = run->workbench();
    ASSERT_TRUE(b.gcodePage().openProgram(std::string(VORN_SOURCE_DIR) +
                                        "/tests/fixtures/gcode/square-and-circle.gcode"));
    ASSERT_TRUE(loadPictureWith(b, engraveOptions));
    b.motion()->jog.goToXYDatum();
    ASSERT_TRUE(run->runUntil([] { return true; }, 200));
    run->tick();
    b.panel().laser().setArmed(true);
    b.panel().model().messageLine.clear();
  }

  size_t sentSoFar() { return run->simulator()->transcript().size(); }
  std::vector<std::string> sentSince(size_t mark) {
    const auto& all = run->simulator()->transcript();
    return {all.begin() + static_cast<long>(mark), all.end()};
  }

  test::ScratchDir scratch{"vorn-gate"};
  HeadlessOptions options;
  EngraveOptions engraveOptions;
  std::unique_ptr<HeadlessRun> run;
};

TEST_F(MachineGate, EveryControlSendsWhenNothingHoldsTheMachine) {
  for (const Control& c : controls()) {
    SCOPED_TRACE(c.name);
    start();
    if (c.acts_on_a_run) {
      run->workbench().panel().runSwitched(true);
      for (int i = 0; i < 5; ++i) run->tick();
    }
    const size_t mark = sentSoFar();
    c.act(run->workbench());
    // Runs and engravings send their first commands on the next tick.
    run->tick();
    std::vector<std::string> sent;
    for (const std::string& line : sentSince(mark)) {
      if (line != "LM?") sent.push_back(line);
    }
    EXPECT_FALSE(sent.empty()) << run->workbench().panel().model().messageLine;
  }
}

struct Condition {
  const char* name;
  MachineJob holder;   // the job that has the machine (None for none)
  const char* reason;  // what the message line must say
  std::function<void(HeadlessRun&)> set;
};

TEST_F(MachineGate, EveryControlIsRefusedWithTheReasonAndNothingSent) {
  const Condition conditions[] = {
      {"E Stop latched", MachineJob::None, "E Stop is latched",
       [](HeadlessRun& r) { r.workbench().panel().eStopClicked(true); }},
      {"the G-code run has the machine", MachineJob::GcodeRun, "busy with the G-code run",
       [](HeadlessRun& r) {
         r.workbench().panel().runSwitched(true);
         for (int i = 0; i < 5; ++i) r.tick();
       }},
      {"the alignment pattern has the machine", MachineJob::AlignmentPattern,
       "busy with the alignment pattern",
       [](HeadlessRun& r) { r.workbench().motion()->jog.setZigZag(true); }},
      {"the controller is lost", MachineJob::None, "The controller is lost (the cable was pulled)",
       [](HeadlessRun& r) { r.workbench().panel().controllerLost("the cable was pulled"); }},
  };
  for (const Condition& condition : conditions) {
    SCOPED_TRACE(condition.name);
    start();
    Workbench& b = run->workbench();
    condition.set(*run);
    if (condition.holder != MachineJob::None) {
      ASSERT_TRUE(b.panel().jobs().has(condition.holder)) << b.panel().model().messageLine;
    }
    for (const Control& c : controls()) {
      if (condition.holder != MachineJob::None && c.job == condition.holder) continue;
      SCOPED_TRACE(c.name);
      b.panel().model().messageLine.clear();
      const size_t mark = sentSoFar();
      c.act(b);
      EXPECT_EQ(sentSince(mark), std::vector<std::string>{});
      if (condition.holder == MachineJob::GcodeRun && c.job == MachineJob::Engraving) {
        // The page's RUN is disabled while a program runs; it cannot be pressed at all.
        EXPECT_FALSE(b.rasterModel().runEnabled);
      } else {
        EXPECT_NE(b.panel().model().messageLine.find(condition.reason), std::string::npos)
            << b.panel().model().messageLine;
      }
      // The job that had the machine still has it; none other took it.
      EXPECT_EQ(b.panel().jobs().current(), condition.holder);
    }
    EXPECT_FALSE(b.motion()->jog.model.forward);
    EXPECT_FALSE(b.rasterModel().run);
  }
}

}  // namespace
}  // namespace vorn
