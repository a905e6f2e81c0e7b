// A downloaded program's statements are compiled once; a compiled assignment must give the same
// value, or fail with the same error, as the same assignment sent as a command, which the
// interpreter reads from its text. Checked on generated expressions over every kind of term, and
// for the output bit commands on a table of arguments.
#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>

#include "SimTestSupport.h"
#include "controller/DmcLibrary.h"

namespace vorn::sim::test {
namespace {

class ExpressionMaker {
 public:
  explicit ExpressionMaker(uint32_t seed) : rng_(seed) {}

  std::string make(int depth = 0) {
    std::string text = term(depth);
    const int more = pick(3);
    for (int i = 0; i < more; ++i) text += op() + term(depth);
    return text;
  }

 private:
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  std::string op() {
    static const char* ops[] = {"+", "-", "*", "/", "%", "&", "|", "<", ">", "=", "<=", ">=", "<>", " + ", "*-"};
    return ops[pick(15)];
  }

  std::string term(int depth) {
    static const char* leaves[] = {"a", "b", "c", "0", "3", "2.5", "0.0001", "65535.9999", "7.",
                                   ".5", "$1F", "$ff", "_TPX", "_BGX", "_BGS", "_BN", "_LMS",
                                   "_SPY", "zz", "1..2", "_Q", "Arr[1]", "Arr[c]", "Arr[9]",
                                   "Nope[0]", "@ABS[a]", "@INT[b]", "@SQR[c]", "@FRAC[b]",
                                   "@COM[a]", "@FOO[1]", "@SIN[a]", "-a", "+b", "(", ")", "$",
                                   "3333333333333333333333"};
    constexpr int kLeaves = static_cast<int>(std::size(leaves));
    // At the first two levels about one pick in six opens a bracket.
    const int k = pick(depth < 2 ? kLeaves + kLeaves / 5 : kLeaves);
    if (k >= kLeaves) return "(" + make(depth + 1) + (pick(10) == 0 ? "" : ")");
    return leaves[k];
  }

  std::mt19937 rng_;
};

class CompiledExpressions : public SimTest {};

TEST_F(CompiledExpressions, GiveWhatTheInterpreterGivesFromTheText) {
  cmd("a=-7.25;b=1234.5678;c=2");
  cmd("DM Arr[4]");
  cmd("Arr[0]=1;Arr[1]=-2;Arr[2]=3.5;Arr[3]=4");
  ExpressionMaker maker(4242);
  int compared = 0, failed = 0;
  for (int i = 0; i < 3000; ++i) {
    const std::string expression = maker.make();
    if (expression.size() > 70) continue;  // program lines hold 80 characters
    const std::string assignment = "R=" + expression;

    // The command: read from the text.
    cmd("R=12345");
    cmd("QQ");  // leaves a known error code to tell a new one from
    const int marker = sim.lastErrorCode();
    const std::string answer = cmd(assignment);
    const bool commandFailed = answer.find('?') != std::string::npos;
    const int commandError = sim.lastErrorCode();
    const double commandValue = *sim.variable("R");

    // The same in a program: compiled at download.
    cmd("R=12345");
    cmd("QQ");
    ASSERT_EQ(sim.downloadProgramText("#P\n" + assignment + "\nEN\n"), dmc::kOk) << assignment;
    cmd("XQ #P");
    advance(0.01);
    ASSERT_FALSE(sim.programThreadRunning(0)) << assignment;
    const bool programFailed = sim.lastErrorCode() != marker;
    EXPECT_EQ(programFailed, commandFailed) << assignment;
    if (commandFailed) {
      EXPECT_EQ(sim.lastErrorCode(), commandError) << assignment;
      ++failed;
    }
    const double programValue = *sim.variable("R");
    EXPECT_EQ(std::signbit(programValue), std::signbit(commandValue)) << assignment;
    EXPECT_TRUE(programValue == commandValue || (std::isnan(programValue) && std::isnan(commandValue)))
        << assignment << ": " << programValue << " against " << commandValue;
    ++compared;
  }
  // Both outcomes were covered well.
  EXPECT_GT(compared, 1500);
  EXPECT_GT(failed, 200);
  EXPECT_LT(failed, compared - 200);
}

// SB and CB in a program are compiled too (the laser's gate switches at every picture element):
// the same outputs and the same errors as the command read from its text.
TEST_F(CompiledExpressions, OutputBitsDoWhatTheCommandDoes) {
  cmd("b=3;c=1.5");
  cmd("DM Arr[4]");
  cmd("Arr[0]=1;Arr[1]=8;Arr[2]=2;Arr[3]=0");
  const char* arguments[] = {"2",  " 2",   "b",     "c+c", "9",       "0",         "2.5",
                             "-1", "Arr[2]", "Arr[9]", "(3", "@INT[2.7]", "zz",  "2,3",
                             "8",  "1",    "Arr[3]", "$4"};
  for (const char* command : {"SB", "CB"}) {
    for (const char* argument : arguments) {
      const std::string statement = std::string(command) + argument;
      cmd("OP 85");
      cmd("QQ");
      const int marker = sim.lastErrorCode();
      const bool commandFailed = cmd(statement).find('?') != std::string::npos;
      const int commandError = sim.lastErrorCode();
      const std::string commandOutputs = cmd("MG _OP");

      cmd("OP 85");
      cmd("QQ");
      ASSERT_EQ(sim.downloadProgramText("#P\n" + statement + "\nEN\n"), dmc::kOk) << statement;
      cmd("XQ #P");
      advance(0.01);
      ASSERT_FALSE(sim.programThreadRunning(0)) << statement;
      EXPECT_EQ(sim.lastErrorCode() != marker, commandFailed) << statement;
      if (commandFailed) {
        EXPECT_EQ(sim.lastErrorCode(), commandError) << statement;
      }
      EXPECT_EQ(cmd("MG _OP"), commandOutputs) << statement;
    }
  }
}

}  // namespace
}  // namespace vorn::sim::test
