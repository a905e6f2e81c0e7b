// Drawings as CAD programs write them: the cuts the built-in reader makes of each must lie on the
// outlines CAD shows, and cover them. The outlines beside each fixture (.expected) were drawn by
// ezdxf from the same file (tests/fixtures/import/cad/make_fixtures.py).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "ImportTestSupport.h"
#include "core/Format.h"
#include "import/DrawingFile.h"

namespace vorn {
namespace {

using test::EntitiesOnly;
using test::Lines;

// A point in drawing units. The reference outlines and the sampled cuts both use it, so the two
// can be measured against each other.
struct Pt {
  double x, y;
};
using Outline = std::vector<Pt>;

// Reads one "x y" pair per text line. A blank line closes the current outline, and runs of blank
// lines never leave an empty outline behind. A missing or unreadable file gives an empty result,
// which the caller's ASSERT_FALSE(expected.empty()) turns into a failure.
std::vector<Outline> ReadExpected(const std::string& path) {
  std::ifstream in(path);
  // Starts with one empty outline so that the first point read has somewhere to go.
  std::vector<Outline> outlines(1);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) {
      if (!outlines.back().empty()) outlines.emplace_back();
      continue;
    }
    std::istringstream fields(line);
    // The point starts at zero, so a field that does not parse leaves 0 in its place rather than
    // garbage.
    Pt p{};
    fields >> p.x >> p.y;
    outlines.back().push_back(p);
  }
  // A file that ends in a blank line, or holds no points at all, leaves an empty last outline; it
  // is dropped here.
  if (outlines.back().empty()) outlines.pop_back();
  return outlines;
}

// The records as outlines, arcs sampled finely enough that the samples' chords stay within
// 1e-5 of the arc.
std::vector<Outline> RecordOutlines(const std::vector<CutEntity>& records) {
  std::vector<Outline> outlines;
  for (const CutEntity& e : records) {
    // Only lines and arcs become outlines; records of any other kind add nothing to the
    // comparison.
    if (e.kind == kKindLine) {
      outlines.push_back({{e.x1, e.y1}, {e.x2, e.y2}});
    } else if (e.kind == kKindArc) {
      // Arcs run from startAngle to endAngle counter-clockwise. A negative difference means the
      // arc crosses angle 0, so a full turn is added: for example, 350° to 10° becomes a span of
      // 20°. Equal angles give a span of 0 and nine copies of one point.
      double span = e.endAngle - e.startAngle;
      if (span < 0) span += 2 * M_PI;
      // For a chord of angle θ the gap to the arc is about rθ²/8. With n = span·sqrt(r/8e-5), θ =
      // sqrt(8e-5/r), so the gap is about r·(8e-5/r)/8 = 1e-5 for any radius. At least 8 steps are
      // always taken.
      const int n = std::max(8, static_cast<int>(std::ceil(span * std::sqrt(e.radius / 8e-5))));
      Outline arc;
      for (int i = 0; i <= n; ++i) {
        const double t = e.startAngle + span * i / n;
        arc.push_back({e.x1 + e.radius * std::cos(t), e.y1 + e.radius * std::sin(t)});
      }
      outlines.push_back(arc);
    }
  }
  return outlines;
}

