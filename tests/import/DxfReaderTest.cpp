// The built-in DXF reader: layer table, entity kinds, polylines and bulges, block skipping,
// layers without rows, malformed and hostile input.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

#include "ImportTestSupport.h"
#include "core/Format.h"
#include "import/DxfReader.h"

namespace vorn {
namespace {

// Numbers in a drawing read exactly as the C library reads them, bit for bit, whichever way
// the reader takes: plain decimals, signs, exponents, long digit runs, text after a number,
// hexadecimal, infinities, values out of range; group codes as strtol reads them.
TEST(DxfTokens, NumbersReadAsTheCLibraryReadsThem) {
  // Edge tokens: signed zeros, bare signs and dots, the empty string, overflow and underflow, the
  // smallest subnormal, hexadecimal floats, inf and nan, trailing text, and digit runs longer than
  // a double holds.
  std::vector<std::string> reals = {
      "0", "-0", "1", "-1", "0.1", ".5", "-.5", "5.", "+2.5", "1e5", "1E-5", "-2.5e+3", "1e400",
      "-1e400", "1e-400", "4.9e-324", "2.2250738585072011e-308", "0x1p3", "inf", "-inf", "nan",
      "-nan", "12abc", "1.5.5", "-", ".", "", "abc", "  7", "123456789012345678901234567890.5",
      "0.30000000000000004", "9007199254740993", "1.00000000000000011102230246251565404236316680908203125",
      std::string(99, '7'), "3.14159265358979323846264338327950288419716939937510582097494459"};
  // A fixed seed keeps the random tokens the same from run to run.
  std::mt19937_64 rng(32);
  for (int i = 0; i < 20000; ++i) {
    // Any 64 bits taken as a double can be a NaN, an infinity, a subnormal or an ordinary value.
    const double v = std::bit_cast<double>(rng());
    char text[64];
    // Odd i is printed with %.17g, which round-trips, and even i with %.4f. When i is a multiple
    // of 3, the value is scaled by 1e-300 to reach tiny and subnormal magnitudes.
    std::snprintf(text, sizeof text, i % 2 ? "%.17g" : "%.4f", i % 3 ? v : v * 1e-300);
    reals.emplace_back(text);
  }
  for (const std::string& token : reals) {
    // strtod is the reference. The token is read from its start, and the end pointer is not
    // needed.
    const double expected = std::strtod(token.c_str(), nullptr);
    const double got = tokenToReal(token);
    // The values are compared byte for byte because == would wrongly accept -0 for 0 and would
    // reject every NaN, even an identical one.
    EXPECT_EQ(std::memcmp(&expected, &got, sizeof got), 0) << "'" << token << "': " << got;
  }
  // Group-code tokens: signs, leading zeros, trailing and leading text, the empty string, and
  // values just under and above the int range.
  const std::string codes[] = {"0", "8", "10", "999", "1071", "123456789", "1234567890",
                               "99999999999", "-5", "+7", "7x", "x7", "", "00012"};
  for (const std::string& token : codes) {
    char* end = nullptr;
    const long expected = std::strtol(token.c_str(), &end, 10);
    const std::optional<int> got = tokenToGroupCode(token);
    // No group code results when strtol consumes no digits or its value falls outside int.
    // Otherwise the code is strtol's value, so "7x" gives 7 and "00012" gives 12.
    if (end == token.c_str() || expected > INT_MAX || expected < INT_MIN) {
      EXPECT_FALSE(got.has_value()) << "'" << token << "'";
    } else {
      EXPECT_EQ(got, std::optional<int>(static_cast<int>(expected))) << "'" << token << "'";
    }
  }
}

using test::Entity;
using test::EntitiesOnly;
using test::Lines;
using test::ScanText;
using test::WithLayers;

constexpr double kPi = 3.14159265358979323846;

// Every layer from the table keeps its table order and gets the reader's defaults: enabled,
// priority 1, depth axis Z, step 0.25, offset 0.
TEST(ReadLayerTable, NamesInTableOrderWithReaderDefaults) {
  DxfTokenizer in(WithLayers({"0", "Cut", "Engrave"}, ""));
  const std::vector<DrawingLayer> layers = readLayerTable(in);
  ASSERT_EQ(layers.size(), 3u);
  EXPECT_EQ(layers[0].name, "0");
  EXPECT_EQ(layers[1].name, "Cut");
  EXPECT_EQ(layers[2].name, "Engrave");
  for (const DrawingLayer& layer : layers) {
    EXPECT_EQ(layer.enabled, 1);
    EXPECT_EQ(layer.priority, 1);
    EXPECT_EQ(layer.depthAxis, 'Z');
    EXPECT_EQ(layer.depthStep, 0.25f);
    EXPECT_EQ(layer.depthOffset, 0.0f);
  }
}

// With no usable table, layer names come from the entities. An empty file still yields layer "0".
// Names used in entities are matched to table names without regard to case, so "b" joins "B".
TEST(ReadLayerTable, OddTablesAndFiles) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> names;
  };
  const std::string longName(40, 'N');
  const Case cases[] = {
      {"no table: the layers entities name", EntitiesOnly(Entity("LINE", "A", {})), {"A"}},
      {"no table, no layer group", EntitiesOnly(Lines({"0", "LINE", "10", "1"})), {"0"}},
      {"a table's layers, then those it lacks in order of use",
       WithLayers({"B"}, Entity("LINE", "C", {}) + Entity("LINE", "b", {}) +
                             Entity("LINE", "A", {}) + Entity("LINE", "c", {})),
       {"B", "C", "A"}},
      {"empty file", "", {"0"}},
      {"entry without a name is skipped, the next one read",
       Lines({"0", "LAYER", "70", "0", "0", "LAYER", "2", "B"}), {"B"}},
      {"name cut to 31 characters", Lines({"0", "LAYER", "2", longName}), {std::string(31, 'N')}},
  };
  for (const Case& c : cases) {
    DxfTokenizer in(c.text);
    std::vector<std::string> names;
    for (const DrawingLayer& layer : readLayerTable(in)) names.push_back(layer.name);
    EXPECT_EQ(names, c.names) << c.what;
  }
  // A file that cannot be opened is reported through info.opened, yet still gives the one default
  // layer "0".
  LayerTableInfo info;
  const auto layers = readLayerTable("/nonexistent/drawing.dxf", &info);
  EXPECT_FALSE(info.opened);
  ASSERT_EQ(layers.size(), 1u);
  EXPECT_EQ(layers[0].name, "0");
}

