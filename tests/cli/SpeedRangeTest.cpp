// A cutting speed below the machine's slowest cut is refused before anything moves: an F word
// the run would apply (the machine dialect with "gcode can modify XY velocity" on, the standard
// dialect always), an --xy-velocity or a recipe's speed. Exit status 2, the line and the limit
// on standard error, no run set-up or motion in the transcript. A faster F is held to the
// cutting maximum.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/ProcessSupport.h"
#include "config/MachineSettings.h"
#include "materials/MaterialLibrary.h"
#include "support/ScratchDir.h"

namespace vorn::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(SpeedRange, SpeedsOutsideTheMotorSettingsAreRefusedWithNothingSent) {
  ScratchDir scratch{"vorn-speed-range"};
  const fs::path dir = scratch.dir();
  const std::vector<std::string> env = isolatedEnv(dir);
  // A cutting maximum of 2 in/s: the slowest cut is 0.002 in/s, above the options' own floor.
  MachineSettings settings;
  settings.cuttingVelocityXY = 2;
  ASSERT_TRUE(writeSettingsFile((dir / "vorn.settings").string(), settings).ok());
  const std::string data = (dir / "data").string();
  fs::create_directories(data);
  MaterialLibrary library;
  MaterialRecipe crawl;
  crawl.name = "crawl";
  crawl.speed = 0.0015;
  crawl.watts = 10;
  library.add(crawl);
  ASSERT_TRUE(SaveMaterialLibrary(data + "/materials.json", library).ok());

  const struct {
    const char* program;
    std::vector<std::string> options;
    int status;
    const char* said;  // on standard error when refused; the speed sent ("VS n") when run
  } cases[] = {
      // The machine dialect's F is per second in the program's units, applied only when the
      // switch is on.
      {"G20\nG00 X1 Y1\nF0.0000001\nG01 X1.1 Y1\n",
       {"--gcode-velocity", "on"},
       2,
       "line 3: F sets a cutting speed of 1e-07 in/s, below the machine's slowest cut, 0.002 in/s"},
      // Faster than the machine cuts: held to its maximum, as any speed is.
      {"G20\nG00 X1 Y1\nG01 X1.1 Y1 F3\n", {"--gcode-velocity", "on"}, 0, "VS 40000"},
      {"G20\nG00 X1 Y1\nF0.0000001\nG01 X1.1 Y1\n", {"--gcode-velocity", "off"}, 0, "VS 10000"},
      {"G20\nG00 X1 Y1\nF0.0000001\nG01 X1.1 Y1\n", {}, 0, "VS 10000"},
      {"G20\nG00 X1 Y1\nF2\nG01 X1.1 Y1\n", {"--gcode-velocity", "on"}, 0, "VS 40000"},
      // Millimetres: 50.8 mm/s is the maximum exactly, whatever the conversion's rounding
      // (the speed sent is that of the single float F is read into).
      {"G21\nG00 X25 Y25\nF50.8\nG01 X27 Y25\n", {"--gcode-velocity", "on"}, 0, "VE;BGS"},
      {"G21\nG00 X25 Y25\nF0.01\nG01 X27 Y25\n",
       {"--gcode-velocity", "on"},
       2,
       "line 3: F sets a cutting speed of 0.000393701 in/s, below the machine's slowest cut, 0.002 in/s"},
      // The standard dialect's F is per minute and always applied.
      {"G20\nG00 X1 Y1\nG01 X1.1 Y1 F60\n", {"--dialect", "standard"}, 0, "VS 20000"},
      {"G20\nG00 X1 Y1\nG01 X1.1 Y1 F0.06\n",
       {"--dialect", "standard"},
       2,
       "line 3: F sets a cutting speed of 0.001 in/s, below the machine's slowest cut, 0.002 in/s"},
      // The operator's speed and a recipe's.
      {"G20\nG00 X1 Y1\nG01 X1.1 Y1\n",
       {"--xy-velocity", "0.0015"},
       2,
       "the XY velocity 0.0015 in/s is below the machine's slowest cut, 0.002 in/s"},
      {"G20\nG00 X1 Y1\nG01 X1.1 Y1\n",
       {"--material", "crawl", "--user-data-dir", data},
       2,
       "'crawl': the XY velocity 0.0015 in/s is below the machine's slowest cut, 0.002 in/s"},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program) + ::testing::PrintToString(c.options));
    const fs::path program = dir / ("p" + std::to_string(++index) + ".gcode");
    std::ofstream(program) << c.program << "M30\n";
    const std::string transcript = (dir / ("t" + std::to_string(index))).string();
    std::vector<std::string> args = {"run", program.string(), "--arm", "--transcript", transcript};
    const bool speedGiven =
        !c.options.empty() && (c.options[0] == "--xy-velocity" || c.options[0] == "--material");
    if (!speedGiven) args.insert(args.end(), {"--xy-velocity", "0.5"});
    args.insert(args.end(), c.options.begin(), c.options.end());
    Process run(args, env, dir, "run" + std::to_string(index));
    ASSERT_EQ(run.wait(120s), c.status) << run.err();
    const std::string sent = fs::exists(transcript) ? readText(transcript) : std::string();
    if (c.status == 0) {
      EXPECT_THAT(sent, HasSubstr(c.said));
      continue;
    }
    EXPECT_THAT(run.err(), HasSubstr(c.said));
    // Nothing of the run went out: no speed, no vector mode, no move, no laser.
    for (const char* command : {"VS ", "VM ", "PA ", "BGS", "LM ", "SB "}) {
      EXPECT_THAT(sent, Not(HasSubstr(command))) << command;
    }
  }
}

}  // namespace
}  // namespace vorn::test
