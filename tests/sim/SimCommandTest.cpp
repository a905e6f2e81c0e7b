// The simulated controller's command language: answers, rejections and their TC codes,
// number formats, variables, arrays, downloads and the transcript.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "controller/DmcLibrary.h"
#include "sim/SimErrors.h"
#include "SimTestSupport.h"

namespace vorn::sim::test {
namespace {

struct AnswerCase {
  const char* setup;     // sent first, answer ignored
  const char* command;
  const char* answer;    // exact answer expected
  int tcCode;            // TC code afterwards (0: no rejection expected)
};

class CommandAnswers : public SimTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(CommandAnswers, AnswerAndCode) {
  const AnswerCase& c = GetParam();
  if (*c.setup) cmd(c.setup);
  EXPECT_EQ(cmd(c.command), c.answer) << c.command;
  EXPECT_EQ(sim.lastErrorCode(), c.tcCode) << c.command;
}

INSTANTIATE_TEST_SUITE_P(
    Sim, CommandAnswers,
    ::testing::Values(
        // Accepted forms the program sends.
        AnswerCase{"", "PR 1000;BGX", "::", 0}, AnswerCase{"", "PR,2000;BGY", "::", 0},
        AnswerCase{"", "PA 100,200;BGXY", "::", 0}, AnswerCase{"", "PA 1,,3,4;BGXZW", "::", 0},
        AnswerCase{"", "SP 1000,2000;VS1000,2000", "::", 0},
        AnswerCase{"", "AC 256000,256000,256000,256000", ":", 0}, AnswerCase{"", "DC ,,,300000", ":", 0},
        AnswerCase{"", "SB2", ":", 0}, AnswerCase{"", "SB 8", ":", 0}, AnswerCase{"", "CB2", ":", 0},
        AnswerCase{"", "CB 1", ":", 0}, AnswerCase{"", "CN ,-1", ":", 0}, AnswerCase{"", "CN ,1", ":", 0},
        AnswerCase{"", "OF ,,0", ":", 0}, AnswerCase{"", "MTX=1;CE 0", "::", 0},
        AnswerCase{"", "MTW=-1;CE ,,,2", "::", 0}, AnswerCase{"", "DPX=0;SH X", "::", 0},
        AnswerCase{"", "DP 0,0,0,0", ":", 0}, AnswerCase{"", "DP ,,0", ":", 0},
        AnswerCase{"", "MO Z", ":", 0}, AnswerCase{"", "ST;CAS;CST", ":::", 0},
        AnswerCase{"", "ST;CAS;CST;DP ,,0;SH Z", ":::::", 0}, AnswerCase{"", "STW", ":", 0},
        AnswerCase{"", "CAS;VM XY", "::", 0}, AnswerCase{"", "CAS;VM X,Y;ES20000,20000;VA 256000;VD 256000", ":::::", 0},
        AnswerCase{"", "CAT;VMXW", "::", 0}, AnswerCase{"", "CAT;VM XW;ES10000,20000;VA 1024;VD 2048", ":::::", 0},
        AnswerCase{"", "VP 100,200;CR 1000,0,90;VE", ":::", 0}, AnswerCase{"", "FEXY;BGXY", "::", 0},
        AnswerCase{"", "JG ,,,-5000;BGW", "::", 0}, AnswerCase{"", "Xmove=1500", ":", 0},
        AnswerCase{"", "YDelta=66;X1Hdoff=240;Size=3", ":::", 0}, AnswerCase{"", "HX", ":", 0},
        AnswerCase{"", "", ":", 0}, AnswerCase{"", "' a comment", ":", 0},
        // Queries in the family's number formats.
        AnswerCase{"", "LM?", "511\r\n:", 0}, AnswerCase{"", "LM ?", "511\r\n:", 0},
        AnswerCase{"VP 1,1;VP 2,2", "LM?", "509\r\n:", 0}, AnswerCase{"", "MG _BN", " 18461.0000\r\n:", 0},
        AnswerCase{"", "MG _LMS", " 511.0000\r\n:", 0}, AnswerCase{"", "KP ?,?,?,?", " 6.0000, 6.0000, 6.0000, 6.0000\r\n:", 0},
        AnswerCase{"", "KD ?", " 64.0000\r\n:", 0}, AnswerCase{"", "KI ,?", " 0.0000\r\n:", 0},
        AnswerCase{"", "TP", " 0000000000, 0000000000, 0000000000, 0000000000\r\n:", 0},
        AnswerCase{"DP -1234", "TPX", "-0000001234\r\n:", 0},
        AnswerCase{"PR ,4000", "PR ,?", " 0000004000\r\n:", 0}, AnswerCase{"", "PRX=?", " 0000000000\r\n:", 0},
        AnswerCase{"", "AC 150000;AC ?", ": 0000149504\r\n:", 0},
        AnswerCase{"V1=10", "V1=", "0000000010.0000\r\n:", 0},
        AnswerCase{"A=2", "MG \"A is \", A*3+1", "A is  7.0000\r\n:", 0},
        AnswerCase{"", "MG 1+2*3", " 9.0000\r\n:", 0},  // left to right, as the family evaluates
        AnswerCase{"", "MG 1+(2*3)", " 7.0000\r\n:", 0}, AnswerCase{"", "MG _BGX", " 0.0000\r\n:", 0},
        AnswerCase{"", "MG @ABS[-2.5]", " 2.5000\r\n:", 0}, AnswerCase{"SB 2", "MG @OUT[2]", " 1.0000\r\n:", 0},
        AnswerCase{"", "TS X", "14\r\n:", 0}, AnswerCase{"", "TB", "0\r\n:", 0},
        AnswerCase{"", "SC 1", "1\r\n:", 0},
        AnswerCase{"foo", "TC 1", "1 Unrecognized command\r\n:", 1},
        AnswerCase{"SB 9", "TC 1", "6 Number out of range\r\n:", 6}, AnswerCase{"SB 9", "TC", "6\r\n:", 6},
        // Rejections and their codes.
        AnswerCase{"", "foo", "?", 1}, AnswerCase{"", "pr 100", "?", 1}, AnswerCase{"", "XX 1", "?", 1},
        AnswerCase{"", "P", "?", 1}, AnswerCase{"", "SB 9", "?", 6}, AnswerCase{"", "SB", "?", 4},
        AnswerCase{"", "AC 0", "?", 6}, AnswerCase{"", "SP -1", "?", 6},
        AnswerCase{"", "PA 3000000000", "?", 6}, AnswerCase{"", "PR 1,2,3,4,5", "?", 4},
        AnswerCase{"", "BGS", "?", 24}, AnswerCase{"", "VP 100", "?", 50}, AnswerCase{"", "VP ?,1", "?", 51},
        AnswerCase{"", "CR 5,0,90", "?", 6}, AnswerCase{"", "CR 1000,0", "?", 50},
        AnswerCase{"", "MO X;BGX", ":?", 20}, AnswerCase{"", "PR 1000;BGX;BGX", "::?", 21},
        AnswerCase{"", "PR 100;BGX;PR 200", "::?", 7}, AnswerCase{"", "PR 100;BGX;DPX=0", "::?", 7},
        AnswerCase{"", "CAX", "?", 28}, AnswerCase{"", "VM XQ", "?", 4}, AnswerCase{"", "VM XX", "?", 4},
        AnswerCase{"", "JP #A", "?", 2}, AnswerCase{"", "WT 10", "?", 2}, AnswerCase{"", "#A", "?", 2},
        AnswerCase{"", "MG \"abc", "?", 52}, AnswerCase{"", "V=(1+2", "?", 59}, AnswerCase{"", "V=1/0", "?", 6},
        AnswerCase{"", "MG nosuchvar", "?", 9}, AnswerCase{"", "MG Q[1]", "?", 82},
        AnswerCase{"DM Q[2]", "MG Q[2]", "?", 56}, AnswerCase{"", "DM A[0]", "?", 6},
        AnswerCase{"", "XQ #AUTO", "?", 10}, AnswerCase{"", "MG @FOO[1]", "?", 57},
        AnswerCase{"", "MG _ZZX", "?", 4}, AnswerCase{"", "TC 2", "?", 6}, AnswerCase{"", "ES 0,1", "?", 6},
        AnswerCase{"", "Averyverylongname=1", "?", 9},
        // Commands after a rejected one still run, each with its own answer.
        AnswerCase{"", "foo;SB 3;MG @OUT[3]", "?: 1.0000\r\n:", 1}));

TEST_F(SimTest, ArrayDownloadStoresValuesAndIsTranscribed) {
  EXPECT_EQ(cmd("DM Rasterx[6]"), ":");
  uint32_t written = 0;
  EXPECT_EQ(sim.arrayDownload("Rasterx", 0, 3, "2,0,2,0,", &written), dmc::kOk);
  EXPECT_EQ(written, 8u);
  EXPECT_EQ(*sim.array("Rasterx"), (std::vector<double>{2, 0, 2, 0, 0, 0}));
  // A last element beyond the values given leaves the rest; beyond the array stops there.
  EXPECT_EQ(sim.arrayDownload("Rasterx", 4, 200, "7,8,9,", &written), dmc::kOk);
  EXPECT_EQ(*sim.array("Rasterx"), (std::vector<double>{2, 0, 2, 0, 7, 8}));
  EXPECT_EQ(cmd("MG Rasterx[5]"), " 8.0000\r\n:");

  sim.injectArrayBusyOnce();
  EXPECT_EQ(sim.arrayDownload("Rasterx", 0, 1, "5,5,", &written), dmc::kError);
  EXPECT_EQ((*sim.array("Rasterx"))[0], 2);
  EXPECT_EQ(cmd("TC 1"), "5 Input buffer full\r\n:");
  EXPECT_EQ(sim.arrayDownload("Rasterx", 0, 1, "5,5,", &written), dmc::kOk);
  EXPECT_EQ((*sim.array("Rasterx"))[0], 5);

  EXPECT_EQ(sim.arrayDownload("Nothing", 0, 1, "1,", &written), kArrayRefused);
  EXPECT_EQ(sim.arrayDownload("Rasterx", 0, 1, "1,x,", &written), kArrayRefused);
  EXPECT_EQ((*sim.array("Rasterx"))[1], 5);  // a bad value stores nothing

  const auto& t = sim.transcript();
  ASSERT_GE(t.size(), 3u);
  EXPECT_EQ(t[0], "DM Rasterx[6]");
  EXPECT_EQ(t[1], "QD Rasterx[],0,3");
  EXPECT_EQ(t[2], "2,0,2,0,");
}

TEST_F(SimTest, ProgramDownloadChecksTheText) {
  EXPECT_EQ(sim.downloadProgramText("#AUTO\r\nEN\r\n#LEN\r\nSB 2\r\nEN\r\n", "p.dmc"), dmc::kOk);
  EXPECT_EQ(sim.programLines().size(), 5u);
  EXPECT_EQ(cmd("XQ#AUTO"), ":");
  EXPECT_EQ(cmd("XQ #LEN,1"), ":");
  EXPECT_EQ(cmd("XQ #LEN,9"), "?");
  EXPECT_EQ(sim.downloadProgramText("#B\nEN\n"), dmc::kError) << "not while a program runs";
  EXPECT_EQ(sim.lastErrorCode(), 17);
  advance(0.01);
  EXPECT_TRUE(sim.output(2));
  EXPECT_EQ(cmd("LS"), "0 #AUTO\r\n1 EN\r\n2 #LEN\r\n3 SB 2\r\n4 EN\r\n:");

  struct Bad {
    std::string text;
    int code;
  };
  const Bad bad[] = {
      {"#A\nEN\n#A\nEN\n", 61},            // duplicate label
      {"#9X\nEN\n", 61},                   // label must start with a letter
      {"#TOOLONGNAME\nEN\n", 61},          // more than 8 characters
      {"#A\n" + std::string(81, 'X') + "\n", 60},
      {std::string("#A\nSB\x01 2\n"), 60},  // control characters
  };
  for (const Bad& b : bad) {
    EXPECT_EQ(sim.downloadProgramText(b.text), dmc::kError) << b.text;
    EXPECT_EQ(sim.lastErrorCode(), b.code) << b.text;
    EXPECT_EQ(sim.programLines().size(), 5u) << "the old program stays";
  }
  std::string many;
  for (int i = 0; i < 1001; ++i) many += "NO\n";
  EXPECT_EQ(sim.downloadProgramText(many), dmc::kError);

  EXPECT_EQ(sim.downloadProgram("/nonexistent/vesta5.dmc"), dmc::kFileError);
  EXPECT_EQ(sim.transcript().back(), "DL /nonexistent/vesta5.dmc");
}

TEST_F(SimTest, TranscriptHasEveryCommandStringInOrder) {
  std::ostringstream stream;
  sim.setTranscriptStream(&stream);
  cmd("PR 1000;BGX");
  cmd("foo");
  cmd("TC 1");
  EXPECT_EQ(stream.str(), "PR 1000;BGX\nfoo\nTC 1\n");
  EXPECT_EQ(sim.transcript(), (std::vector<std::string>{"PR 1000;BGX", "foo", "TC 1"}));
}

TEST_F(SimTest, VariablesKeepTheFamilysResolution) {
  cmd("V=1/3");
  EXPECT_NEAR(*sim.variable("V"), 1.0 / 3, 1.0 / 65536);
  EXPECT_EQ(*sim.variable("V") * 65536, std::round(*sim.variable("V") * 65536));
  cmd("W2=-10");
  EXPECT_EQ(cmd("W2="), "-000000010.0000\r\n:");
  cmd("DM Arr[3];Arr[1]=7");
  EXPECT_EQ(cmd("MG Arr[0]+Arr[1]"), " 7.0000\r\n:");
  EXPECT_EQ(cmd("Arr[3]=1"), "?");
  EXPECT_EQ(sim.lastErrorCode(), tc::kArrayIndex);
}

}  // namespace
}  // namespace vorn::sim::test
