// The raster page's RUN follows the machine: usable whenever no job has the machine and the
// emergency stop is clear, however the G-code run before it ended.
#include <gtest/gtest.h>

#include <functional>

#include "app/LaserGate.h"
#include "raster/RasterFixtures.h"
#include "sim/SimController.h"
#include "support/ScratchDir.h"
#include "workbench/HeadlessRun.h"

namespace vorn {
namespace {

// Puts a 20 by 4 flat picture on the raster page, then arms the laser and switches Run on for the
// square-and-circle program until the G-code runner reports Running. The test ends that run in
// five ways, each in a fresh HeadlessRun. For each, it checks through the raster page model and
// the panel's job list that RUN is refused while the G-code run holds the machine or E Stop is
// latched, and granted once both are clear.
class RasterStart : public ::testing::Test {
 protected:
  // Gives every HeadlessRun built from these options the machine paths inside this test's scratch
  // directory.
  void SetUp() override { options.paths = scratch.machinePaths(); }

  // A small picture on the page, a program armed and running.
  void startProgram(HeadlessRun& run) {
    ASSERT_TRUE(run.start()) << run.error();
    ASSERT_TRUE(run.controllerReady());
    Workbench& bench = run.workbench();
    const std::string picture = (scratch.dir() / "picture.bmp").string();
    ASSERT_TRUE(test::flatImage(20, 4, 0).save(QString::fromStdString(picture), "BMP"));
    ASSERT_TRUE(bench.rasterPage()->fileChosen(picture, 1));
    bench.panel().setXYVelocity(1.0);
    ASSERT_TRUE(bench.gcodePage().openProgram(std::string(VORN_SOURCE_DIR) +
                                            "/tests/fixtures/gcode/square-and-circle.gcode"));
    bench.panel().laser().setArmed(true);
    bench.panel().runSwitched(true);
    // The state is checked only after thirty ticks, so the run has that many beats to reach
    // Running.
    for (int i = 0; i < 30; ++i) run.tick();
    ASSERT_EQ(bench.runner()->page().state, gcode::RunState::Running);
  }

  test::ScratchDir scratch{"vorn-raster-start"};
  HeadlessOptions options;
};

TEST_F(RasterStart, RunIsUsableAfterEveryEndOfAGcodeRun) {
  struct Case {
    const char* name;
    std::function<void(HeadlessRun&)> end;
    bool eStopLatched;  // the way out leaves the emergency stop on
  };
  const Case cases[] = {
      {"run to its end",
       [](HeadlessRun& run) {
         // Capped at 100000 ticks so a run that never goes Idle ends the loop, and the Idle
         // assertion below then fails.
         for (int i = 0;
              i < 100000 && run.workbench().runner()->page().state != gcode::RunState::Idle; ++i)
           run.tick();
       },
       false},
      {"Run switched off", [](HeadlessRun& run) { run.workbench().panel().runSwitched(false); },
       false},
      {"E Stop", [](HeadlessRun& run) { run.workbench().panel().eStopClicked(true); }, true},
      {"X servo fault",
       [](HeadlessRun& run) { run.simulator()->injectServoFault(0, run.clock().now()); }, false},
      {"Y forward limit", [](HeadlessRun& run) { run.simulator()->forceLimit(1, true, true); },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeadlessRun run(options);
    startProgram(run);
    Workbench& bench = run.workbench();
    RasterPageModel& page = bench.rasterModel();
    // While the program runs, RUN is refused and says why.
    EXPECT_FALSE(page.runEnabled);
    EXPECT_NE(page.runRefusal.find("G-code run"), std::string::npos) << page.runRefusal;
    // Asking for RUN while it is refused must leave page.run false, with the G-code job still
    // holding the machine.
    bench.engraver()->runChanged(true);
    EXPECT_FALSE(page.run);
    EXPECT_TRUE(bench.panel().jobs().has(MachineJob::GcodeRun));

    c.end(run);
    // One more tick lets the way out reach the runner and the job list before they are checked.
    run.tick();
    ASSERT_EQ(bench.runner()->page().state, gcode::RunState::Idle);
    ASSERT_FALSE(bench.panel().jobs().busy());
    // Until E Stop is released, asking does not add the Engraving job; releasing it and ticking
    // once clears the refusal.
    if (c.eStopLatched) {
      EXPECT_FALSE(page.runEnabled);
      EXPECT_EQ(page.runRefusal, MachineJobs::kHeldByEStop);
      bench.engraver()->runChanged(true);
      EXPECT_FALSE(bench.panel().jobs().has(MachineJob::Engraving));
      bench.panel().eStopClicked(false);
      run.tick();
    }
    EXPECT_TRUE(page.runEnabled);
    EXPECT_EQ(page.runRefusal, "");
    bench.engraver()->runChanged(true);
    EXPECT_TRUE(page.run);
    EXPECT_TRUE(bench.panel().jobs().has(MachineJob::Engraving));
    // Switching RUN off must drop the Engraving job, leaving no job busy.
    bench.engraver()->runChanged(false);
    EXPECT_FALSE(bench.panel().jobs().busy());
  }
}

}  // namespace
}  // namespace vorn
