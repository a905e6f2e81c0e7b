// The drawing-reader control and the reader-control converter: layers, entities, extents, the
// hit test, and the G-code written from the control's entities.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>

#include "ImportTestSupport.h"
#include "core/Format.h"
#include "import/DrawingReaderControl.h"

namespace vorn {
namespace {

using test::Entity;
using test::Lines;
using test::WithLayers;
using Strings = std::vector<std::string>;

struct Converted {
  DrawingSummary summary;
  LayerRows rows;
  Strings lines;
};

Converted ConvertText(const std::string& text, const std::function<void(LayerRows&)>& adjust = {}) {
  test::ScratchDir dir;
  DrawingReaderControl control;
  Converted result;
  result.rows = initialLayerRows();
  result.summary = loadDrawing(control, dir.write("drawing.dxf", text), result.rows);
  if (adjust) adjust(result.rows);
  {
    GcodeOutput out = GcodeOutput::create(dir.path("out.dgcode"));
    convertWithReaderControl(control, result.rows, out);
    EXPECT_TRUE(out.close());
  }
  result.lines = test::ReadLines(dir.path("out.dgcode"));
  return result;
}

void FirstRowAt(LayerRows& rows) {
  rows[0].xyVelocity = 1;
  rows[0].watts = 10;
}

const Strings kHead = {"M04", "F1.00", "P10.00", "G01"};

TEST(ReaderControl, LineAndCircle) {
  test::ScratchDir dir;
  ImportState state;
  state.inputPath = dir.path("Part.DXF");
  std::filesystem::copy_file(test::FixturePath("line_and_circle.dxf"), state.inputPath);
  DrawingReaderControl control;
  LayerRows rows = initialLayerRows();
  const DrawingSummary summary = loadDrawing(control, state.inputPath, rows);
  ASSERT_TRUE(summary.loaded);
  EXPECT_EQ(summary.layerCount, 1);
  EXPECT_EQ(rows[0].caption, "0");
  EXPECT_TRUE(rows[0].enabled);
  EXPECT_FALSE(rows[1].enabled);
  EXPECT_EQ(summary.xMin, 0.0f);
  EXPECT_EQ(summary.xMax, 2.5f);
  EXPECT_EQ(summary.yMin, -0.5f);
  EXPECT_EQ(summary.yMax, 0.5f);
  FirstRowAt(rows);
  PreviewLists preview;
  const GenerateResult result = generateProgram(
      state, rows, true, ConvertOptions{}, preview, {}, std::nullopt,
      [&](GcodeOutput& out) { convertWithReaderControl(control, rows, out); });
  ASSERT_EQ(result.outcome, GenerateOutcome::Converted);
  EXPECT_EQ(result.outputPath, dir.path("part.dgcode"));
  const Strings lines = test::ReadLines(result.outputPath);
  ASSERT_EQ(lines.size(), 1u + 1 + 4 + 2 + 1 + 4 + 201 + 2);
  Strings head = {"M06", "G00 X0.0000 Y0.0000"};
  head.insert(head.end(), kHead.begin(), kHead.end());
  head.insert(head.end(), {" X0.0000 Y0.0000", " X1.0000 Y0.0000", "G00 X2.5000 Y0.0000"});
  head.insert(head.end(), kHead.begin(), kHead.end());
  head.insert(head.end(), {"  X2.5000 Y0.0000", "  X2.4998 Y0.0157"});
  EXPECT_EQ(Strings(lines.begin(), lines.begin() + 15), head);
  EXPECT_TRUE(std::regex_match(lines[213], std::regex(R"(  X2\.5000 Y-?0\.0000)"))) << lines[213];
  EXPECT_EQ(lines[214], "M05");
  EXPECT_EQ(lines[215], "G00 X0 Y0");
  EXPECT_EQ(rows[0].objects, 2);
}

TEST(ReaderControl, ArcsCirclesAndPolylines) {
  struct Case {
    const char* what;
    std::string body;
    size_t lines;
    std::map<size_t, std::string> expect;  // line index → text (regular expression)
  };
  const Case cases[] = {
      {"arc from 0 to 90 degrees", Entity("ARC", "0", {{40, 1}, {50, 0}, {51, 90}}), 5 + 101,
       {{0, "G00 X1.0000 Y0.0000"}, {5, " X1.0000 Y0.0000"}, {105, " X-?0.0000 Y1.0000"}}},
      {"arc from 270 to 90 runs through 0", Entity("ARC", "0", {{40, 1}, {50, 270}, {51, 90}}),
       5 + 101, {{5, " X-?0.0000 Y-1.0000"}, {55, " X1.0000 Y-?0.0000"}, {105, " X-?0.0000 Y1.0000"}}},
      {"a circle of radius 1 has 400 segments", Entity("CIRCLE", "0", {{40, 1}}), 5 + 401,
       {{5, "  X1.0000 Y0.0000"}, {105, "  X-?0.0000 Y1.0000"}}},
      {"a circle below one segment is its point 0", Entity("CIRCLE", "0", {{10, 3}, {40, 0.001}}),
       5 + 1, {{5, "  X3.0010 Y0.0000"}}},
      // The bulge 1 from (0,0) to (2,0) is the half circle below the chord, through (1,-1);
      // the closed polyline ends with its closing side.
      {"polyline: a bulge is its arc, a closed one gets its closing side",
       Lines({"0", "LWPOLYLINE", "8", "0", "90", "3", "70", "1", "10", "0", "20", "0", "42", "1",
              "10", "2", "20", "0", "10", "2", "20", "2"}),
       5 + 100 + 2,
       {{0, "G00 X0.0000 Y0.0000"},
        {54, " X1.0000 Y-1.0000"},
        {104, " X2.0000 Y0.0000"},
        {105, " X2.0000 Y2.0000"},
        {106, " X0.0000 Y0.0000"}}},
  };
  for (const Case& c : cases) {
    const Converted converted = ConvertText(WithLayers({"0"}, c.body), FirstRowAt);
    ASSERT_EQ(converted.lines.size(), c.lines) << c.what;
    for (const auto& [index, pattern] : c.expect) {
      EXPECT_TRUE(std::regex_match(converted.lines[index], std::regex(pattern)))
          << c.what << ": line " << index << " is " << converted.lines[index];
    }
  }
}

TEST(ReaderControl, RowsChooseTheLayers) {
  std::string text;
  for (const std::string& line : test::ReadLines(test::FixturePath("seven_layers.dxf"))) {
    text += line + "\n";
  }
  const Converted all = ConvertText(text);
  EXPECT_EQ(all.summary.layerCount, 7);
  EXPECT_EQ(all.rows[4].caption, "L5");
  // Every layer has a row: L1, L5, L6 and L7 are written.
  ASSERT_EQ(all.rows.size(), 7u);
  ASSERT_EQ(all.lines.size(), 4u * 7);
  EXPECT_EQ(all.lines[0], "G00 X0.0000 Y0.0000");
  EXPECT_EQ(all.lines[7], "G00 X5.0000 Y0.0000");
  EXPECT_EQ(all.lines[21], "G00 X7.0000 Y0.0000");
  EXPECT_EQ(all.rows[0].objects, 1);
  EXPECT_EQ(all.rows[4].objects, 1);
  EXPECT_EQ(all.rows[6].objects, 1);
  const Converted firstOff = ConvertText(text, [](LayerRows& rows) { rows[0].enabled = false; });
  ASSERT_EQ(firstOff.lines.size(), 3u * 7);
  EXPECT_EQ(firstOff.rows[0].objects, 0);
}

// An arc, circle or bulge in a plane seen at a slant is an ellipse the control cannot cut: the
// drawing is refused by kind, as for kinds the control does not read at all. Mirrored ones
// (extrusion (0, 0, -1)) are cut, checked against the built-in reader in ConvertersAgreeTest.
TEST(ReaderControl, ArcsInATiltedPlaneAreRefusedByKind) {
  const std::string tilted = Lines({"210", "0", "220", "0.6", "230", "0.8"});
  const std::string mirrored = Lines({"210", "0", "220", "0", "230", "-1"});
  const auto arc = [](const std::string& plane) {
    return Lines({"0", "ARC", "8", "0", "10", "1", "20", "1", "40", "1", "50", "0", "51", "90"}) +
           plane;
  };
  const auto circle = [](const std::string& plane) {
    return Lines({"0", "CIRCLE", "8", "0", "10", "1", "20", "1", "40", "1"}) + plane;
  };
  const auto polyline = [](const std::string& plane, const char* bulge) {
    return Lines({"0", "LWPOLYLINE", "8", "0", "90", "2", "70", "0"}) + plane +
           Lines({"10", "0", "20", "0", "42", bulge, "10", "1", "20", "0"});
  };
  const struct {
    std::string body;
    std::string kinds;
  } cases[] = {
      {arc(tilted), "1 ARC in a tilted plane"},
      {circle(tilted) + circle(tilted), "2 CIRCLE in a tilted plane"},
      {polyline(tilted, "0.5"), "1 POLYLINE in a tilted plane"},
      {polyline(tilted, "0"), ""},
      {arc(mirrored) + circle(mirrored) + polyline(mirrored, "0.5"), ""},
  };
  for (const auto& c : cases) {
    test::ScratchDir dir;
    DrawingReaderControl control;
    LayerRows rows = initialLayerRows();
    ASSERT_TRUE(loadDrawing(control, dir.write("d.dxf", WithLayers({"0"}, c.body)), rows).loaded);
    EXPECT_EQ(kindsNotConverted(control), c.kinds) << c.body;
  }
}

TEST(ReaderControl, HitTestFindsTheNearestEntity) {
  test::ScratchDir dir;
  DrawingReaderControl control;
  control.setFileName(dir.write(
      "hit.dxf", WithLayers({"0"}, Entity("LINE", "0", {{11, 10}}) +
                                       Entity("CIRCLE", "0", {{10, 5}, {20, 5}, {40, 2}}))));
  ASSERT_TRUE(control.load());
  EXPECT_EQ(control.hitTest(5, 0.05f), 1);
  EXPECT_EQ(control.hitTest(5, 3.02f), 2);
  EXPECT_EQ(control.hitTest(5, 5), 0);
}

// A count of items far beyond what the file holds made dxflib abort or fill gigabytes; such a
// drawing is one that cannot be read, wherever the entity stands: dxflib reads on past the EOF
// group, so one placed after it counts too. The same entities with sound counts still load.
TEST(ReaderControl, DamagedItemCountsAreNotRead) {
  struct Case {
    const char* what;
    std::string entity;  // with "%s" for the count
    int itemGroups;      // groups of items the entity holds
  };
  const Case cases[] = {
      {"polyline vertices", "0\nLWPOLYLINE\n8\n0\n90\n%s\n10\n0\n20\n0\n10\n1\n20\n0\n", 4},
      {"spline knots", "0\nSPLINE\n8\n0\n72\n%s\n40\n0\n40\n1\n", 2},
      {"spline control points", "0\nSPLINE\n8\n0\n73\n%s\n10\n0\n20\n0\n", 2},
      {"spline fit points", "0\nSPLINE\n8\n0\n74\n%s\n11\n0\n21\n0\n", 2},
      {"leader vertices", "0\nLEADER\n8\n0\n76\n%s\n10\n0\n20\n0\n", 2},
  };
  for (const Case& c : cases) {
    for (const bool afterEof : {false, true}) {
      for (const char* count : {"2", "2000000000", "99999999999"}) {
        SCOPED_TRACE(std::string(c.what) + ", count " + count +
                     (afterEof ? ", after the EOF group" : ""));
        test::ScratchDir dir;
        DrawingReaderControl control;
        LayerRows rows = initialLayerRows();
        const std::string entity = format(c.entity.c_str(), count);
        const std::string text =
            afterEof ? WithLayers({"0"}, "") + entity : WithLayers({"0"}, entity);
        const DrawingSummary summary = loadDrawing(control, dir.write("drawing.dxf", text), rows);
        const bool sound = std::string(count) == "2";
        EXPECT_EQ(summary.loaded, sound);
        // What dxflib makes of a sound entity after the end is its own affair.
        if (!afterEof || !sound) {
          EXPECT_EQ(control.entities().size(), sound ? 1u : 0u);
        }
      }
    }
  }
}

}  // namespace
}  // namespace vorn
