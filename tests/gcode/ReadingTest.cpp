// Programs read exactly as written: the ways a file's bytes, a line's words and an arc's centre
// used to be misread, each against what this test computes itself (the points the moves reach,
// the line a refusal names), and the standard dialect's words.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "gcode/GcodeInterpreter.h"
#include "gcode/GcodeProgram.h"
#include "gcode/ProgramCheck.h"

namespace vorn::gcode {
namespace {

using Point = std::pair<double, double>;

// The points the program's moves reach, in order, as the interpreter reads its list; with the
// check's first issue.
struct Reading {
  std::vector<Point> points;
  ProgramCheck check;
  size_t listLines = 0;
};

Reading readProgram(const std::string& text, Dialect dialect = Dialect::Machine,
                    TravelLimits travel = {}) {
  GcodeProgram program;
  program.loadText(text);
  StandaloneInterpreterHost host;
  host.inputs.dialect = dialect;
  GcodeInterpreter interpreter(host);
  Reading reading;
  reading.listLines = program.size();
  GcodeWords words;
  GcodeModal modal;
  for (size_t k = 0; k < program.size(); ++k) {
    const float x = words.x, y = words.y;
    interpreter.parseLine(program.line(k), words, modal, true);
    if (words.x != x || words.y != y) reading.points.emplace_back(words.x, words.y);
  }
  reading.check = checkProgram(program, host.inputs, {}, Units::Inches, travel);
  return reading;
}

struct MisreadingCase {
  const char* name;
  std::string text;
  std::vector<Point> points;  // what the moves reach, when the program reads
  int refusedLine = 0;        // the file line a refusal names, 0 when it reads
  const char* reason = "";    // the refusal's text (or the start of it)
};

std::vector<MisreadingCase> misreadings() {
  const std::string longComment = "(" + std::string(300, 'c') + ")";
  return {
      {"a long line is read whole, its numbers uncut",
       "G01\n" + longComment + " G1 X1.2345 Y1.5\n",
       {{1.2345f, 1.5f}}},
      {"bare carriage returns end lines", "G0 X0 Y0\rG1 X1 Y0\rG1 X1 Y1\r", {{1, 0}, {1, 1}}},
      {"carriage return line feed ends one line", "G1 X1 Y0\r\n\r\nG1 X1 Y1\r\n", {{1, 0}, {1, 1}}},
      {"a byte-order mark is not a word", "\xEF\xBB\xBFG1 X2 Y3\n", {{2, 3}}},
      {"block delete skips the line", "G1 X1 Y1\n/G1 X5 Y5\nG1 X2 Y2\n", {{1, 1}, {2, 2}}},
      {"two values for one axis", "G0 X1\nG1 X1.5 X2\n", {}, 2, "two X words on one line"},
      {"two motion codes", "G0 G1 X2 Y1.5\n", {}, 1, "two motion codes on one line"},
      {"an axis letter without its number", "G1 X1\nG1 X Y1.5\n", {}, 2, "X has no number"},
      {"a zero byte",
       std::string("G1 X1\nG1 Y2\0\n", 13),
       {},
       2,
       "a zero byte (NUL) is not understood"},
      {"a control byte in a comment",
       "G1 X1\n(note \x01)\n",
       {},
       2,
       "control character 0x01 is not understood"},
      {"an arc without its centre", "G0 X1 Y1\nG2 X2 Y1\n", {}, 2, "G02 needs its centre"},
      {"an arc round its own start",
       "G0 X1 Y1\nG2 X2 Y1 I0 J0\n",
       {},
       2,
       "the arc's centre (I, J) lies on its start point"},
      {"an arc ending 0.2 off its circle",
       "G0 X1 Y1\nG2 X3.2 Y1 I1 J0\n",
       {},
       2,
       "the arc's end point lies 0.2 off its circle"},
      {"an arc ending within the tolerance",
       "G0 X1 Y1\nG2 X3.0004 Y1 I1 J0\n",
       {{1, 1}, {3.0004f, 1}}},
      {"a large arc's tolerance is a share of its radius",
       "G0 X0 Y0\nG2 X20.04 Y0 I10 J0\n",
       {{20.04f, 0}}},
      {"R too short to reach the end", "G0 X0 Y0\nG2 X4 Y0 R1\n", {}, 2, "R1 cannot reach"},
      {"inverse-time feed", "G93 G1 X1 F2\n", {}, 1, "G93 is not supported"},
      {"feed per revolution", "G95\n", {}, 1, "G95 is not supported"},
      {"a long line before a fault keeps the file's numbering",
       longComment + "\n" + longComment + "\nG1 Xnan\n",
       {},
       3,
       "Xnan is not a finite number"},
      {"an empty program", "", {}, 0, "the program is empty"},
      {"only blank lines", "\n  \n\t\n", {}, 0, "the program is empty"},
      {"S in the machine dialect says the standard one reads it",
       "G1 X1 S500\n",
       {},
       1,
       "S is not understood (the standard G-code dialect reads it)"},
  };
}

class Misreading : public ::testing::TestWithParam<MisreadingCase> {};

TEST_P(Misreading, ReadAsWrittenOrRefusedNamingTheLine) {
  const MisreadingCase& c = GetParam();
  const Reading r = readProgram(c.text);
  const bool refused = c.refusedLine > 0 || std::string(c.reason) != "";
  ASSERT_EQ(r.check.ok(), !refused) << r.check.summary();
  if (!refused) {
    ASSERT_EQ(r.points.size(), c.points.size());
    for (size_t k = 0; k < c.points.size(); ++k) {
      EXPECT_FLOAT_EQ(r.points[k].first, c.points[k].first) << k;
      EXPECT_FLOAT_EQ(r.points[k].second, c.points[k].second) << k;
    }
    return;
  }
  ASSERT_FALSE(r.check.issues.empty());
  EXPECT_EQ(r.check.issues.front().fileLine, c.refusedLine);
  EXPECT_EQ(r.check.issues.front().reason.rfind(c.reason, 0), 0u) << r.check.issues.front().reason;
  // A fault is reported on its own line, once.
  EXPECT_EQ(r.check.issueCount, 1u) << r.check.summary();
}

INSTANTIATE_TEST_SUITE_P(Reading, Misreading, ::testing::ValuesIn(misreadings()),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           for (char& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

TEST(Reading, ListNumbersAreTheFilesLinesWhateverTheirLengthOrEnds) {
  GcodeProgram program;
  const std::string longLine = "G1 X1 (" + std::string(700, 'x') + ")";
  program.loadText(longLine + "\rG1 Y1\r\n\nG1 X2\n");
  ASSERT_EQ(program.size(), 5u);  // four file lines and the end line
  EXPECT_EQ(std::string(program.line(0)), "   1: " + longLine);
  EXPECT_EQ(std::string(program.line(1)), "   2: G1 Y1");
  EXPECT_EQ(std::string(program.line(2)), "   3: ");
  EXPECT_EQ(std::string(program.line(3)), "   4: G1 X2");
  EXPECT_EQ(std::string(program.line(4)), "   6: M0");
}

TEST(Reading, AByteOrderMarkSplitAcrossReadsIsStillDropped) {
  struct Keep final : ListLineSink {
    std::vector<std::string> lines;
    void listLine(int, std::string_view text) override { lines.emplace_back(text); }
  } keep;
  ListLineCutter cutter(keep);
  const std::string text = "\xEF\xBB\xBFG1 X1\n\xEF\xBB\xBF\n";
  for (char c : text) cutter.feed(&c, 1);
  cutter.finish();
  ASSERT_EQ(keep.lines.size(), 3u);
  EXPECT_EQ(keep.lines[0], "G1 X1");
  EXPECT_EQ(keep.lines[1], "\xEF\xBB\xBF");  // only at the start is it a mark
}

TEST(Reading, ATravelFaultIsNamedOnTheLineThatWritesIt) {
  // The far X stays in the words of every later line; only its own line is at fault, and the
  // list's end line (a number the file does not have) never is.
  const Reading r =
      readProgram("G0 X100\nG1 Y1\n(comment)\nM05\nG1 Y2\n", Dialect::Machine, {32, 32, 10});
  ASSERT_EQ(r.check.issueCount, 1u) << r.check.summary();
  EXPECT_EQ(r.check.issues.front().fileLine, 1);
}

// The feed's units: the program's own (after G20/G21, whichever way round the words stand on
// the line), per second in the machine's dialect until a G94, per minute in the standard one.
TEST(Reading, FeedIsInTheProgramsUnitsPerSecondOrPerMinute) {
  struct Case {
    const char* lines;
    Dialect dialect;
    bool velocitySwitch;
    double inchesPerSecond;
  } cases[] = {
      {"G21\nG1 X25.4 F5", Dialect::Machine, true, 5 / 25.4},
      {"G1 F5 G21", Dialect::Machine, true, 5 / 25.4},
      {"G20 F0.5", Dialect::Machine, true, 0.5},
      {"G21 G94 F300", Dialect::Machine, true, 300 / 25.4 / 60},
      {"G21 F5", Dialect::Machine, false, 0},
      {"G21 F1200", Dialect::Standard, false, 1200 / 25.4 / 60},
      {"G20 G94 F30", Dialect::Standard, false, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    StandaloneInterpreterHost host;
    host.inputs.dialect = c.dialect;
    host.inputs.gcodeCanModifyXYVelocity = c.velocitySwitch;
    GcodeInterpreter interpreter(host);
    GcodeWords words;
    GcodeModal modal;
    GcodeProgram program;
    program.loadText(c.lines);
    for (size_t k = 0; k + 1 < program.size(); ++k) {
      std::string problem;
      EXPECT_TRUE(interpreter.parseLine(program.line(k), words, modal, true, &problem)) << problem;
    }
    EXPECT_NEAR(host.xyVelocitySlide, c.inchesPerSecond, 1e-9);
  }
}

// R arcs, both signs and both directions, against the centre computed here: on the chord's
// perpendicular bisector, on the side the direction and the sign of R give.
TEST(Reading, RadiusArcsFindTheirCentre) {
  std::mt19937 random(28);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int n = 0; n < 400; ++n) {
    const double r = 0.2 + unit(random) * 3;
    const double cx = unit(random) * 6 - 3, cy = unit(random) * 6 - 3;
    const double a0 = unit(random) * 2 * M_PI;
    // Short and long, neither whole nor near a half circle, where the written digits of R
    // leave the centre loosely placed.
    double sweep = (0.05 + unit(random) * 0.8) * M_PI;
    if (unit(random) < 0.5) sweep = 2 * M_PI - sweep;
    const bool ccw = unit(random) < 0.5;
    const double a1 = ccw ? a0 + sweep : a0 - sweep;
    const double sx = cx + r * std::cos(a0), sy = cy + r * std::sin(a0);
    const double ex = cx + r * std::cos(a1), ey = cy + r * std::sin(a1);
    const double signedR = sweep > M_PI ? -r : r;
    char line[160];
    std::snprintf(line, sizeof line, "%s X%.6f Y%.6f R%.6f", ccw ? "G03" : "G02", ex, ey, signedR);
    StandaloneInterpreterHost host;
    GcodeInterpreter interpreter(host);
    GcodeWords words;
    GcodeModal modal;
    char start[80];
    std::snprintf(start, sizeof start, "G0 X%.6f Y%.6f", sx, sy);
    ASSERT_TRUE(interpreter.parseLine(start, words, modal, true));
    std::string problem;
    ASSERT_TRUE(interpreter.parseLine(line, words, modal, true, &problem))
        << line << ": " << problem;
    EXPECT_NEAR(sx + words.i, cx, 1e-4) << line;
    EXPECT_NEAR(sy + words.j, cy, 1e-4) << line;
    // The arc the runner cuts goes the programmed way round through the programmed sweep.
    GcodeWords from;
    from.x = static_cast<float>(sx);
    from.y = static_cast<float>(sy);
    const ArcPath path = interpreter.arcPath(words, from, ccw);
    ASSERT_TRUE(path.defined);
    EXPECT_NEAR(std::fabs(path.travelDegrees), sweep * 180 / M_PI, 0.01) << line;
    EXPECT_EQ(path.travelDegrees > 0, ccw) << line;
  }
}

// The standard dialect: the words laser programs carry, and what stays refused.
TEST(Reading, StandardDialectWords) {
  struct Case {
    const char* line;
    const char* problem;  // nullptr: read
  } cases[] = {
      {"%", nullptr},
      {"O1000", nullptr},
      {"O1000 (part name)", nullptr},
      {"o100 sub", "O-word subroutines are not supported"},
      {"N10 G17 G21 G40 G49 G54 G80 G90 G94", nullptr},
      {"T1 M6", nullptr},
      {"M3 S300", nullptr},
      {"M4 S1000", nullptr},
      {"M5", nullptr},
      {"M7", nullptr},
      {"M8", nullptr},
      {"M9", nullptr},
      {"G4 P0.5", nullptr},
      {"G4", "G04 needs P, the dwell in seconds"},
      {"G4 P1 X2", "G04 dwells without moving: its axis words belong on a line of their own"},
      {"G28", nullptr},
      {"G30", nullptr},
      {"G28 X1 Y1", "G28 and G30 through a point are not supported"},
      {"G1 X1 P5", "P is read only with G04"},
      {"#1 = 5", "'#' is not understood"},
      {"G81 X1 Y1 Z-1 R1", "G81 is not supported"},
      {"G18", "G18 is not supported"},
      {"G10 L2 P1", "G10 is not supported"},
      {"S-1", "S-1: a power is not negative"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    StandaloneInterpreterHost host;
    host.inputs.dialect = Dialect::Standard;
    GcodeInterpreter interpreter(host);
    GcodeWords words;
    GcodeModal modal;
    std::string problem;
    EXPECT_EQ(interpreter.parseLine(c.line, words, modal, true, &problem), c.problem == nullptr);
    EXPECT_EQ(problem, c.problem ? c.problem : "");
  }
}

TEST(Reading, StandardDialectLaserAndFramingState) {
  StandaloneInterpreterHost host;
  host.inputs.dialect = Dialect::Standard;
  GcodeInterpreter interpreter(host);
  GcodeWords words;
  GcodeModal modal;
  ASSERT_TRUE(interpreter.parseLine("%", words, modal, true));
  ASSERT_TRUE(interpreter.parseLine("G1 X1 Y2 F600", words, modal, true));
  ASSERT_TRUE(interpreter.parseLine("%", words, modal, true));
  // "%" frames the program; it does not end the motion mode as the machine's mark does.
  EXPECT_EQ(modal.motionMode, MotionMode::Feed);
  EXPECT_FALSE(modal.laserOn);
  ASSERT_TRUE(interpreter.parseLine("M3 S250", words, modal, true));
  EXPECT_TRUE(modal.laserOn);
  EXPECT_FLOAT_EQ(modal.power, 250);
  ASSERT_TRUE(interpreter.parseLine("M5", words, modal, true));
  EXPECT_FALSE(modal.laserOn);
  EXPECT_FLOAT_EQ(modal.power, 250);  // S stays until another S
  ASSERT_TRUE(interpreter.parseLine("M8", words, modal, true));
  EXPECT_TRUE(modal.airAssist);
  EXPECT_TRUE(modal.airChanged);
  ASSERT_TRUE(interpreter.parseLine("G4 P1.5", words, modal, true));
  EXPECT_EQ(words.action, LineAction::Dwell);
  EXPECT_FLOAT_EQ(words.dwellSeconds, 1.5f);
  EXPECT_FALSE(modal.airChanged);  // it belongs to the line that switched it
  ASSERT_TRUE(interpreter.parseLine("G28", words, modal, true));
  EXPECT_EQ(words.action, LineAction::GoHome);
  EXPECT_EQ(words.x, 0.0f);
  EXPECT_EQ(words.y, 0.0f);
  EXPECT_EQ(modal.motionMode, MotionMode::Feed);  // G28 goes home once; the mode stays
  ASSERT_TRUE(interpreter.parseLine("G1 X3", words, modal, true));
  EXPECT_EQ(words.action, LineAction::None);
}

}  // namespace
}  // namespace vorn::gcode
