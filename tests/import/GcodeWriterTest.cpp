// The written program: the file frame, the block of each priority (lifts, rapids, comments,
// power and feed, plunges, joins, bridging moves, arcs), output names and output failures, and
// the block written in parts by several threads against the block written by one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <regex>

#include "ImportTestSupport.h"
#include "core/Format.h"
#include "import/BuiltInConverter.h"

namespace vorn {
namespace {

using test::Convert;
using test::Entity;
using test::EntitiesOnly;
using test::Lines;
using test::WithLayers;

using Strings = std::vector<std::string>;

// Velocity 1 and 10 watts on the first row are what the layer head below writes as "F1.00" and
// "P10.00".
void FirstRowAt(LayerRows& rows) {
  rows[0].xyVelocity = 1;
  rows[0].watts = 10;
}

// The comment, power and feed lines that every block of layer 0 begins with when FirstRowAt is
// applied.
const Strings kLayerHead = {"// (layer 0, '0')", "P10.00", "F1.00"};

// Concatenates groups of expected lines in the order given.
Strings Join(std::initializer_list<Strings> parts) {
  Strings out;
  for (const Strings& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

TEST(ConvertBuiltIn, LineAndCircleGiveTheWholeProgram) {
  test::ScratchDir dir;
  ImportState state;
  state.inputPath = test::FixturePath("line_and_circle.dxf");
  LayerRows rows = initialLayerRows();
  fillRowsFromLayers(rows, readLayerTable(state.inputPath));
  FirstRowAt(rows);
  PreviewLists preview;
  // The output path is passed in here rather than derived from the drawing's name, and the test
  // checks later that state.outputPath records it.
  const GenerateResult result = generateProgram(state, rows, false, ConvertOptions{}, preview, {},
                                                dir.path("out.gcode"));
  ASSERT_EQ(result.outcome, GenerateOutcome::Converted);
  EXPECT_EQ(result.convert.entities, 2u);
  const Strings lines = test::ReadLines(dir.path("out.gcode"));
  // 119 lines: M06 and the first rapid, the line's head, plunge and end, the lift and rapid to the
  // circle, its head and plunge, 101 circle points and the five-line trailer (2 + 5 + 2 + 4 + 101
  // + 5).
  ASSERT_EQ(lines.size(), 119u);
  const Strings head = {"M06",
                        "G00 X0.0000 Y0.0000",
                        "// (layer 0, '0')",
                        "P10.00",
                        "F1.00",
                        "G01 Z0.0000",
                        "G01 X1.0000 Y0.0000",
                        "G00 Z0.2000",
                        "G00 X2.5000 Y0.0000",
                        "// (layer 0, '0')",
                        "P10.00",
                        "F1.00",
                        "G01 Z0.0000",
                        "G01 X2.5000 Y0.0000",
                        "G01 X2.4990 Y0.0314",
                        "G01 X2.4961 Y0.0627"};
  EXPECT_EQ(Strings(lines.begin(), lines.begin() + 16), head);
  // Arc points 3 to 99, every 3.6 degrees around (2, 0).
  const std::regex point(R"(G01 X(-?\d+\.\d{4}) Y(-?\d+\.\d{4}))");
  // Circle point j stands at index 13 + j, at j × 3.6 degrees on radius 0.5 about (2, 0). The
  // tolerance 0.00011 allows one unit in the fourth decimal plus float error.
  for (int j = 3; j <= 99; ++j) {
    std::smatch m;
    const std::string& line = lines[13 + j];
    ASSERT_TRUE(std::regex_match(line, m, point)) << line;
    const double angle = j * 3.6 * 3.14159265358979323846 / 180;
    EXPECT_NEAR(std::stod(m[1]), 2 + 0.5 * std::cos(angle), 0.00011) << "point " << j;
    EXPECT_NEAR(std::stod(m[2]), 0.5 * std::sin(angle), 0.00011) << "point " << j;
  }
  // The last point returns to 360 degrees, where the sine can come out as a tiny negative and be
  // written with a minus sign.
  EXPECT_TRUE(lines[113] == "G01 X2.5000 Y0.0000" || lines[113] == "G01 X2.5000 Y-0.0000")
      << lines[113];
  EXPECT_EQ(Strings(lines.begin() + 114, lines.end()),
            (Strings{"G00 Z0.2000", "G00 X0.0 Y0.0", "M05", "M05", "G00 X0 Y0"}));
  EXPECT_EQ(state.outputPath, dir.path("out.gcode"));
  EXPECT_EQ(state.layerCount, 1);
  EXPECT_EQ(state.priorityCount, 1);
  EXPECT_EQ(state.statusText, kTextRewinding);
  // The preview holds the rapid to the line and its end, the rapid to the circle and its 101
  // points.
  EXPECT_EQ(preview.count, 104u);
  // A travel flag of 1 marks a rapid and 0 a cut: the rapid to the line, the line's end, the rapid
  // to the circle, then the circle's first point.
  EXPECT_EQ(std::vector<uint8_t>(preview.travel.begin(), preview.travel.begin() + 4),
            (std::vector<uint8_t>{1, 0, 1, 0}));
  // The line's end is at x = 1, and the rapid to the circle goes to x = 2.5.
  EXPECT_EQ(preview.x[1], 1.0);
  EXPECT_EQ(preview.x[2], 2.5);
}

TEST(ConvertBuiltIn, BlockLines) {
  const Strings trailer = {"G00 Z0.2000", "G00 X0.0 Y0.0", "M05", "M05", "G00 X0 Y0"};
  struct Case {
    const char* what;
    std::string body;
    Strings lines;
  };
  // Cases: a TEXT entity gives NothingToCut. A start 0.00005 from the last end joins with no extra
  // move. A 0.0004 gap gets a three-decimal bridging move. A POINT adds nothing. A line at depth
  // -0.5 is cut at -0.25, then lifted, brought back to its start and cut again at -0.5.
  const Case cases[] = {
      {"nothing accepted: nothing to cut, no program", Entity("TEXT", "0", {{10, 1}}), {}},
      {"lines meeting within 0.0001 join without a lift",
       Entity("LINE", "0", {{11, 1}}) + Entity("LINE", "0", {{10, 1.00005}, {11, 2}}),
       Join({{"M06", "G00 X0.0000 Y0.0000"}, kLayerHead,
             {"G01 Z0.0000", "G01 X1.0000 Y0.0000", "G01 X2.0000 Y0.0000"}, trailer})},
      {"a gap inside the join tolerance is bridged",
       Entity("LINE", "0", {{11, 1}}) + Entity("LINE", "0", {{10, 1.0004}, {11, 2}}),
       Join({{"M06", "G00 X0.0000 Y0.0000"}, kLayerHead,
             {"G01 Z0.0000", "G01 X1.0000 Y0.0000", "G01 X1.000 Y0.000", "G01 X2.0000 Y0.0000"},
             trailer})},
      {"a point is not cut",
       Entity("LINE", "0", {{11, 1}}) + Entity("POINT", "0", {{10, 1}}),
       Join({{"M06", "G00 X0.0000 Y0.0000"}, kLayerHead, {"G01 Z0.0000", "G01 X1.0000 Y0.0000"},
             trailer})},
      {"the deeper pass of an open line starts again at its first end",
       Entity("LINE", "0", {{30, -0.5}, {11, 1}, {31, -0.5}}),
       Join({{"M06", "G00 X0.0000 Y0.0000"}, kLayerHead, {"G01 Z-0.2500", "G01 X1.0000 Y0.0000"},
             {"G00 Z0.2000", "G00 X0.0000 Y0.0000"}, kLayerHead,
             {"G01 Z-0.5000", "G01 X0.000 Y0.000 Z-0.5000", "G01 X1.0000 Y0.0000"}, trailer})},
  };
  for (const Case& c : cases) {
    // Convert saves each body as a scratch .dxf and reads the written program back as lines. An
    // empty expected list stands for NothingToCut.
    const test::Program program = Convert(EntitiesOnly(c.body), FirstRowAt);
    EXPECT_EQ(program.result.outcome,
              c.lines.empty() ? GenerateOutcome::NothingToCut : GenerateOutcome::Converted)
        << c.what;
    EXPECT_EQ(program.lines, c.lines) << c.what;
  }
}

TEST(ConvertBuiltIn, DeeperCirclePassContinuesTheCut) {
  const test::Program program =
      Convert(EntitiesOnly(Entity("CIRCLE", "0", {{10, 2}, {30, -0.5}, {40, 0.5}})), FirstRowAt);
  // M06, rapid, comment, P, F, plunge, 101 points, bridge with the new depth, 101 points, trailer.
  ASSERT_EQ(program.lines.size(), 1u + 5 + 101 + 1 + 101 + 5);
  EXPECT_EQ(program.lines[5], "G01 Z-0.2500");
  EXPECT_TRUE(std::regex_match(program.lines[107], std::regex(R"(G01 X2\.500 Y-?0\.000 Z-0\.5000)")))
      << program.lines[107];
  EXPECT_EQ(program.lines[108], "G01 X2.5000 Y0.0000");
}

TEST(ConvertBuiltIn, SortedReversedArcIsWrittenFromItsEndAngle) {
  ConvertOptions sorted;
  sorted.sortObjects = true;
  // With sortObjects on, this arc about (5, 0) is written from 180 degrees back to 0. The rapid
  // goes to (4, 0), index 56 is the top (5, 1) and index 106 is (6, 0).
  const test::Program program = Convert(
      EntitiesOnly(Entity("ARC", "0", {{10, 5}, {40, 1}, {50, 0}, {51, 180}})), FirstRowAt, sorted);
  ASSERT_EQ(program.lines.size(), 1u + 5 + 101 + 5);
  // 180 degrees in the reader's single-precision radians lies a hair past pi.
  EXPECT_EQ(program.lines[1], "G00 X4.0000 Y-0.0000");
  EXPECT_EQ(program.lines[6], "G01 X4.0000 Y-0.0000");
  EXPECT_EQ(program.lines[56], "G01 X5.0000 Y1.0000");
  EXPECT_EQ(program.lines[106], "G01 X6.0000 Y0.0000");
}

TEST(ConvertBuiltIn, LaterBlocksAndAxisChangesLift) {
  test::ScratchDir dir;
  ImportState state;
  state.inputPath = dir.write(
      "axes.dxf", WithLayers({"A", "B", "C"}, Entity("LINE", "A", {{11, 1}}) +
                                                  Entity("LINE", "B", {{10, 1}, {11, 2}}) +
                                                  Entity("LINE", "C", {{10, 2}, {11, 3}})));
  std::vector<DrawingLayer> layers = readLayerTable(state.inputPath);
  // Layer B cuts along W, and layer C's priority 2 puts it in the second block of the two
  // priorities given.
  layers[1].depthAxis = 'W';
  layers[2].priority = 2;
  LayerRows rows = initialLayerRows();
  fillRowsFromLayers(rows, layers);
  ConvertOptions options;
  options.liftExtraAxes = true;
  PreviewLists preview;
  GcodeOutput out = GcodeOutput::create(dir.path("axes.gcode"));
  ConversionStatus status(&state, {});
  // Called directly, convertBuiltIn writes no M06 line, so the expected text starts with the first
  // rapid.
  const ConvertResult result = convertBuiltIn(state, layers, std::vector<CutPriority>(2), rows,
                                              options, out, preview, status);
  ASSERT_EQ(result.outcome, ConvertOutcome::Completed);
  ASSERT_TRUE(out.close());
  const Strings expected = {
      "G00 X0.0000 Y0.0000", "// (layer 0, 'A')", "P5.10", "F0.50", "G01 Z0.0000",
      "G01 X1.0000 Y0.0000",
      // Layer B cuts with W: the old axis is lifted, numbered 5.
      "5 G00 Z0.2000", "G00 X1.0000 Y0.0000", "// (layer 1, 'B')", "P7.00", "F0.75",
      "G01 W0.0000", "G01 X2.0000 Y0.0000", "G00 Z0.2000", "G00 X0.0 Y0.0", "M05",
      // The second priority's block lifts every depth axis first.
      " 1 G00 Z0.2000", "2 G00 W0.2000", "3 G00 A0.2000", "4 G00 C0.2000",
      "G00 X2.0000 Y0.0000", "// (layer 2, 'C')", "P9.00", "F0.75", "G01 Z0.0000",
      "G01 X3.0000 Y0.0000", "G00 Z0.2000", "G00 X0.0 Y0.0", "M05"};
  EXPECT_EQ(test::ReadLines(dir.path("axes.gcode")), expected);
}

TEST(ConvertBuiltIn, PreviewDropsPointsBeyondItsRoomButTheProgramKeepsThem) {
  std::string body;
  // 1990 circles of radius 0.25 along the x axis, enough that their 1990 × 102 preview points
  // exceed kCapacity.
  for (int i = 0; i < 1990; ++i) body += Entity("CIRCLE", "0", {{10, double(i)}, {40, 0.25}});
  const test::Program program = Convert(EntitiesOnly(body));
  ASSERT_EQ(program.result.outcome, GenerateOutcome::Converted);
  EXPECT_EQ(program.preview.count, PreviewLists::kCapacity);
  // Each circle: the rapid to it and its 101 points.
  EXPECT_EQ(program.preview.dropped, 1990u * 102 - PreviewLists::kCapacity);
  size_t cuts = 0;
  // rfind with position 0 is a starts-with test. Only "G01 X" cut points are counted, not the
  // plunges.
  for (const std::string& line : program.lines) cuts += line.rfind("G01 X", 0) == 0;
  EXPECT_EQ(cuts, 1990u * 101);
}

// A store of runs of joined lines (some with short gaps, some going deeper on the way), arcs
// starting where the cut before ended, points and layer changes on the spot, on layers with
// different depth axes, on a layer the drawing does not have and on one without a row.
EntityStore RandomBlock(unsigned seed, size_t records) {
  std::mt19937 rng(seed);
  // The layers run from 0 to 5. WriteBlocks declares four drawing layers and captions every row,
  // so layer 4 shows as 'L4' with no drawing layer, and layer 5, written as '', has no row.
  std::uniform_int_distribution<int> pick(0, 99), layerOf(0, 5), runLength(2, 30);
  std::uniform_real_distribution<double> at(-50, 50), step(-2, 2), angle(0, 6.2);
  EntityStore store;
  double x = 0, y = 0, z = 0;
  int layer = 0;
  while (store.size() < records) {
    // Below 10 the cut stays on the spot but changes layer; from 10 to 19 it jumps elsewhere;
    // otherwise it continues from the last position.
    const int what = pick(rng);
    if (what < 10) layer = layerOf(rng);  // the next cut starts on the spot on another layer
    if (what >= 10 && what < 20) {         // somewhere else
      x = at(rng);
      y = at(rng);
      z = pick(rng) < 50 ? 0 : -0.25;
    }
    CutEntity e;
    e.layer = layer;
    const int kind = pick(rng);
    // 55 in 100 are runs of 2 to 30 joined lines, 35 are arcs and 10 are points.
    if (kind < 55) {
      const int length = runLength(rng);
      for (int i = 0; i < length; ++i) {
        const int twist = pick(rng);
        // 0.0005 is below the 0.001 join tolerance WriteBlocks sets, so the writer bridges the gap
        // instead of lifting.
        if (twist < 5) x += 0.0005;  // a gap inside the join tolerance
        // Lowering by 0.125 from -0.25 gives -0.375, the "Z-0.3750" the test looks for.
        if (twist >= 5 && twist < 8) z -= 0.125;  // a new depth within the run
        // Resets the record, so fields of the previous one do not carry over.
        e = CutEntity{};
        e.kind = kKindLine;
        e.layer = layer;
        e.x1 = x, e.y1 = y, e.z1 = z;
        x += step(rng);
        y += step(rng);
        e.x2 = x, e.y2 = y, e.z2 = z;
        store.push(e);
      }
    } else if (kind < 90) {
      e.kind = kKindArc;
      e.radius = 0.5 + pick(rng) / 20.0;
      e.startAngle = angle(rng);
      e.endAngle = angle(rng);
      e.forward = pick(rng) < 50;
      // The centre (x1, y1) is set one radius back from the current position along `from`, so the
      // arc starts where the last cut ended. With radius 1, `from` = 0 and the position at (3, 0),
      // the centre is (2, 0). The position then moves to the point at `to`.
      const double from = e.forward ? e.startAngle : e.endAngle;
      const double to = e.forward ? e.endAngle : e.startAngle;
      e.x1 = x - e.radius * std::cos(from);
      e.y1 = y - e.radius * std::sin(from);
      e.z1 = z;
      store.push(e);
      x = e.x1 + e.radius * std::cos(to);
      y = e.y1 + e.radius * std::sin(to);
    } else {
      e.kind = kKindPoint;
      e.x1 = x, e.y1 = y, e.z1 = z;
      store.push(e);
    }
  }
  return store;
}

struct WrittenBlocks {
  std::string text;
  PreviewLists preview;
  std::vector<std::string> status;  // every text set or published, marked so
};

// Two blocks of a conversion (the second lifts first) written with `threads` threads in parts of
// about `partBytes`, into a preview with room for `previewRoom` points.
WrittenBlocks WriteBlocks(const std::vector<EntityStore>& blocks, unsigned threads,
                          size_t partBytes, size_t previewRoom) {
  // Four drawing layers: 1 cuts along W, 2 along A, and the rest keep the default axis.
  std::vector<DrawingLayer> layers(4);
  layers[1].depthAxis = 'W';
  layers[2].depthAxis = 'A';
  LayerRows rows = initialLayerRows();
  for (size_t i = 0; i < rows.size(); ++i) rows[i].caption = "L" + std::to_string(i);
  // Power 1/3 on row 3 yields rounding-sensitive digits for the threads to agree on.
  rows[3].watts = 1.0 / 3;
  ConvertOptions options;
  options.liftExtraAxes = true;
  WrittenBlocks written;
  // The preview lists are given `previewRoom` entries. The test checks that the count stops at
  // this room and that the remaining points are counted as dropped.
  written.preview.x.resize(previewRoom);
  written.preview.y.resize(previewRoom);
  written.preview.travel.resize(previewRoom);
  // With no state attached, the callback records each status text in order, marked as set or
  // published, so runs with different thread counts can be compared.
  ConversionStatus status(nullptr, [&written](std::string_view text, bool published) {
    written.status.push_back((published ? "published: " : "set: ") + std::string(text));
  });
  // The output is gathered in memory, and gathered() returns it after both blocks.
  GcodeOutput out = GcodeOutput::gathering(1024);
  // One WriterState serves both blocks, with the thread count and part size under test.
  WriterState writer;
  writer.threads = threads;
  writer.partBytes = partBytes;
  CutPriority priority;
  priority.joinTolerance = 0.001f;
  for (size_t b = 0; b < blocks.size(); ++b) {
    // Blocks are numbered from 1, and the second block lifts every depth axis first, as the
    // expected text shows.
    writePriorityBlock(out, blocks[b], layers, static_cast<unsigned>(b + 1), priority, rows,
                       options, writer, written.preview, status);
  }
  written.text = std::string(out.gathered());
  return written;
}

TEST(WritePriorityBlock, PartsWrittenByThreadsGiveTheBytesOfOneThread) {
  const std::vector<EntityStore> blocks = {RandomBlock(3, 3000), RandomBlock(4, 700)};
  // The reference text: one thread, 1 MiB parts and a full-capacity preview.
  const WrittenBlocks one = WriteBlocks(blocks, 1, size_t{1} << 20, PreviewLists::kCapacity);
  // The drawing has what a part boundary could break.
  for (const char* feature : {"\n5 G00 Z", "\n5 G00 W", "\n 1 G00 Z0.2000\n2 G00 W",
                              "Z-0.3750\n", "// (layer 4, 'L4')", "// (layer 5, '')"}) {
    EXPECT_NE(one.text.find(feature), std::string::npos) << feature;
  }
  // More than 3000 points make sure that count / 3 and count - 1 below really leave the preview
  // full.
  ASSERT_GT(one.preview.count, 3000u);
  struct Case {
    const char* what;
    unsigned threads;
    size_t partBytes;
    size_t previewRoom;
  };
  // A part size of 1 puts each record in its own part. count / 3 fills the preview inside a part,
  // count - 1 drops exactly one point, and 0 drops every point.
  const Case cases[] = {
      {"every record a part of its own", 2, 1, PreviewLists::kCapacity},
      {"a few records a part, the preview full inside a part", 3, 200, one.preview.count / 3},
      {"parts of many records", 4, 20000, one.preview.count - 1},
      {"no preview at all", 2, 5000, 0},
  };
  for (const Case& c : cases) {
    // A one-thread run with the same preview room, to which the threaded run's preview and status
    // are compared.
    const WrittenBlocks reference = WriteBlocks(blocks, 1, size_t{1} << 30, c.previewRoom);
    const WrittenBlocks parted = WriteBlocks(blocks, c.threads, c.partBytes, c.previewRoom);
    // The text must not depend on the preview room.
    EXPECT_EQ(reference.text.size(), one.text.size()) << c.what;
    EXPECT_TRUE(parted.text == one.text) << c.what;
    EXPECT_EQ(parted.status, reference.status) << c.what;
    EXPECT_EQ(parted.preview.count, reference.preview.count) << c.what;
    EXPECT_EQ(parted.preview.count, std::min(c.previewRoom, one.preview.count)) << c.what;
    EXPECT_EQ(parted.preview.dropped, reference.preview.dropped) << c.what;
    // Kept and dropped points together always make the total of the full-preview run.
    EXPECT_EQ(parted.preview.count + parted.preview.dropped, one.preview.count) << c.what;
    EXPECT_TRUE(parted.preview.x == reference.preview.x) << c.what;
    EXPECT_TRUE(parted.preview.y == reference.preview.y) << c.what;
    EXPECT_TRUE(parted.preview.travel == reference.preview.travel) << c.what;
  }
}

TEST(ConvertBuiltIn, FailuresAreReportedAndLeaveNoProgram) {
  test::ScratchDir dir;
  // The truncated file stops inside a second LINE, right after its "10" code.
  const std::string truncated = dir.write("cut.dxf", Entity("LINE", "0", {{11, 1}}) + "0\nLINE\n8\n0\n10\n");
  struct Case {
    const char* what;
    std::string input;
    std::string output;
    GenerateOutcome outcome;
    std::string status;
  };
  const Case cases[] = {
      {"missing drawing", dir.path("missing.dxf"), dir.path("missing.gcode"),
       GenerateOutcome::ConversionFailed, kTextInvalidDxf},
      {"truncated drawing", truncated, dir.path("cut.gcode"), GenerateOutcome::ConversionFailed,
       kTextInvalidDxf},
      {"a device in place of the program", test::FixturePath("line_and_circle.dxf"), "/dev/full",
       GenerateOutcome::CannotOpenOutput, ""},
      {"output cannot be created", test::FixturePath("line_and_circle.dxf"),
       dir.path("no/such/folder.gcode"), GenerateOutcome::CannotOpenOutput, ""},
  };
  for (const Case& c : cases) {
    ImportState state;
    state.inputPath = c.input;
    LayerRows rows = initialLayerRows();
    fillRowsFromLayers(rows, readLayerTable(c.input));
    PreviewLists preview;
    const GenerateResult result =
        generateProgram(state, rows, false, ConvertOptions{}, preview, {}, c.output);
    EXPECT_EQ(result.outcome, c.outcome) << c.what;
    EXPECT_EQ(state.statusText, c.status) << c.what;
    // Nothing of a failed conversion is left under its name, nor beside it.
    if (c.output.rfind("/dev/", 0) != 0) {
      EXPECT_FALSE(std::filesystem::exists(c.output)) << c.what;
      // Also checks that no ".partial" file is left beside the output path.
      EXPECT_FALSE(std::filesystem::exists(c.output + ".partial")) << c.what;
    }
  }
}

TEST(ConvertBuiltIn, OutputThatIsNotOpenConvertsNothing) {
  ImportState state;
  state.inputPath = test::FixturePath("line_and_circle.dxf");
  const auto layers = readLayerTable(state.inputPath);
  // A default GcodeOutput is not open, so the conversion stops with InvalidOutput, no entities and
  // kTextInvalidOutput.
  GcodeOutput closed;
  PreviewLists preview;
  ConversionStatus status(&state, {});
  const ConvertResult result = convertBuiltIn(state, layers, std::vector<CutPriority>(1),
                                              initialLayerRows(), {}, closed, preview, status);
  EXPECT_EQ(result.outcome, ConvertOutcome::InvalidOutput);
  EXPECT_EQ(result.entities, 0u);
  EXPECT_EQ(state.statusText, kTextInvalidOutput);
}

TEST(DeriveOutputPath, NamesFollowTheDrawing) {
  struct Case {
    std::string input;
    bool readerControl;
    std::optional<std::string> output;
    bool usesReaderControl;
  };
  // The file name is lowercased. .DXF becomes .gcode, or .dgcode when reader control is asked for
  // or the input is .dst, which also turns readerControl on. A .txt input gives no name.
  const Case cases[] = {
      {"/Work/Part.DXF", false, "/Work/part.gcode", false},
      {"/Work/Part.DXF", true, "/Work/part.dgcode", true},
      {"/Work/Part.dst", false, "/Work/part.dgcode", true},
      {"/Work/old.dxf.d/Part.dxf", false, "/Work/old.gcode.d/part.dxf", false},
      {"/Work/Part.txt", false, std::nullopt, false},
      {"a.dxf", false, std::nullopt, false},  // the extension must start at index 4 or later
      {"ab.dxf", false, std::nullopt, false},
      {"abcd.dxf", false, "abcd.gcode", false},
  };
  for (const Case& c : cases) {
    const std::optional<OutputName> name = deriveOutputPath(c.input, c.readerControl);
    ASSERT_EQ(name.has_value(), c.output.has_value()) << c.input;
    if (!name) continue;
    EXPECT_EQ(name->path, *c.output) << c.input;
    EXPECT_EQ(name->readerControl, c.usesReaderControl) << c.input;
  }
}

}  // namespace
}  // namespace vorn
