// A headless job that would leave the machine's travel is refused before anything moves: exit
// status 2 (bad input, nothing done), the job's box, the travel and what to do on standard
// error, and no motion in the transcript.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/ProcessSupport.h"
#include "support/ScratchDir.h"

namespace vorn::test {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(TravelRefusal, VornRunOfAProgramBelowTheZeroExitsTwoWithNothingMoved) {
  ScratchDir scratch{"vorn-travel-cli"};
  const auto dir = scratch.dir();
  const std::vector<std::string> env = isolatedEnv(dir);
  std::ofstream(dir / "below.gcode") << "G20\nG00 X1 Y-2\nG01 X4 Y1\nM30\n";
  const std::string transcript = (dir / "run.transcript").string();
  Process run({"run", (dir / "below.gcode").string(), "--arm", "--transcript", transcript}, env,
              dir, "run");
  ASSERT_EQ(run.wait(60s), 2) << run.err();
  EXPECT_THAT(run.err(),
              HasSubstr("vorn: the run did not start: Run refused: the job reaches X 1.000 to "
                        "4.000, Y -2.000 to 1.000 in, outside the travel X 0 to 32.000, Y 0 to "
                        "32.000 in: move the zero (Zero Axis) or place the drawing inside the "
                        "travel when converting it"));
  // The controller's start-up went out; neither the run's set-up nor a move did.
  const std::string sent = readText(transcript);
  EXPECT_THAT(sent, HasSubstr("XQ#AUTO"));
  EXPECT_THAT(sent, Not(HasSubstr("VM X,Y")));
  EXPECT_THAT(sent, Not(HasSubstr("PA ")));
  EXPECT_THAT(run.out(), Not(HasSubstr("lines:")));
}

}  // namespace
}  // namespace vorn::test