// The expected values of one stored record, in the order the case tables list them.
struct Expect {
  int kind;
  int layer;
  double x1, y1, z1, x2, y2, z2, radius, startAngle, endAngle;
};

// Every record must run forward (forward == 1). End points are checked only for lines. Angles get
// a looser tolerance than coordinates because they are expected at single precision.
void ExpectRecords(const std::vector<CutEntity>& got, const std::vector<Expect>& want,
                   const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < want.size(); ++i) {
    const CutEntity& g = got[i];
    const Expect& w = want[i];
    SCOPED_TRACE(what + ", record " + std::to_string(i));
    EXPECT_EQ(g.kind, w.kind);
    EXPECT_EQ(g.layer, w.layer);
    EXPECT_EQ(g.forward, 1);
    EXPECT_NEAR(g.x1, w.x1, 1e-9);
    EXPECT_NEAR(g.y1, w.y1, 1e-9);
    EXPECT_NEAR(g.z1, w.z1, 1e-9);
    if (g.kind == kKindLine) {
      EXPECT_NEAR(g.x2, w.x2, 1e-9);
      EXPECT_NEAR(g.y2, w.y2, 1e-9);
      EXPECT_NEAR(g.z2, w.z2, 1e-9);
    }
    EXPECT_NEAR(g.radius, w.radius, 1e-9);
    EXPECT_NEAR(g.startAngle, w.startAngle, 1e-7);
    EXPECT_NEAR(g.endAngle, w.endAngle, 1e-7);
  }
}

