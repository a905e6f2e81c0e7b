// The built-in converter and the reader-control converter cut the same geometry: for drawings
// of lines, arcs, circles and polylines, mirrored by their extrusion or not, every point either
// program cuts lies on the other's cut path, and every entity the reader control cuts starts and
// ends at a point the built-in program cuts. Their line forms, segment counts and joins differ, so
// the programs are compared as paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>
#include <tuple>

#include "ImportTestSupport.h"
#include "import/DrawingReaderControl.h"

namespace vorn {
namespace {

using test::Entity;

struct Point {
  double x, y;
};
using Path = std::vector<Point>;  // a rapid to the first point, then cuts through the rest

// Splits a program into cut paths: a "G00 X… Y…" rapid starts a path, any other line with X and
// Y cuts to that point ("G01 X… Y…" of the built-in, " X… Y…" of the reader control). A rapid
// that is followed by no cut (the return to the origin) is no path.
std::vector<Path> CutPaths(const std::vector<std::string>& lines) {
  static const std::regex kMove(R"(^\s*(G0[01]\s+)?X(-?[0-9.]+)\s+Y(-?[0-9.]+)\s*$)");
  std::vector<Path> paths;
  for (const std::string& line : lines) {
    std::smatch m;
    if (!std::regex_match(line, m, kMove)) continue;
    const Point p{std::stod(m[2]), std::stod(m[3])};
    if (m[1].matched && m[1].str().starts_with("G00")) {
      if (!paths.empty() && paths.back().size() < 2) paths.pop_back();
      paths.push_back({p});
    } else if (!paths.empty()) {
      paths.back().push_back(p);
    }
  }
  if (!paths.empty() && paths.back().size() < 2) paths.pop_back();
  return paths;
}

double SegmentDistance(Point p, Point a, Point b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double length2 = dx * dx + dy * dy;
  const double t =
      length2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length2, 0.0, 1.0) : 0.0;
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

double DistanceToPaths(Point p, const std::vector<Path>& paths) {
  double best = INFINITY;
  for (const Path& path : paths) {
    for (size_t i = 1; i < path.size(); ++i) best = std::min(best, SegmentDistance(p, path[i - 1], path[i]));
  }
  return best;
}

double DistanceToVertices(Point p, const std::vector<Path>& paths) {
  double best = INFINITY;
  for (const Path& path : paths) {
    for (Point v : path) best = std::min(best, std::hypot(p.x - v.x, p.y - v.y));
  }
  return best;
}

std::vector<std::string> ReaderControlProgram(const std::string& text, int& objects) {
  test::ScratchDir dir;
  DrawingReaderControl control;
  LayerRows rows = initialLayerRows();
  EXPECT_TRUE(loadDrawing(control, dir.write("drawing.dxf", text), rows).loaded);
  {
    GcodeOutput out = GcodeOutput::create(dir.path("drawing.dgcode"));
    convertWithReaderControl(control, rows, out);
    EXPECT_TRUE(out.close());
  }
  objects = rows[0].objects;
  return test::ReadLines(dir.path("drawing.dgcode"));
}

std::string Fixture(const std::string& name) {
  std::ifstream in(test::FixturePath(name), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A closed square with one side bulging out and one in, mirrored by its extrusion or not.
std::string BulgedSquare(bool mirrored) {
  return test::Lines({"0", "LWPOLYLINE", "8", "0", "90", "4", "70", "1"}) +
         (mirrored ? test::Lines({"210", "0", "220", "0", "230", "-1"}) : "") +
         test::Lines({"10", "1", "20", "0", "42", "0.4",  "10", "3", "20", "0",
                      "10", "3", "20", "2", "42", "-0.7", "10", "1", "20", "2"});
}

TEST(ConvertersAgree, SameCutGeometry) {
  // Both flatten arcs into straight cuts (the built-in into 100 per arc or circle, the reader
  // control into 100 per arc and 400 per unit of radius per circle); the tolerance covers the
  // chord sag of 100 cuts on the largest radius here (1.5 · (1 − cos 1.8°) ≈ 0.00074).
  constexpr double kTolerance = 0.001;
  struct Case {
    const char* what;
    std::string text;
    size_t entities;
    size_t records = 0;  // the built-in's: a record per polyline side; 0: one per entity
  };
  const Case cases[] = {
      {"one line",
       test::WithLayers({"0"}, Entity("LINE", "0", {{10, -1}, {20, 2}, {11, 3.5}, {21, -0.25}})),
       1},
      {"a closed square of lines (joined by the built-in)",
       test::WithLayers({"0"}, Entity("LINE", "0", {{10, 0}, {20, 0}, {11, 2}, {21, 0}}) +
                                   Entity("LINE", "0", {{10, 2}, {20, 0}, {11, 2}, {21, 2}}) +
                                   Entity("LINE", "0", {{10, 2}, {20, 2}, {11, 0}, {21, 2}}) +
                                   Entity("LINE", "0", {{10, 0}, {20, 2}, {11, 0}, {21, 0}})),
       4},
      {"a quarter arc off the origin",
       test::WithLayers({"0"}, Entity("ARC", "0", {{10, 1}, {20, 2}, {40, 1}, {50, 0}, {51, 90}})),
       1},
      {"an arc from 270 to 90 degrees runs through 0",
       test::WithLayers({"0"},
                        Entity("ARC", "0", {{10, 0}, {20, 0}, {40, 1.25}, {50, 270}, {51, 90}})),
       1},
      {"an arc of more than half a turn",
       test::WithLayers({"0"},
                        Entity("ARC", "0", {{10, -1}, {20, -1}, {40, 0.75}, {50, 30}, {51, 300}})),
       1},
      {"a circle", test::WithLayers({"0"}, Entity("CIRCLE", "0", {{10, -2}, {20, 3}, {40, 1.5}})),
       1},
      {"a line into an arc, then a circle",
       test::WithLayers({"0"},
                        Entity("LINE", "0", {{10, 0}, {20, 0}, {11, 1}, {21, 0}}) +
                            Entity("ARC", "0", {{10, 1}, {20, 1}, {40, 1}, {50, 270}, {51, 0}}) +
                            Entity("CIRCLE", "0", {{10, 4}, {20, 4}, {40, 0.5}})),
       3},
      {"fixture line_and_circle.dxf", Fixture("line_and_circle.dxf"), 2},
      {"a closed polyline with bulges", test::WithLayers({"0"}, BulgedSquare(false)), 1, 4},
      // The extrusion (0, 0, -1), as mirrored shapes come from CAD: X is mirrored, arcs turn.
      {"a mirrored arc",
       test::WithLayers(
           {"0"}, Entity("ARC", "0", {{10, 1}, {20, 2}, {40, 1}, {50, 0}, {51, 90}, {230, -1}})),
       1},
      {"a mirrored arc through 0 degrees",
       test::WithLayers(
           {"0"},
           Entity("ARC", "0", {{10, 3}, {20, 0}, {40, 1.25}, {50, 300}, {51, 45}, {230, -1}})),
       1},
      {"a mirrored circle",
       test::WithLayers({"0"}, Entity("CIRCLE", "0", {{10, 2}, {20, 3}, {40, 1.5}, {230, -1}})), 1},
      {"a mirrored closed polyline with bulges", test::WithLayers({"0"}, BulgedSquare(true)), 1, 4},
      {"a mirrored old-style polyline with a bulge",
       test::WithLayers(
           {"0"},
           test::Lines({"0",  "POLYLINE", "8",  "0",   "66", "1",   "70",     "0",      "210",
                        "0",  "220",      "0",  "230", "-1", "0",   "VERTEX", "8",      "0",
                        "10", "1",        "20", "1",   "42", "0.5", "0",      "VERTEX", "8",
                        "0",  "10",       "3",  "20",  "1",  "42",  "-1",     "0",      "VERTEX",
                        "8",  "0",        "10", "3",   "20", "3",   "0",      "SEQEND"})),
       1, 2},
      {"a straight polyline in a tilted plane",
       test::WithLayers(
           {"0"}, test::Lines({"0",  "LWPOLYLINE", "8",   "0",   "90",  "3",  "70", "0",  "210",
                               "0",  "220",        "0.6", "230", "0.8", "10", "0",  "20", "0",
                               "10", "2",          "20",  "1",   "10",  "1",  "20", "3"})),
       1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const test::Program builtIn = test::Convert(c.text);
    ASSERT_EQ(builtIn.result.outcome, GenerateOutcome::Converted);
    EXPECT_EQ(builtIn.result.convert.entities, c.records ? c.records : c.entities);
    int objects = 0;
    const std::vector<std::string> readerLines = ReaderControlProgram(c.text, objects);
    EXPECT_EQ(objects, static_cast<int>(c.entities));

    const std::vector<Path> builtInPaths = CutPaths(builtIn.lines);
    const std::vector<Path> readerPaths = CutPaths(readerLines);
    ASSERT_FALSE(builtInPaths.empty());
    // The reader control writes each entity as a path of its own.
    ASSERT_EQ(readerPaths.size(), c.entities);
    for (const auto& [from, to, name] :
         {std::tuple{&builtInPaths, &readerPaths, "built-in point off the reader-control path"},
          std::tuple{&readerPaths, &builtInPaths, "reader-control point off the built-in path"}}) {
      for (const Path& path : *from) {
        for (Point p : path) {
          EXPECT_LE(DistanceToPaths(p, *to), kTolerance) << name << " (" << p.x << ", " << p.y << ")";
        }
      }
    }
    for (const Path& path : readerPaths) {
      for (Point end : {path.front(), path.back()}) {
        EXPECT_LE(DistanceToVertices(end, builtInPaths), 0.0002)
            << "entity end (" << end.x << ", " << end.y << ") is no point of the built-in program";
      }
    }
  }
}

}  // namespace
}  // namespace vorn
