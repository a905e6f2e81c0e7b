// The dialect, line by line: text in, word and modal records (and panel actions) out; arcs
// checked against independent geometry.
// Cases name only the fields they set; the rest keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>
#include <random>

#include "gcode/GcodeInterpreter.h"

namespace vorn::gcode {
namespace {

struct LineCase {
  const char* name;
  const char* before;  // a line scanned first into the same records, or nullptr
  const char* line;
  // Settings.
  double scalerX = 1.0;
  bool centreXY = false;
  float centreOffsetX = 0;
  bool removeOffsets = false;
  float minimumOffsetX = 0;
  bool powerSwitch = false;
  bool velocitySwitch = false;
  // Default true: with it set, a "%" line clears Z to 0 (Z2 becomes 0), while with it clear the
  // same line keeps Z at 2.
  bool zValueLessThan = true;
  // Passed as parseLine's fourth argument; with it false a G21 still sets the modal units but
  // leaves the host's panel units and switch count alone.
  bool applyUnits = false;
  // Panel units on the host before the line runs; panelUnitsAfter and unitSwitches check what the
  // line did to them.
  Units panelUnits = Units::Inches;
  // Expectations (unset: not checked).
  std::optional<MotionMode> mode;
  std::optional<MCode> mCode;
  std::optional<float> x, y, z;
  std::optional<bool> xSeen, ySeen;
  std::optional<Units> units;
  std::optional<Units> panelUnitsAfter;
  // Number of unit changes the host records; "G21 G21" on an inch panel gives 1, not 2, and "G20"
  // on an inch panel gives 0.
  std::optional<int> unitSwitches;
  std::optional<float> knob;
  std::optional<float> velocitySlide;
  const char* problem = nullptr;  // the reason a refused line gives; nullptr: understood
};

// Rows use designated initializers, which must follow the field order of LineCase; a field set out
// of order will not compile. Each row sets only the fields named in it.
const LineCase kLines[] = {
    {.name = "feed with both words",
     .before = nullptr,
     .line = "G01 X1.5 Y-2",
     .mode = MotionMode::Feed,
     .x = 1.5f,
     .y = -2.0f,
     .xSeen = true,
     .ySeen = true},
    {.name = "lower case without blanks",
     .before = nullptr,
     .line = "g1x2y3",
     .mode = MotionMode::Feed,
     .x = 2.0f,
     .y = 3.0f,
     .xSeen = true,
     .ySeen = true},
    {.name = "G17 G20 G90 switches a metric panel to inches",
     .before = nullptr,
     .line = "G17 G20 G90",
     .applyUnits = true,
     .panelUnits = Units::Millimetres,
     .mode = MotionMode::ProgramMark,
     .units = Units::Inches,
     .panelUnitsAfter = Units::Inches,
     .unitSwitches = 1},
    {.name = "G20 on an inch panel calls nothing",
     .before = nullptr,
     .line = "G20",
     .applyUnits = true,
     .panelUnits = Units::Inches,
     .units = Units::Inches,
     .unitSwitches = 0},
    {.name = "G21 without applyUnits leaves the panel",
     .before = nullptr,
     .line = "G21",
     .applyUnits = false,
     .panelUnits = Units::Inches,
     .units = Units::Millimetres,
     .unitSwitches = 0},
    {.name = "G21 G21 switches once",
     .before = nullptr,
     .line = "G21 G21",
     .applyUnits = true,
     .panelUnits = Units::Inches,
     .units = Units::Millimetres,
     .panelUnitsAfter = Units::Millimetres,
     .unitSwitches = 1},
    {.name = "G28 is refused, not read as G2",
     .before = nullptr,
     .line = "G28",
     .mode = MotionMode::ProgramMark,
     .problem = "G28 is not supported (the standard G-code dialect reads it)"},
    {.name = "G4 P1 is refused and still turns the knob",
     .before = nullptr,
     .line = "G4 P1",
     .powerSwitch = true,
     .mode = MotionMode::ProgramMark,
     .knob = 1.0f,
     .problem = "G04 is not supported (the standard G-code dialect reads it)"},
    {.name = "P without its switch leaves the knob",
     .before = nullptr,
     .line = "P7",
     .powerSwitch = false,
     .knob = 0.0f},
    {.name = "F with its switch sets the slide",
     .before = nullptr,
     .line = "F12.5",
     .velocitySwitch = true,
     .velocitySlide = 12.5f},
    {.name = "F without its switch",
     .before = nullptr,
     .line = "F12.5",
     .velocitySwitch = false,
     .velocitySlide = 0.0f},
    {.name = "G10 and G08 are skipped",
     .before = "G01",
     .line = "G10 G08 G09",
     .mode = MotionMode::Feed},
    {.name = "G04 is refused and leaves the mode",
     .before = "G01",
     .line = "G04",
     .mode = MotionMode::Feed,
     .problem = "G04 is not supported (the standard G-code dialect reads it)"},
    {.name = "G40 and G90 change nothing",
     .before = "G03",
     .line = "G40 G90",
     .mode = MotionMode::ArcCounterClockwise},
    {.name = "G0 is G00", .before = nullptr, .line = "G0X1", .mode = MotionMode::Rapid, .x = 1.0f},
    {.name = "a bare X at the end is refused",
     .before = "X3",
     .line = "G01 X",
     .mode = MotionMode::Feed,
     .x = 3.0f,
     .problem = "X has no number"},
    {.name = "a bare I at the end is refused",
     .before = nullptr,
     .line = "G02 I",
     .mode = MotionMode::ArcClockwise,
     .problem = "I has no number"},
    {.name = "X followed by another letter is refused",
     .before = "X3",
     .line = "XY4",
     .x = 3.0f,
     .y = 4.0f,
     .problem = "X has no number"},
    {.name = "parentheses are comments",
     .before = nullptr,
     .line = "(Generated for part X5 Y7) G01 X1",
     .x = 1.0f,
     .y = 0.0f},
    {.name = "a semicolon starts a comment",
     .before = nullptr,
     .line = "G01 X2 Y1 ; cut to X9",
     .x = 2.0f},
    {.name = "two slashes start a comment",
     .before = nullptr,
     .line = "// (layer 2, 'X9')",
     .x = 0.0f,
     .xSeen = false},
    {.name = "G91 adds to the point",
     .before = "G00 X10 Y10",
     .line = "G91 G01 X10 Y-2.5",
     .mode = MotionMode::Feed,
     .x = 20.0f,
     .y = 7.5f},
    {.name = "G90 after G91 is absolute again",
     .before = "G91 X10",
     .line = "G90 X3",
     .x = 3.0f},
    {.name = "incremental words are scaled but not shifted",
     .before = "X1",
     .line = "G91 X3",
     .scalerX = 2.0,
     .centreXY = true,
     .centreOffsetX = 1.0f,
     .x = 7.0f},
    {.name = "M08 is refused",
     .before = nullptr,
     .line = "M08",
     .problem = "M08 is not supported (the standard G-code dialect reads it)"},
    {.name = "an unknown letter is refused",
     .before = nullptr,
     .line = "G01 S500 X1",
     .x = 1.0f,
     .problem = "S is not understood (the standard G-code dialect reads it)"},
    {.name = "T and N are accepted", .before = nullptr, .line = "N20 T1 M06"},
    {.name = "the converter's numbered lifts are accepted",
     .before = "X1",
     .line = "  7:  1 G00 Z0.5 W0.5 A0.5 C0.5",
     .mode = MotionMode::Rapid,
     .x = 1.0f,
     .z = 0.5f},
    {.name = "N words are ignored",
     .before = nullptr,
     .line = "N10 G00 X1",
     .mode = MotionMode::Rapid,
     .x = 1.0f},
    {.name = "list line numbers are ignored",
     .before = nullptr,
     .line = "  12: G01 Y2",
     .mode = MotionMode::Feed,
     .y = 2.0f},
    {.name = "M03 leaves the M code", .before = "M05", .line = "M03", .mCode = MCode::M05},
    {.name = "M30", .before = nullptr, .line = "M30", .mCode = MCode::M30},
    {.name = "M4 without a leading zero", .before = nullptr, .line = "M4", .mCode = MCode::M04},
    {.name = "M00", .before = nullptr, .line = "M00", .mCode = MCode::M00},
    {.name = "coordinates are modal", .before = "X1 Y2", .line = "Y4", .x = 1.0f, .y = 4.0f},
    {.name = "scaler and centre offset",
     .before = nullptr,
     .line = "X3",
     .scalerX = 2.0,
     .centreXY = true,
     .centreOffsetX = 1.0f,
     .x = 5.0f},
    {.name = "centre wins over minimum",
     .before = nullptr,
     .line = "X3",
     .centreXY = true,
     .centreOffsetX = 1.0f,
     .removeOffsets = true,
     .minimumOffsetX = 2.0f,
     .x = 2.0f},
    {.name = "minimum offset",
     .before = nullptr,
     .line = "X3",
     .removeOffsets = true,
     .minimumOffsetX = 2.0f,
     .x = 1.0f},
    {.name = "percent clears Z while the box is checked",
     .before = "G01 Z2",
     .line = "%",
     .zValueLessThan = true,
     .mode = MotionMode::ProgramMark,
     .z = 0.0f},
    {.name = "percent keeps Z while the box is clear",
     .before = "G01 Z2",
     .line = "%",
     .zValueLessThan = false,
     .mode = MotionMode::ProgramMark,
     .z = 2.0f},
    {.name = "Z is not scaled", .before = nullptr, .line = "Z-0.25", .scalerX = 3.0, .z = -0.25f},
    {.name = "exponent and signs",
     .before = nullptr,
     .line = "X+1.5e1 Y-.5",
     .x = 15.0f,
     .y = -0.5f},
    {.name = "infinity is not a number",
     .before = "X2",
     .line = "Xinf Ynan",
     .x = 2.0f,
     .xSeen = true,
     .problem = "Xinf is not a finite number"},
    {.name = "beyond float is not finite",
     .before = "X2",
     .line = "X1e39",
     .x = 2.0f,
     .problem = "X1e39 is not a finite number"},
    {.name = "blanks between letter and number", .before = nullptr, .line = "X  7", .x = 7.0f},
};

class LineTable : public ::testing::TestWithParam<LineCase> {};

// Builds a host from the row's settings, runs the optional "before" line and then the tested line
// on the same word and modal records, and checks only the expectations the row sets.
TEST_P(LineTable, RecordsAndPanel) {
  const LineCase& c = GetParam();
  StandaloneInterpreterHost host;
  host.inputs.scalerX = c.scalerX;
  host.inputs.centreXY = c.centreXY;
  host.inputs.removeOffsets = c.removeOffsets;
  host.inputs.gcodeCanModifyLaserPower = c.powerSwitch;
  host.inputs.gcodeCanModifyXYVelocity = c.velocitySwitch;
  host.inputs.zValueLessThan = c.zValueLessThan;
  host.panelUnits = c.panelUnits;
  GcodeInterpreter interpreter(host);
  // The two offsets are set on the interpreter itself after construction, not through the host
  // inputs. Worked: X3 with scaler 2 and centre offset 1 gives 3*2-1 = 5; with minimum offset 2
  // and no centring it gives 3-2 = 1; with both, the centre wins and gives 3-1 = 2.
  interpreter.offsets().centreOffsetX = c.centreOffsetX;
  interpreter.offsets().minimumOffsetX = c.minimumOffsetX;
  GcodeWords words;
  GcodeModal modal;
  // The result and problem of the "before" line are not checked; it only leaves state behind, such
  // as X3 or feed mode, that the tested line must keep or change.
  if (c.before) interpreter.parseLine(c.before, words, modal, c.applyUnits);
  std::string problem;
  // parseLine returns true exactly when the line is understood, so a row with a problem text
  // expects false. The problem string must also stay empty for an understood line.
  EXPECT_EQ(interpreter.parseLine(c.line, words, modal, c.applyUnits, &problem),
            c.problem == nullptr);
  EXPECT_EQ(problem, c.problem ? c.problem : "");
  // Each expectation is an optional and is tested for presence, not truth, so a row expecting 0 or
  // false is still checked.
  if (c.mode) {
    EXPECT_EQ(modal.motionMode, *c.mode);
  }
  if (c.mCode) {
    EXPECT_EQ(modal.mCode, *c.mCode);
  }
  if (c.x) {
    EXPECT_FLOAT_EQ(words.x, *c.x);
  }
  if (c.y) {
    EXPECT_FLOAT_EQ(words.y, *c.y);
  }
  if (c.z) {
    EXPECT_FLOAT_EQ(words.z, *c.z);
  }
  if (c.xSeen) {
    EXPECT_EQ(words.xSeen, *c.xSeen);
  }
  if (c.ySeen) {
    EXPECT_EQ(words.ySeen, *c.ySeen);
  }
  if (c.units) {
    EXPECT_EQ(modal.units, *c.units);
  }
  if (c.panelUnitsAfter) {
    EXPECT_EQ(host.panelUnits, *c.panelUnitsAfter);
  }
  if (c.unitSwitches) {
    EXPECT_EQ(host.unitSwitches, *c.unitSwitches);
  }
  if (c.knob) {
    EXPECT_DOUBLE_EQ(host.laserPowerKnob, *c.knob);
  }
  if (c.velocitySlide) {
    EXPECT_DOUBLE_EQ(host.xyVelocitySlide, *c.velocitySlide);
  }
}

// Test names may only hold letters, digits and underscores, so every other character of the row
// name becomes '_'. Two rows whose names differ only in punctuation would give the same test name.
// The cast to unsigned char keeps std::isalnum defined for bytes above 127.
INSTANTIATE_TEST_SUITE_P(Dialect, LineTable, ::testing::ValuesIn(kLines), [](const auto& info) {
  std::string n = info.param.name;
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

TEST(Interpreter, IAndJBelongToTheirLine) {
  StandaloneInterpreterHost host;
  GcodeInterpreter interpreter(host);
  GcodeWords words;
  GcodeModal modal;
  interpreter.parseLine("G02 X1 I0.5 J-0.25", words, modal, false);
  EXPECT_FLOAT_EQ(words.i, 0.5f);
  EXPECT_FLOAT_EQ(words.j, -0.25f);
  EXPECT_TRUE(words.iSeen);
  interpreter.parseLine("X2", words, modal, false);
  EXPECT_EQ(words.i, 0.0f);
  EXPECT_EQ(words.j, 0.0f);
  EXPECT_TRUE(words.iSeen);  // never cleared
}

// Only the first Z word sets the host's zMin and zMax (both to -0.5); a later Z1 moves words.z but
// leaves the host range untouched.
TEST(Interpreter, OnlyTheFirstZWordSetsTheZRange) {
  StandaloneInterpreterHost host;
  GcodeInterpreter interpreter(host);
  GcodeWords words;
  GcodeModal modal;
  interpreter.parseLine("G01 Z-0.5", words, modal, false);
  EXPECT_FLOAT_EQ(host.zMin, -0.5f);
  EXPECT_FLOAT_EQ(host.zMax, -0.5f);
  interpreter.parseLine("Z1", words, modal, false);
  EXPECT_FLOAT_EQ(host.zMin, -0.5f);
  EXPECT_FLOAT_EQ(words.z, 1.0f);
}

// ---- arcs ----

struct ArcCase {
  // Start point (sx, sy), end point (ex, ey), and i, j as the offset from the start to the centre.
  // The text is the full command arcCommand must produce.
  const char* name;
  float sx, sy, ex, ey, i, j;
  bool ccw;
  float countsPerInch;
  Units units;
  const char* text;
};

// Worked: "half circle from the left" starts at (-2, 0) with centre (-2+2, 0) = (0, 0), so the
// radius is 2 inches times 500 = 1000 counts. The start sits at 180 degrees from the centre, and
// clockwise to (2, 0) is -180. In the second row the same points as the first, taken clockwise,
// travel -270 instead of 90.
const ArcCase kArcs[] = {
    {"quarter counter-clockwise", 1, 0, 0, 1, -1, 0, true, 1000, Units::Inches, "CR 1000,0,90"},
    {"same points clockwise", 1, 0, 0, 1, -1, 0, false, 1000, Units::Inches, "CR 1000,0,-270"},
    {"full circle G03", 1, 0, 1, 0, -1, 0, true, 1000, Units::Inches, "CR 1000,0,360"},
    {"full circle G02 goes clockwise", 1, 0, 1, 0, -1, 0, false, 1000, Units::Inches,
     "CR 1000,0,-360"},
    // 25.4 mm through single precision is just below one inch: 999 counts, not 1000.
    {"metric radius truncates", 25.4f, 0, 0, 25.4f, -25.4f, 0, true, 1000, Units::Millimetres,
     "CR 999,0,90"},
    {"half circle from the left", -2, 0, 2, 0, 2, 0, false, 500, Units::Inches, "CR 1000,180,-180"},
    // End point on the centre: no radius exists; the controller refuses CR 0.
    {"degenerate end on centre", 1, 0, 0, 0, -1, 0, true, 1000, Units::Inches, "CR 0,0,0"},
};

class ArcTable : public ::testing::TestWithParam<ArcCase> {};

// arcCommand takes the end record first and the start record second, then the direction. The
// radius is scaled by countsPerInchX in the units the panel shows.
TEST_P(ArcTable, CommandText) {
  const ArcCase& c = GetParam();
  StandaloneInterpreterHost host;
  host.inputs.countsPerInchX = c.countsPerInch;
  host.panelUnits = c.units;
  GcodeInterpreter interpreter(host);
  GcodeWords start, end;
  start.x = c.sx, start.y = c.sy;
  end.x = c.ex, end.y = c.ey, end.i = c.i, end.j = c.j;
  const ArcCommand arc = interpreter.arcCommand(end, start, c.ccw);
  EXPECT_EQ(arc.text, c.text);
  // Only the degenerate row expects the command to be marked undefined.
  EXPECT_EQ(arc.defined, std::string(c.text) != "CR 0,0,0");
}

INSTANTIATE_TEST_SUITE_P(Arcs, ArcTable, ::testing::ValuesIn(kArcs), [](const auto& info) {
  std::string n = info.param.name;
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

// In lathe mode the radius uses countsPerInchW: a 1-inch radius gives 3000 counts, not the 1000
// that countsPerInchX would give.
TEST(Interpreter, LatheModeScalesTheRadiusWithW) {
  StandaloneInterpreterHost host;
  host.inputs.countsPerInchX = 1000;
  host.inputs.countsPerInchW = 3000;
  host.inputs.latheMode = true;
  GcodeInterpreter interpreter(host);
  GcodeWords start, end;
  start.x = 1;
  // end.x keeps its default of 0, so the arc runs from (1, 0) to (0, 1) around (0, 0), a quarter
  // turn counter-clockwise.
  end.y = 1, end.i = -1;
  EXPECT_EQ(interpreter.arcCommand(end, start, true).text, "CR 3000,0,90");
}

// Random consistent arcs: the command, played the way the controller plays "CR" (centre =
// start - r(cos θ, sin θ), end at θ + Δ), comes back to the programmed end point within the
// controller's resolution (1/256 degree, one count of radius), with the programmed radius and
// the sign of the programmed direction.
TEST(Interpreter, ArcsReachTheirEndPoint) {
  // A fixed seed makes the 500 arcs, and any failure, the same on every run.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  StandaloneInterpreterHost host;
  host.inputs.countsPerInchX = 10000;
  GcodeInterpreter interpreter(host);
  for (int n = 0; n < 500; ++n) {
    const double cx = unit(rng) * 10 - 5, cy = unit(rng) * 10 - 5;
    // Radii run from 0.1 to 4.1 inches, which is at least 1000 counts at 10000 counts per inch.
    const double r = 0.1 + unit(rng) * 4;
    const double a0 = unit(rng) * 2 * M_PI;
    // The sweep covers 5% to 95% of a turn, 18 to 342 degrees, so no arc is close to zero or to a
    // full circle.
    const double sweep = (0.05 + unit(rng) * 0.9) * 2 * M_PI;
    const bool ccw = unit(rng) < 0.5;
    const double a1 = ccw ? a0 + sweep : a0 - sweep;
    GcodeWords start, end;
    start.x = float(cx + r * std::cos(a0));
    start.y = float(cy + r * std::sin(a0));
    end.x = float(cx + r * std::cos(a1));
    end.y = float(cy + r * std::sin(a1));
    // The centre offset is taken from the start after it has been rounded to float, so start plus
    // (i, j) lands back on the chosen centre.
    end.i = float(cx - start.x);
    end.j = float(cy - start.y);
    const ArcCommand arc = interpreter.arcCommand(end, start, ccw);
    SCOPED_TRACE(arc.text);
    // 1e-3 inch is ten counts of radius at this resolution.
    EXPECT_NEAR(arc.radiusCounts / 10000.0, r, 1e-3);
    // Travel is positive exactly for counter-clockwise arcs and negative for clockwise ones.
    EXPECT_EQ(arc.travelAngle > 0, ccw);
    EXPECT_NEAR(std::fabs(arc.travelAngle), sweep * 180 / M_PI, 0.01);
    // The text carries the angles as sent.
    float rr0, th0, dt0;
    // The text must hold three numbers in the form "CR r,θ,Δ", matching the fields startAngle and
    // travelAngle.
    ASSERT_EQ(std::sscanf(arc.text.c_str(), "CR %f,%f,%f", &rr0, &th0, &dt0), 3);
    EXPECT_NEAR(th0, arc.startAngle, 1e-4);
    EXPECT_NEAR(dt0, arc.travelAngle, 1e-4);
    const double rr = arc.radiusCounts / 10000.0;
    const double th = arc.startAngle * M_PI / 180, dt = arc.travelAngle * M_PI / 180;
    // Replays the command: the centre is found by stepping back from the start along the start
    // angle, and the end lies at the start angle plus the travel.
    const double ccx = start.x - rr * std::cos(th), ccy = start.y - rr * std::sin(th);
    const double px = ccx + rr * std::cos(th + dt), py = ccy + rr * std::sin(th + dt);
    // Two angle steps of 1/256 degree along the radius, plus a fixed 3e-4. For rr = 1 this is
    // 2*(π/180/256) ≈ 1.36e-4, so about 4.4e-4 in all.
    const double tolerance = rr * 2.0 * (M_PI / 180 / 256) + 3e-4;
    EXPECT_NEAR(px, end.x, tolerance);
    EXPECT_NEAR(py, end.y, tolerance);
  }
}

// Numbers are read as the C library reads them, to the last bit, whatever their form: short
// decimals (read with one exact division), long ones, exponents, leading zeros, and values at
// and around 2^24, where a float stops holding every integer.
TEST(Interpreter, NumbersReadAsTheLibraryReadsThem) {
  std::mt19937 random(16);
  // Fixed numbers come first: values around 2^24, very small and very large magnitudes, signed
  // zeros, a bare leading or trailing point, padded zeros, exponents in both cases, and a value
  // near the top of the float range.
  std::vector<std::string> numbers = {"16777216", "16777217", "16777218", "1677721.7", "1677721.9",
                                      "0.0000000001", "0.00000000001", "9999999999.5", "-0",
                                      "-0.0000", ".5", "5.", "007.2500", "1e3", "2.5E-3",
                                      "123456789012345678901234567890", "0.1", "0.7", "3.4028235e38"};
  // The form draw is used twice: below 3 (three in ten) adds a minus sign, and exactly 0 (one in
  // ten) adds an exponent from -4 to 5.
  std::uniform_int_distribution<int> wholeDigits(0, 9), decimals(0, 12), digit(0, 9), form(0, 9);
  for (int n = 0; n < 200000; ++n) {
    std::string text = form(random) < 3 ? "-" : "";
    const int w = wholeDigits(random), d = decimals(random);
    for (int k = 0; k < w; ++k) text += static_cast<char>('0' + digit(random));
    // With no whole digits the text always gets a point and at least one decimal digit, so it is
    // never empty or a bare "." or "-". With whole digits and no decimals it stays an integer.
    if (d > 0 || w == 0) text += '.';
    for (int k = 0; k < d || (w == 0 && k == 0); ++k) text += static_cast<char>('0' + digit(random));
    if (form(random) == 0) text += "e" + std::to_string(digit(random) - 4);
    numbers.push_back(text);
  }
  StandaloneInterpreterHost host;
  GcodeInterpreter interpreter(host);
  for (const std::string& text : numbers) {
    GcodeWords words;
    GcodeModal modal;
    // Each number is read as an X word, which must be accepted. ASSERT stops at the first failure
    // and prints its text.
    ASSERT_TRUE(interpreter.parseLine(("X" + text).c_str(), words, modal, false)) << text;
    const float expected = std::strtof(text.c_str(), nullptr);
    // The comparison is bit for bit, so -0 must differ from 0 and the last rounding bit must match
    // strtof; EXPECT_FLOAT_EQ would let both of these pass.
    ASSERT_EQ(std::memcmp(&words.x, &expected, sizeof expected), 0)
        << text << " read as " << words.x << ", the library reads " << expected;
  }
}

TEST(Interpreter, CountsNeverOverflow) {
  EXPECT_EQ(truncCounts(std::nan("")), 0);
  EXPECT_EQ(truncCounts(1e30), 2147483647);
  EXPECT_EQ(truncCounts(-1e30), -2147483647 - 1);
  EXPECT_EQ(truncCounts(-1.9), -1);
  EXPECT_EQ(truncCounts(999.9999), 999);
}

}  // namespace
}  // namespace vorn::gcode