// Builds an old-style POLYLINE: group 66 says vertices follow, group 30 is the elevation, and
// group 70 holds the closed flag. Each vertex's third value is its bulge, written as group 42 only
// when it is non-zero, and the entity ends with SEQEND.
std::string Polyline(bool closed, std::initializer_list<std::array<double, 3>> vertices,
                     double elevation = 0) {
  std::string out = Lines({"0", "POLYLINE", "8", "0", "66", "1"});
  out += "30\n" + std::to_string(elevation) + "\n70\n" + (closed ? "1" : "0") + "\n";
  for (const auto& v : vertices) {
    out += Entity("VERTEX", "0", {{10, v[0]}, {20, v[1]}, {30, 0}});
    // std::to_string writes six decimals, so bulges like 0.5 pass through exactly.
    if (v[2] != 0) out += "42\n" + std::to_string(v[2]) + "\n";
  }
  return out + Lines({"0", "SEQEND", "8", "0"});
}

// Builds an LWPOLYLINE: vertex count in 90, closed flag in 70, constant width 0 in 43, then 10/20
// pairs, each followed by a 42 bulge if one is given.
std::string LwPolyline(bool closed, std::initializer_list<std::array<double, 3>> vertices) {
  std::string out = Lines({"0", "LWPOLYLINE", "8", "0", "90"});
  out += std::to_string(vertices.size()) + "\n70\n" + (closed ? "1" : "0") + "\n43\n0.0\n";
  for (const auto& v : vertices) {
    out += "10\n" + std::to_string(v[0]) + "\n20\n" + std::to_string(v[1]) + "\n";
    if (v[2] != 0) out += "42\n" + std::to_string(v[2]) + "\n";
  }
  return out;
}

