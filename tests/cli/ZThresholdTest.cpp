// "G-code Z value less than": a headless run lets the laser burn only below the constraints
// page's threshold, 0.001 in (0.0254 mm in a metric run), as the window does. A Z just under it
// burns; one just over it does not. The laser routine ("XQ #LEN,1") in the transcript is the
// burn.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/ProcessSupport.h"
#include "support/ScratchDir.h"

namespace vorn::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(ZThreshold, TheLaserBurnsOnlyBelowTheConstraintsPagesThreshold) {
  ScratchDir scratch{"vorn-z-threshold"};
  const fs::path dir = scratch.dir();
  const std::vector<std::string> env = isolatedEnv(dir);
  const struct {
    const char* units;  // the program's G20/G21
    const char* z;
    bool metricOption;
    bool burns;
  } cases[] = {
      {"G20", "0.0005", false, true},  {"G20", "0.0015", false, false},
      {"G20", "-0.1", false, true},    {"G21", "0.02", false, true},
      {"G21", "0.03", false, false},   {"G21", "0.02", true, true},
      {"G21", "0.03", true, false},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.units) + " Z" + c.z + (c.metricOption ? " --metric" : ""));
    const fs::path program = dir / ("p" + std::to_string(++index) + ".gcode");
    std::ofstream(program) << c.units << "\nG00 X1 Y1\nG00 Z" << c.z
                           << "\nM3 S1000\nG01 X1.2 Y1 F60\nM5\nM30\n";
    const std::string transcript = (dir / ("t" + std::to_string(index))).string();
    std::vector<std::string> args = {"run",       program.string(), "--arm", "--dialect",
                                     "standard",  "--transcript",   transcript};
    if (c.metricOption) args.push_back("--metric");
    Process run(args, env, dir, "run" + std::to_string(index));
    ASSERT_EQ(run.wait(120s), 0) << run.err();
    const std::string sent = readText(transcript);
    if (c.burns) {
      EXPECT_THAT(sent, HasSubstr("XQ #LEN,1"));
    } else {
      EXPECT_THAT(sent, Not(HasSubstr("XQ #LEN,1")));
    }
  }
}

}  // namespace
}  // namespace vorn::test