// Distance from p to the nearest point of segment ab. With p=(1,1), a=(0,0), b=(2,0): t=0.5, foot
// (1,0), distance 1. With p=(3,1): t=1.5 is clamped to 1, so the foot is (2,0) and the distance is
// √2. A zero-length segment keeps t=0 and measures to a.
double SegmentDistance(const Pt& p, const Pt& a, const Pt& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double length2 = dx * dx + dy * dy;
  double t = length2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// The farthest any point of `from` lies from the outlines `to`, and where.
std::pair<double, Pt> Farthest(const std::vector<Outline>& from, const std::vector<Outline>& to) {
  // Only the vertices of `from` are measured, never the points between them, which is why arcs are
  // sampled densely before they get here. An empty `to` leaves best at INFINITY, and that fails
  // any tolerance.
  double worst = 0;
  Pt where{};
  for (const Outline& o : from) {
    for (const Pt& p : o) {
      double best = INFINITY;
      for (const Outline& q : to) {
        // A one-point outline has no segment, so it is measured as a point.
        if (q.size() == 1) best = std::min(best, std::hypot(p.x - q[0].x, p.y - q[0].y));
        // The search stops early once a point is found to lie exactly on `to`.
        for (size_t i = 1; i < q.size() && best > 0; ++i) {
          best = std::min(best, SegmentDistance(p, q[i - 1], q[i]));
        }
      }
      // The comparison is strict, so `where` keeps the first point with the worst distance. If
      // every distance is 0, it stays (0,0).
      if (best > worst) {
        worst = best;
        where = p;
      }
    }
  }
  return {worst, where};
}

// Scans a drawing with the rows loading it gives (frozen and off layers switched off).
test::Scan ScanAsLoaded(const std::string& text) {
  // The layer table is read the way loading reads it, and the rows are filled from it. The result
  // is one enabled flag per row, in row order, for the scan.
  DxfTokenizer in(text);
  const std::vector<DrawingLayer> layers = readLayerTable(in);
  LayerRows rows = initialLayerRows();
  fillRowsFromLayers(rows, layers);
  std::vector<bool> enabled;
  for (const LayerRow& row : rows) enabled.push_back(row.enabled);
  return test::ScanText(text, enabled);
}

std::string ReadFile(const std::string& path) {
  // Binary mode passes the file's bytes, line endings included, to the tokenizer unchanged. A
  // missing file yields empty text.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(CadDrawings, CutsLieOnWhatCadShowsAndCoverIt) {
  // Curves are flattened within 0.001; the reference outlines within 0.0002.
  constexpr double kTolerance = 0.0012;
  const char* const names[] = {
      "blocks_R12",   "blocks_R2000",  "blocks_R2018",   "curves_R2000", "curves_R2018",
      "mirrored_R12", "mirrored_R2000", "mirrored_R2018", "hatch_R2000",  "hatch_R2018",
      "solids_R12",   "solids_R2000",  "solids_R2018",   "hidden_R12",   "hidden_R2000",
      "hidden_R2018", "widths_R12",    "splinefit_R12"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const std::string base = test::FixturePath(std::string("cad/") + name);
    const test::Scan scan = ScanAsLoaded(ReadFile(base + ".dxf"));
    // ASSERT returns from the whole test, so the fixtures after a failing one are not checked.
    ASSERT_EQ(scan.outcome, ScanOutcome::Completed);
    const std::vector<Outline> expected = ReadExpected(base + ".expected");
    const std::vector<Outline> cut = RecordOutlines(scan.records);
    ASSERT_FALSE(expected.empty());
    ASSERT_FALSE(cut.empty());
    // Cut to reference: every cut vertex must lie on a CAD outline.
    const auto [off, offAt] = Farthest(cut, expected);
    EXPECT_LE(off, kTolerance) << "a cut leaves the drawing at " << offAt.x << ", " << offAt.y;
    // Reference to cut: every reference point must be reached by some cut, so nothing drawn is
    // left out.
    const auto [missed, missedAt] = Farthest(expected, cut);
    EXPECT_LE(missed, kTolerance) << "the drawing is not cut at " << missedAt.x << ", "
                                  << missedAt.y;
  }
}

TEST(CadDrawings, WhatIsNotCutIsNamedWithItsCount) {
  // Each skipped kind maps to how many entities of it were not cut. The empty map for blocks_R2000
  // means that everything in that drawing is cut.
  const struct {
    const char* name;
    std::map<std::string, size_t> skipped;
  } cases[] = {
      {"hidden_R12", {{"3DFACE", 1}, {"POINT", 2}, {"TEXT", 1}, {"polyface mesh", 1}}},
      {"hidden_R2000",
       {{"3DFACE", 1}, {"MTEXT", 1}, {"POINT", 2}, {"TEXT", 1}, {"polyface mesh", 1}}},
      {"blocks_R2000", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const test::Scan scan =
        ScanAsLoaded(ReadFile(test::FixturePath(std::string("cad/") + c.name + ".dxf")));
    EXPECT_EQ(scan.counters.skipped, c.skipped);
  }
  // The summary string lists "count kind" pairs joined by ", ".
  EXPECT_EQ(skippedKinds({{"POINT", 2}, {"TEXT", 1}}), "2 POINT, 1 TEXT");
  // Values of 0 inside what is not cut are values, never the start of something else.
  const test::Scan zeros = test::ScanText(EntitiesOnly(
      Lines({"0", "TEXT", "8", "0", "10", "0", "20", "0", "40", "0", "1", "0", "0", "VERTEX", "8",
             "0", "10", "0", "20", "0", "0", "LINE", "8", "0", "10", "0", "20", "0", "11", "1",
             "21", "0"})));
  // Only the TEXT is named as skipped. The stray VERTEX, with no POLYLINE around it, is not
  // counted, and exactly one record comes out of the three entities.
  EXPECT_EQ(zeros.counters.skipped, (std::map<std::string, size_t>{{"TEXT", 1}}));
  EXPECT_EQ(zeros.records.size(), 1u);
}

// An entity in its own coordinate system with the extrusion (0, 0, -1) is seen from below: X is
// mirrored. Each case is checked against the mirror image the test draws itself.
TEST(CadDrawings, MirroredExtrusionMirrorsX) {
  // Group codes 210, 220 and 230 give the extrusion direction (0, 0, -1). They are appended after
  // each entity's other groups.
  const std::string down = Lines({"210", "0", "220", "0", "230", "-1"});
  struct Case {
    const char* what;
    std::string entity;
    std::vector<Outline> expected;  // in world coordinates
  };
  // 4097 samples per arc. For the radius-1 quarter arc the chord gap is about (π/2/4096)²/8 ≈
  // 2e-8, far below the 1e-4 allowed.
  const auto arcPoints = [](double cx, double cy, double r, double from, double to) {
    Outline o;
    for (int i = 0; i <= 4096; ++i) {
      const double t = from + (to - from) * i / 4096;
      o.push_back({cx + r * std::cos(t), cy + r * std::sin(t)});
    }
    return o;
  };
  // Mirroring X maps (x, y) to (-x, y) and an angle θ to π−θ. The arc round (2,1) from 0° to 90°
  // therefore becomes the arc round (-2,1) from 90° to 180°.
  const std::vector<Case> cases = {
      {"arc from 0 to 90 degrees round (2, 1): round (-2, 1) from 90 to 180",
       Lines({"0", "ARC", "8", "0", "10", "2", "20", "1", "40", "1", "50", "0", "51", "90"}) + down,
       {arcPoints(-2, 1, 1, M_PI / 2, M_PI)}},
      {"circle round (5, 1)",
       Lines({"0", "CIRCLE", "8", "0", "10", "5", "20", "1", "40", "0.5"}) + down,
       {arcPoints(-5, 1, 0.5, 0, 2 * M_PI)}},
      {"lightweight polyline with a bulge",
       Lines({"0", "LWPOLYLINE", "8", "0", "90", "3", "70", "0", "10", "1", "20", "4", "42", "1",
              "10", "3", "20", "4", "10", "3", "20", "6"}) +
           down,
       // The half circle from (1,4) to (3,4) bulges below the chord; mirrored it runs from
       // (-1,4) to (-3,4), still below.
       {arcPoints(-2, 4, 1, M_PI, 2 * M_PI), {{-3, 4}, {-3, 6}}}},
      {"polyline and its vertices",
       Lines({"0", "POLYLINE", "8", "0", "66", "1", "70", "1"}) + down +
           Lines({"0", "VERTEX", "8", "0", "10", "1", "20", "0", "0", "VERTEX", "8", "0", "10",
                  "2", "20", "0", "0", "VERTEX", "8", "0", "10", "2", "20", "1", "0", "SEQEND"}),
       {{{-1, 0}, {-2, 0}, {-2, 1}, {-1, 0}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const test::Scan scan = test::ScanText(EntitiesOnly(c.entity));
    ASSERT_EQ(scan.outcome, ScanOutcome::Completed);
    const std::vector<Outline> cut = RecordOutlines(scan.records);
    ASSERT_FALSE(cut.empty());
    // The cut must lie on the mirror image, and the mirror image must be covered by the cut; the
    // two directions have separate bounds.
    EXPECT_LE(Farthest(cut, c.expected).first, 1e-4);
    EXPECT_LE(Farthest(c.expected, cut).first, 2e-3);
  }
}

// A block reference inside its own block never ends: the depth bound stops it, and says so.
TEST(CadDrawings, ABlockThatHoldsItselfEnds) {
  // Block LOOP holds a line from (0,0) to (1,0) and an INSERT of itself at (0,1). The entity
  // section refers to it as "loop" in lower case, and the records coming out show that name
  // resolves to the block.
  const std::string text =
      Lines({"0", "SECTION", "2", "BLOCKS", "0", "BLOCK", "8", "0", "2", "LOOP", "70", "0", "10",
             "0", "20", "0", "0", "LINE", "8", "0", "10", "0", "20", "0", "11", "1", "21", "0",
             "0", "INSERT", "8", "0", "2", "LOOP", "10", "0", "20", "1", "0", "ENDBLK", "0",
             "ENDSEC"}) +
      EntitiesOnly(Lines({"0", "INSERT", "8", "0", "2", "loop", "10", "0", "20", "0"}));
  const test::Scan scan = test::ScanText(text);
  ASSERT_EQ(scan.outcome, ScanOutcome::Completed);
  // One line per level: the reference itself and 16 nested levels.
  EXPECT_EQ(scan.records.size(), 16u);
  // Each nested level adds the INSERT's Y offset of 1, so record i lies at Y = i and the records
  // come out in depth order.
  for (size_t i = 0; i < scan.records.size(); ++i) EXPECT_DOUBLE_EQ(scan.records[i].y1, double(i));
  // The depth stop is counted once under this name, not once per level.
  EXPECT_EQ(scan.counters.skipped.at("block reference nested too deep"), 1u);
}

// Builds a HEADER section whose $INSUNITS value is given in group 70, then appends the rest of the
// drawing.
std::string WithUnits(int insunits, const std::string& rest) {
  return Lines({"0", "SECTION", "2", "HEADER", "9", "$INSUNITS", "70", std::to_string(insunits),
                "0", "ENDSEC"}) +
         rest;
}

// A drawing with units is written in them, with G20 or G21 first; the rows' inches (feed, safe
// height) follow. One without units is written as it always was.
TEST(CadConversion, UnitsOfTheDrawingAreTheProgramsUnits) {
  // A LINE on layer 0 ending at (2,1); its start is left to the default, which the output shows as
  // (0,0).
  const std::string line = EntitiesOnly(test::Entity("LINE", "0", {{11, 2}, {21, 1}}));
  // In millimetre programs the row's inch figures are multiplied by 25.4: F0.50 becomes 12.70 and
  // Z0.2000 becomes 5.0800, while the power word P5.10 stays as it is. Feet scale by 12 (2 → 24)
  // and centimetres by 10 (2 → 20).
  const struct {
    const char* what;
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"no units", line,
       {"M06", "G00 X0.0000 Y0.0000", "// (layer 0, '0')", "P5.10", "F0.50", "G01 Z0.0000",
        "G01 X2.0000 Y1.0000", "G00 Z0.2000", "G00 X0.0 Y0.0", "M05", "M05", "G00 X0 Y0"}},
      {"inches", WithUnits(1, line),
       {"M06", "G20", "G00 X0.0000 Y0.0000", "// (layer 0, '0')", "P5.10", "F0.50",
        "G01 Z0.0000", "G01 X2.0000 Y1.0000", "G00 Z0.2000", "G00 X0.0 Y0.0", "M05", "M05",
        "G00 X0 Y0"}},
      {"feet become inches", WithUnits(2, line),
       {"M06", "G20", "G00 X0.0000 Y0.0000", "// (layer 0, '0')", "P5.10", "F0.50",
        "G01 Z0.0000", "G01 X24.0000 Y12.0000", "G00 Z0.2000", "G00 X0.0 Y0.0", "M05", "M05",
        "G00 X0 Y0"}},
      {"millimetres", WithUnits(4, line),
       {"M06", "G21", "G00 X0.0000 Y0.0000", "// (layer 0, '0')", "P5.10", "F12.70",
        "G01 Z0.0000", "G01 X2.0000 Y1.0000", "G00 Z5.0800", "G00 X0.0 Y0.0", "M05", "M05",
        "G00 X0 Y0"}},
      {"centimetres become millimetres", WithUnits(5, line),
       {"M06", "G21", "G00 X0.0000 Y0.0000", "// (layer 0, '0')", "P5.10", "F12.70",
        "G01 Z0.0000", "G01 X20.0000 Y10.0000", "G00 Z5.0800", "G00 X0.0 Y0.0", "M05", "M05",
        "G00 X0 Y0"}},
  };
  for (const auto& c : cases) {
    const test::Program program = test::Convert(c.text);
    EXPECT_EQ(program.lines, c.lines) << c.what;
  }
}

TEST(CadConversion, SvgInMillimetresIsWrittenInMillimetres) {
  test::ScratchDir dir;
  // The page is 100 mm wide over a viewBox 100 units wide, so one user unit is one millimetre.
  const std::string drawing = dir.write(
      "plate.svg",
      R"~(<svg xmlns="http://www.w3.org/2000/svg" width="100mm" height="50mm" viewBox="0 0 100 50">)~"
      R"~(<rect x="10" y="10" width="80" height="30" fill="none" stroke="#ff0000"/></svg>)~");
  ImportState state;
  state.inputPath = drawing;
  LayerRows rows = initialLayerRows();
  fillRowsFromLayers(rows, readLayerTable(drawing));
  PreviewLists preview;
  const GenerateResult result = generateProgram(state, rows, false, {}, preview, {});
  ASSERT_EQ(result.outcome, GenerateOutcome::Converted);
  const std::vector<std::string> lines = test::ReadLines(result.outputPath);
  ASSERT_GT(lines.size(), 2u);
  // As in the DXF programs, the unit word comes right after the first line.
  EXPECT_EQ(lines[1], "G21");
  EXPECT_EQ(result.convert.units.gcode, 21);
  // The rectangle as drawn: 80 x 30 mm, its lower-left corner 10 mm from the page's.
  EXPECT_NEAR(result.convert.extents.xMin, 10, 1e-6);
  EXPECT_NEAR(result.convert.extents.xMax, 90, 1e-6);
  EXPECT_NEAR(result.convert.extents.yMin, 10, 1e-6);
  EXPECT_NEAR(result.convert.extents.yMax, 40, 1e-6);
}

TEST(CadConversion, EveryLayerIsCutWithItsOwnRow) {
  std::vector<std::string> names;
  std::string body;
  for (int i = 0; i < 8; ++i) {
    names.push_back("L" + std::to_string(i));
    // Layer Li holds a circle of radius 1 centred at (3i, 0).
    body += test::Entity("CIRCLE", names.back(), {{10, 3.0 * i}, {40, 1}});
  }
  const test::Program program = test::Convert(
      test::WithLayers(names, body), [](LayerRows& rows) {
        // An ASSERT inside the lambda only leaves the lambda. The rows would then keep their
        // initial watts, and the P checks below would fail.
        ASSERT_EQ(rows.size(), 8u);
        for (size_t i = 0; i < rows.size(); ++i) rows[i].watts = 10 + static_cast<double>(i);
      });
  for (int i = 0; i < 8; ++i) {
    const std::string comment = "// (layer " + std::to_string(i) + ", 'L" + std::to_string(i) + "')";
    const auto at = std::find(program.lines.begin(), program.lines.end(), comment);
    ASSERT_NE(at, program.lines.end()) << comment;
    // Each layer's block runs: rapid to the circle's start at (3i+1, 0), then the layer comment,
    // then that row's power (10+i watts, written "P%d.00").
    EXPECT_EQ(*(at + 1), format("P%d.00", 10 + i)) << comment;
    EXPECT_EQ(*(at - 1), format("G00 X%d.0000 Y0.0000", 3 * i + 1)) << comment;
  }
}

TEST(CadConversion, ADrawingWithoutTablesCutsTheLayersItsEntitiesName) {
  const test::Program program =
      test::Convert(EntitiesOnly(test::Entity("LINE", "CUT", {{11, 1}}) +
                                 test::Entity("LINE", "ENGRAVE", {{10, 5}, {11, 6}})));
  // Both lines are cut even though no layer table names their layers.
  EXPECT_EQ(program.result.convert.entities, 2u);
  EXPECT_NE(std::find(program.lines.begin(), program.lines.end(), "// (layer 0, 'CUT')"),
            program.lines.end());
  EXPECT_NE(std::find(program.lines.begin(), program.lines.end(), "// (layer 1, 'ENGRAVE')"),
            program.lines.end());
}

// A closed LWPOLYLINE (group 70 is 1) with four corners, taken counter-clockwise from (x0, y0).
// std::to_string writes six decimals.
std::string Square(double x0, double y0, double size) {
  return Lines({"0", "LWPOLYLINE", "8", "0", "90", "4", "70", "1", "10", std::to_string(x0), "20",
                std::to_string(y0), "10", std::to_string(x0 + size), "20", std::to_string(y0),
                "10", std::to_string(x0 + size), "20", std::to_string(y0 + size), "10",
                std::to_string(x0), "20", std::to_string(y0 + size)});
}

// Sorted inner shapes first, a part's holes and the shapes inside them are cut before the part;
// each record of the program is told to its shape by where it lies.
TEST(CadConversion, InnerShapesAreCutBeforeTheShapeAroundThem) {
  // Part one is the square 0..10 holding the square 2..6, which in turn holds a circle of radius
  // 0.5 at (4,4). Part two is the square 20..30 holding a circle of radius 1 at (25,5).
  const std::string text = EntitiesOnly(
      Square(0, 0, 10) + Square(2, 2, 4) + test::Entity("CIRCLE", "0", {{10, 4}, {20, 4}, {40, 0.5}}) +
      Square(20, 0, 10) + test::Entity("CIRCLE", "0", {{10, 25}, {20, 5}, {40, 1}}));
  // Circles are tested first, with 1e-3 allowed, since the program's coordinates carry only four
  // decimals. onSquare needs the point inside the box, widened by 1e-6, and on one of its four
  // edges.
  const auto shapeOf = [](double x, double y) {
    const auto onSquare = [](double x, double y, double x0, double y0, double size) {
      const bool inX = x >= x0 - 1e-6 && x <= x0 + size + 1e-6;
      const bool inY = y >= y0 - 1e-6 && y <= y0 + size + 1e-6;
      return inX && inY &&
             (std::fabs(x - x0) < 1e-6 || std::fabs(x - x0 - size) < 1e-6 ||
              std::fabs(y - y0) < 1e-6 || std::fabs(y - y0 - size) < 1e-6);
    };
    if (std::fabs(std::hypot(x - 4, y - 4) - 0.5) < 1e-3) return "small circle";
    if (std::fabs(std::hypot(x - 25, y - 5) - 1) < 1e-3) return "hole";
    if (onSquare(x, y, 2, 2, 4)) return "inner square";
    if (onSquare(x, y, 0, 0, 10)) return "outer square";
    if (onSquare(x, y, 20, 0, 10)) return "second part";
    return "nowhere";
  };
  ConvertOptions sorted;
  sorted.sortObjects = true;
  std::vector<std::string> order;
  const test::Program program = test::Convert(text, {}, sorted);
  for (const std::string& line : program.lines) {
    double x, y;
    if (std::sscanf(line.c_str(), "G01 X%lf Y%lf", &x, &y) != 2) continue;
    const std::string shape = shapeOf(x, y);
    // Repeats collapse, so `order` holds one entry per unbroken run of cuts. Five entries
    // therefore mean each shape was cut in a single run.
    if (order.empty() || order.back() != shape) order.push_back(shape);
  }
  // Each shape is cut in one go, and never before a shape inside it.
  ASSERT_EQ(order.size(), 5u) << ::testing::PrintToString(order);
  const auto at = [&order](const char* shape) {
    return std::find(order.begin(), order.end(), shape) - order.begin();
  };
  EXPECT_LT(at("small circle"), at("inner square"));
  EXPECT_LT(at("inner square"), at("outer square"));
  EXPECT_LT(at("hole"), at("second part"));
  // std::find returns end() when nothing matches, so an index of 5 means no cut point fell outside
  // the five shapes.
  EXPECT_EQ(at("nowhere"), 5);

  // The nearest-neighbour order alone is the one the store's plain tour gives.
  ConvertOptions nearest = sorted;
  nearest.sortOrder = SortOrder::Nearest;
  const test::Program plain = test::Convert(text, {}, nearest);
  DxfTokenizer in(text);
  const std::vector<DrawingLayer> layers = readLayerTable(in);
  EntityStore store;
  ConversionStatus status(nullptr, {});
  // The same tokenizer goes from the layer-table read straight into the entity scan, in that
  // order.
  ASSERT_EQ(scanPriorityEntities(in, 1, layers, {true}, store, status), ScanOutcome::Completed);
  orderEntities(store, 0, 0.2f, status);
  std::vector<std::string> starts;
  for (const std::string& line : plain.lines) {
    // The two rapids back to the origin at the end are written in other formats, so they are left
    // out. Only the starts of shapes remain.
    if (line.rfind("G00 X", 0) == 0 && line != "G00 X0.0 Y0.0" && line != "G00 X0 Y0") {
      starts.push_back(line);
    }
  }
  ASSERT_FALSE(starts.empty());
  const CutPoint first = cutStartPoint(store.records().front());
  EXPECT_EQ(starts.front(), format("G00 X%.4f Y%.4f", first.x, first.y));
  // The nearest-neighbour order must differ from the inner-first order for this drawing; otherwise
  // the first half of the test would prove nothing.
  EXPECT_NE(plain.lines, program.lines);
}

TEST(CadConversion, LoopsCutEachShapeThatManyTimesInARow) {
  const std::string text =
      EntitiesOnly(Square(0, 0, 1) + test::Entity("LINE", "0", {{10, 5}, {11, 6}}));
  const test::Program program =
      test::Convert(text, [](LayerRows& rows) { rows[0].loops = 3; });
  // Only moves that give X are kept; G01 Z plunges and G00 Z lifts do not match these prefixes.
  std::vector<std::string> cuts, rapids;
  for (const std::string& line : program.lines) {
    if (line.rfind("G01 X", 0) == 0) cuts.push_back(line);
    if (line.rfind("G00 X", 0) == 0) rapids.push_back(line);
  }
  // The square starts at (0,0) and ends back there, so one pass's sides end at X0 Y0.
  const std::vector<std::string> side = {"G01 X1.0000 Y0.0000", "G01 X1.0000 Y1.0000",
                                         "G01 X0.0000 Y1.0000", "G01 X0.0000 Y0.0000"};
  std::vector<std::string> want;
  for (int pass = 0; pass < 3; ++pass) want.insert(want.end(), side.begin(), side.end());
  // The line from (5,0) to (6,0) is cut three times. Each pass is preceded by a rapid back to
  // (5,0), as the expected rapids show.
  for (int pass = 0; pass < 3; ++pass) want.push_back("G01 X6.0000 Y0.0000");
  EXPECT_EQ(cuts, want);
  // The square's passes run on without a lift; the open line goes back to its start each time.
  EXPECT_EQ(rapids, (std::vector<std::string>{"G00 X0.0000 Y0.0000", "G00 X5.0000 Y0.0000",
                                              "G00 X5.0000 Y0.0000", "G00 X5.0000 Y0.0000",
                                              "G00 X0.0 Y0.0", "G00 X0 Y0"}));
}

TEST(CadConversion, PlacedAtTheOriginTheLowerLeftCornerIsX0Y0) {
  // The circle at (-3,-2) with radius 1 covers X -4..-2 and Y -3..-1. The bulge-1 polyline from
  // (0,0) to (2,0) is a half circle of radius 1.
  const std::string text =
      EntitiesOnly(test::Entity("CIRCLE", "0", {{10, -3}, {20, -2}, {40, 1}}) +
                   Lines({"0", "LWPOLYLINE", "8", "0", "90", "2", "70", "0", "10", "0", "20", "0",
                          "42", "1", "10", "2", "20", "0"}));
  ConvertOptions options;
  options.placeAtOrigin = true;
  const test::Program program = test::Convert(text, {}, options);
  // The box of the true geometry: the circle reaches X -4, Y -3; the bulge's half circle Y -1
  // and X 2.
  EXPECT_NEAR(program.result.convert.drawn.xMin, -4, 1e-9);
  EXPECT_NEAR(program.result.convert.drawn.yMin, -3, 1e-9);
  EXPECT_NEAR(program.result.convert.drawn.xMax, 2, 1e-9);
  EXPECT_NEAR(program.result.convert.drawn.yMax, 0, 1e-9);
  // Placing at the origin shifts everything by +4 in X and +3 in Y, so the 6 × 3 box becomes 0..6,
  // 0..3.
  EXPECT_NEAR(program.result.convert.extents.xMin, 0, 1e-9);
  EXPECT_NEAR(program.result.convert.extents.yMin, 0, 1e-9);
  EXPECT_NEAR(program.result.convert.extents.xMax, 6, 1e-9);
  EXPECT_NEAR(program.result.convert.extents.yMax, 3, 1e-9);
  // If no G01 line parses, these stay at INFINITY and the checks below fail.
  double xMin = INFINITY, yMin = INFINITY;
  for (const std::string& line : program.lines) {
    double x, y;
    if (std::sscanf(line.c_str(), "G01 X%lf Y%lf", &x, &y) != 2) continue;
    xMin = std::min(xMin, x);
    yMin = std::min(yMin, y);
  }
  // The cut points come from flattened curves, so the lowest point written may sit up to the
  // flattening error away from the true edge. The 1e-3 bound allows for that.
  EXPECT_NEAR(xMin, 0, 1e-3);
  EXPECT_NEAR(yMin, 0, 1e-3);
}

}  // namespace
}  // namespace vorn