TEST(ScanPriorityEntities, EntitiesBecomeRecords) {
  // These are 2π and π/180 rounded to float and widened back to double. A circle's end angle and a
  // degree-to-radian conversion are expected at exactly these values.
  const double twoPiSingle = 6.2831854820251465;
  const double deg = 0.017453293005625408;
  struct Case {
    const char* what;
    std::string text;
    std::vector<Expect> records;
  };
  // Bulge 1 between (0,0) and (2,0) is a half turn. Its centre is the chord's midpoint (1,0) and
  // its radius is half the chord, 1. A positive bulge runs from π to 0, and a negative one swaps
  // the angles to 0 and π.
  const Case cases[] = {
      {"line without a group 8 and no layer table is on layer 0",
       EntitiesOnly(Lines({"0", "LINE", "10", "1", "20", "2", "30", "-0.1", "11", "3", "21", "4",
                           "31", "0"})),
       {{kKindLine, 0, 1, 2, -0.1, 3, 4, 0, 0, 0, 0}}},
      {"circle is one arc from 0 to 2 pi",
       EntitiesOnly(Entity("CIRCLE", "0", {{10, 2}, {20, 1}, {40, 0.5}})),
       {{kKindArc, 0, 2, 1, 0, 0, 0, 0, 0.5, 0, twoPiSingle}}},
      {"arc angles turn into radians, an end below the start is kept",
       EntitiesOnly(Entity("ARC", "0", {{10, 0}, {20, 0}, {40, 1}, {50, 270}, {51, 90}})),
       {{kKindArc, 0, 0, 0, 0, 0, 0, 0, 1, 270 * deg, 90 * deg}}},
      {"a point is not cut", EntitiesOnly(Entity("POINT", "0", {{10, 4}, {20, 5}, {30, -0.1}})),
       {}},
      {"block definitions, unknown entities and header variables are skipped",
       Lines({"0", "SECTION", "2", "BLOCKS", "0", "BLOCK", "8", "0", "2", "B1", "0", "LINE", "8",
              "0", "10", "9", "20", "9", "11", "8", "21", "8", "0", "ENDBLK", "0", "ENDSEC"}) +
           EntitiesOnly(Entity("TEXT", "0", {{10, 1}}) + Entity("INSERT", "0", {{10, 1}}) +
                        Entity("SPLINE", "0", {{10, 1}}) + Entity("ELLIPSE", "0", {{10, 1}}) +
                        Entity("LINE", "0", {{10, 1}, {11, 2}})),
       {{kKindLine, 0, 1, 0, 0, 2, 0, 0, 0, 0, 0}}},
      {"open polyline of three vertices gives two lines",
       EntitiesOnly(Polyline(false, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, -0.1)),
       {{kKindLine, 0, 0, 0, -0.1, 1, 0, -0.1, 0, 0, 0},
        {kKindLine, 0, 1, 0, -0.1, 1, 1, -0.1, 0, 0, 0}}},
      {"closed polyline of three vertices gives three lines",
       EntitiesOnly(Polyline(true, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}})),
       {{kKindLine, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0},
        {kKindLine, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0},
        {kKindLine, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}}},
      {"bulge 1 from (0,0) to (2,0) is a half circle below the chord",
       EntitiesOnly(Polyline(false, {{0, 0, 1}, {2, 0, 0}})),
       {{kKindArc, 0, 1, 0, 0, 0, 0, 0, 1, kPi, 0}}},
      {"bulge -1 runs clockwise: start at the second end",
       EntitiesOnly(Polyline(false, {{0, 0, -1}, {2, 0, 0}})),
       {{kKindArc, 0, 1, 0, 0, 0, 0, 0, 1, 0, kPi}}},
      {"a vertex's widths (40, 41) are no bulge: the centre line is cut straight",
       EntitiesOnly(Lines({"0", "POLYLINE", "8", "0", "70", "0", "0", "VERTEX", "8", "0", "10",
                           "0", "20", "0", "40", "1", "41", "0.5", "0", "VERTEX", "8", "0", "10",
                           "2", "20", "0", "0", "SEQEND"})),
       {{kKindLine, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0}}},
      {"single vertex: open gives nothing, closed one zero-length line",
       EntitiesOnly(Polyline(false, {{3, 3, 0}}) + Polyline(true, {{4, 4, 0}})),
       {{kKindLine, 0, 4, 4, 0, 4, 4, 0, 0, 0, 0}}},
      {"closed lightweight polyline with a bulge",
       EntitiesOnly(LwPolyline(true, {{0, 0, 1}, {2, 0, 0}, {2, 2, 0}})),
       {{kKindArc, 0, 1, 0, 0, 0, 0, 0, 1, kPi, 0},
        {kKindLine, 0, 2, 0, 0, 2, 2, 0, 0, 0, 0},
        {kKindLine, 0, 2, 2, 0, 0, 0, 0, 0, 0, 0}}},
      {"open lightweight polyline",
       EntitiesOnly(LwPolyline(false, {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}})),
       {{kKindLine, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0}, {kKindLine, 0, 2, 0, 0, 2, 2, 0, 0, 0, 0}}},
      {"an entity on a layer the table lacks is on that layer, after the table's",
       WithLayers({"A"}, Entity("LINE", "B", {{11, 1}}) + Entity("LINE", "A", {{11, 2}})),
       {{kKindLine, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0}, {kKindLine, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0}}},
      {"layer names differing only in case are one layer, as in CAD",
       WithLayers({"Cut"}, Entity("LINE", "CUT", {{11, 1}}) + Entity("LINE", "cut", {{11, 2}})),
       {{kKindLine, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}, {kKindLine, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0}}},
      {"layer names match case-sensitively",
       WithLayers({"A", "a"}, Entity("LINE", "a", {{11, 2}})),
       {{kKindLine, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0}}},
      {"end of data while waiting for the next vertex keeps what was stored",
       EntitiesOnly(Entity("LINE", "0", {{11, 1}})) +
           Lines({"0", "POLYLINE", "8", "0", "70", "0", "0", "VERTEX", "8", "0", "10", "5", "0",
                  "VERTEX", "8", "0", "10", "6", "0"}),
       {{kKindLine, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}, {kKindLine, 0, 5, 0, 0, 6, 0, 0, 0, 0, 0}}},
  };
  // Every case must scan to completion, even the one that ends while waiting for another vertex.
  for (const Case& c : cases) {
    const test::Scan scan = ScanText(c.text);
    EXPECT_EQ(scan.outcome, ScanOutcome::Completed) << c.what;
    ExpectRecords(scan.records, c.records, c.what);
  }
}

// A bulge of 1 lies exactly on its chord here, so the arc's centre and angles are exact.
TEST(ScanPriorityEntities, HalfCircleBulgePassesBelowTheChord) {
  const test::Scan scan = ScanText(EntitiesOnly(Polyline(false, {{0, 0, 1}, {2, 0, 0}})));
  ASSERT_EQ(scan.records.size(), 1u);
  const CutEntity& arc = scan.records[0];
  // Exactly on the chord, so the angles come out as pi and 0.
  EXPECT_EQ(arc.y1, 0.0);
  EXPECT_EQ(arc.startAngle, kPi);
  EXPECT_EQ(arc.endAngle, 0.0);
  // The end angle, 0, is below the start, π, so 2π is added to it. The mid-angle is (π + 2π)/2 =
  // 3π/2, which puts the arc's middle at (1, -1), below the chord.
  const double middle = (arc.startAngle + arc.endAngle + 2 * kPi) / 2;
  EXPECT_NEAR(arc.x1 + arc.radius * std::cos(middle), 1, 1e-12);
  EXPECT_NEAR(arc.y1 + arc.radius * std::sin(middle), -1, 1e-12);
}

TEST(ScanPriorityEntities, RowsDecideWhichLayersAreCut) {
  std::vector<std::string> names;
  std::string body;
  // Seven layers, L1 to L7, each holding one line from x = i to i + 0.5, so the record index
  // equals the layer index.
  for (int i = 1; i <= 7; ++i) {
    names.push_back("L" + std::to_string(i));
    body += Entity("LINE", names.back(), {{10, double(i)}, {11, i + 0.5}});
  }
  const std::string text = WithLayers(names, body);
  const test::Scan all = ScanText(text);
  ASSERT_EQ(all.records.size(), 7u) << "every layer has a row";
  for (int i = 0; i < 7; ++i) EXPECT_EQ(all.records[i].layer, i);
  // Five row flags for seven layers, with rows 1 and 3 off. Only three records remain, and the
  // second one is on layer 2.
  const test::Scan someOff = ScanText(text, {true, false, true, false, true});
  ASSERT_EQ(someOff.records.size(), 3u);
  EXPECT_EQ(someOff.records[1].layer, 2);
}

// Each drawing stops partway through an entity or block. Each must be reported as an invalid
// format, with the matching status text.
TEST(ScanPriorityEntities, TruncatedDrawingsAreInvalid) {
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"end inside a block", Lines({"0", "BLOCK", "8", "0", "0", "LINE", "8", "0"})},
      {"end at the layer group", Lines({"0", "LINE", "5", "2A"})},
      {"end in a group value", Lines({"0", "LINE", "8"})},
      {"end in a line's groups", Lines({"0", "LINE", "8", "0", "10", "1"})},
      {"end in a polyline header", Lines({"0", "POLYLINE", "8", "0", "70", "1"})},
      {"end in a vertex", Lines({"0", "POLYLINE", "8", "0", "0", "VERTEX", "10", "1"})},
      {"end in a lightweight polyline", Lines({"0", "LWPOLYLINE", "8", "0", "10", "1"})},
  };
  for (const auto& c : cases) {
    const test::Scan scan = ScanText(c.text);
    EXPECT_EQ(scan.outcome, ScanOutcome::InvalidFormat) << c.what;
    EXPECT_EQ(scan.status, kTextInvalidDxf) << c.what;
  }
}

// 1210 lines are stored. The count is posted at every hundred up to 1100, then at 1104 and 1204,
// and at no other count. std::unique drops repeated consecutive postings of the same text.
TEST(ScanPriorityEntities, ReportsStoredCountAtEveryHundredAndAt1104) {
  std::string body;
  for (int i = 0; i < 1210; ++i) body += Entity("LINE", "0", {{10, double(i)}});
  const test::Scan scan = ScanText(EntitiesOnly(body));
  ASSERT_EQ(scan.records.size(), 1210u);
  std::vector<std::string> want;
  for (int n = 100; n <= 1100; n += 100) want.push_back(format("Stored %d Ent., Prio. 1", n));
  want.push_back("Stored 1104 Ent., Prio. 1");
  want.push_back("Stored 1204 Ent., Prio. 1");
  std::vector<std::string> got = scan.statusTexts;
  got.erase(std::unique(got.begin(), got.end()), got.end());
  EXPECT_EQ(got, want);
}

// The layer name is 200 characters, one number has 5000 digits, and a group-999 comment is 300
// characters. The reader must cut them all and keep reading.
TEST(ScanPriorityEntities, OverlongTokensAndNamesAreCutNotOverflowed) {
  const std::string longLayer(200, 'L');
  const std::string hugeToken(5000, '7');
  const std::string text =
      WithLayers({longLayer}, Entity("LINE", longLayer, {{11, 1}}) +
                                  Lines({"0", "LINE", "8", longLayer, "10", hugeToken, "999",
                                         std::string(300, 'x')}));
  DxfTokenizer in(text);
  LayerTableInfo info;
  const auto layers = readLayerTable(in, &info);
  ASSERT_EQ(layers.size(), 1u);
  EXPECT_EQ(layers[0].name, std::string(31, 'L'));
  // info.namesCut counts only the one cut name from the table.
  EXPECT_EQ(info.namesCut, 1u);
  EntityStore store;
  ConversionStatus status(nullptr, {});
  ScanCounters counters;
  // Priority 1 with five rows switched on, the same arguments the scan tests use elsewhere.
  EXPECT_EQ(scanPriorityEntities(in, 1, layers, {true, true, true, true, true}, store, status,
                                 &counters),
            ScanOutcome::Completed);
  // Entities find their layer by the same 31 characters.
  ASSERT_EQ(store.size(), 2u);
  // Both entities' layer names are cut, and they still match the table's cut name.
  EXPECT_EQ(counters.namesCut, 2u);
  // The 5000-digit number keeps its first 99 digits.
  EXPECT_DOUBLE_EQ(store.records()[1].x1, std::stod(std::string(99, '7')));
  // The table's layer name, the two entity layer names, the number and the comment.
  EXPECT_EQ(in.tokensCut(), 5u);
}

// Both the scan and a full conversion run under a comma-decimal locale. That locale must change
// neither how numbers are read nor how they are written.
TEST(ScanPriorityEntities, NumbersIgnoreTheLocale) {
  // A comma-decimal locale must neither turn 1.5 into 1 nor write "1,5000" into a program.
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "no comma-decimal locale here";
  const std::string text = EntitiesOnly(Lines({"0", "LINE", "10", "1.5", "11", "+2.25"}));
  const test::Scan scan = ScanText(text);
  const test::Program program = test::Convert(text);
  // The locale is reset before any ASSERT, because a failing ASSERT returns at once and would
  // leave the comma locale in place for later tests.
  std::setlocale(LC_NUMERIC, "C");
  ASSERT_EQ(scan.records.size(), 1u);
  EXPECT_EQ(scan.records[0].x1, 1.5);
  EXPECT_EQ(scan.records[0].x2, 2.25);
  ASSERT_GE(program.lines.size(), 2u);
  EXPECT_EQ(program.lines[1], "G00 X1.5000 Y0.0000");
}

TEST(ScanPriorityEntities, GroupValuesAreWholeLines) {
  // Names with blanks, trailing blanks and DOS line ends: every value is its whole line.
  struct Case {
    const char* what;
    std::string text;
    std::string layer;
  };
  // Trailing blanks are dropped from the table's name, so the entity's name without them matches,
  // and there is still only one layer. With DOS line ends, the carriage return is not part of any
  // value.
  const Case cases[] = {
      {"name with a blank", WithLayers({"My Layer"}, Entity("LINE", "My Layer", {{10, 1}, {20, 2}, {11, 3}, {21, 4}})),
       "My Layer"},
      {"name with two blanks and trailing blanks dropped",
       WithLayers({"cut  outer   "}, Entity("LINE", "cut  outer", {{10, 1}, {20, 2}, {11, 3}, {21, 4}})),
       "cut  outer"},
      {"DOS line ends", "0\r\nSECTION\r\n2\r\nTABLES\r\n0\r\nLAYER\r\n2\r\nMy Layer\r\n0\r\nENDSEC\r\n"
                        "0\r\nSECTION\r\n2\r\nENTITIES\r\n0\r\nLINE\r\n8\r\nMy Layer\r\n10\r\n1\r\n"
                        "20\r\n2\r\n11\r\n3\r\n21\r\n4\r\n0\r\nENDSEC\r\n0\r\nEOF\r\n",
       "My Layer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const test::Scan scan = ScanText(c.text);
    ASSERT_EQ(scan.layers.size(), 1u);
    EXPECT_EQ(scan.layers[0].name, c.layer);
    ExpectRecords(scan.records, {{kKindLine, 0, 1, 2, 0, 3, 4, 0, 0, 0, 0}}, c.what);
    const test::Program program = test::Convert(c.text);
    // The whole program is compared. Layer 0's initial row gives P5.10 and F0.50, and the comment
    // line repeats the layer name exactly as it was read.
    EXPECT_EQ(program.lines,
              (std::vector<std::string>{"M06", "G00 X1.0000 Y2.0000", "// (layer 0, '" + c.layer + "')",
                                        "P5.10", "F0.50", "G01 Z0.0000", "G01 X3.0000 Y4.0000",
                                        "G00 Z0.2000", "G00 X0.0 Y0.0", "M05", "M05", "G00 X0 Y0"}));
  }
}

TEST(ScanPriorityEntities, LightweightPolylineElevationIsItsDepth) {
  // The same square as a polyline at Z -0.3 and as a lightweight polyline at elevation -0.3
  // gives the same records and the same program, depth passes included.
  std::string lw = Lines({"0", "LWPOLYLINE", "8", "0", "90", "4", "70", "1", "38", "-0.3"});
  // The four corners of the unit square, each written as a 10/20 pair. The depth comes from group
  // 38, not from group 30.
  for (const auto& [x, y] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 1}}) {
    lw += "10\n" + std::to_string(x) + "\n20\n" + std::to_string(y) + "\n";
  }
  const std::string heavy =
      EntitiesOnly(Polyline(true, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, -0.3));
  const test::Scan lwScan = ScanText(EntitiesOnly(lw));
  const test::Scan heavyScan = ScanText(heavy);
  ASSERT_EQ(lwScan.records.size(), heavyScan.records.size());
  ASSERT_FALSE(lwScan.records.empty());
  for (size_t i = 0; i < lwScan.records.size(); ++i) {
    EXPECT_DOUBLE_EQ(lwScan.records[i].z1, heavyScan.records[i].z1) << i;
    EXPECT_DOUBLE_EQ(lwScan.records[i].z2, heavyScan.records[i].z2) << i;
  }
  const test::Program lwProgram = test::Convert(EntitiesOnly(lw));
  EXPECT_EQ(lwProgram.lines, test::Convert(heavy).lines);
  // The depth must actually reach the program, as a plunge to Z -0.3.
  EXPECT_NE(std::find(lwProgram.lines.begin(), lwProgram.lines.end(), "G01 Z-0.3000"),
            lwProgram.lines.end());
}

// A line at depth -1e30 at both ends, scanned into a store built with 1000. The scan must end as
// OutOfMemory, and the status must carry the out-of-memory text.
TEST(ScanPriorityEntities, RunawayDepthEndsAsOutOfMemory) {
  DxfTokenizer in(EntitiesOnly(Entity("LINE", "0", {{30, -1e30}, {31, -1e30}})));
  const auto layers = readLayerTable(in);
  EntityStore store(1000);
  ConversionStatus status(nullptr, {});
  EXPECT_EQ(scanPriorityEntities(in, 1, layers, {true, true, true, true, true}, store, status),
            ScanOutcome::OutOfMemory);
  EXPECT_EQ(status.text(), kTextOutOfMemory);
}

}  // namespace
}  // namespace vorn
