// SVG drawings: page size from units and view box, transforms, shapes, arcs and curves, <use>,
// text outlines and layers by colour, each checked against the geometry computed here; the
// conversion of an SVG, and documents that cannot be converted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>

#include "ImportTestSupport.h"
#include "import/DrawingFile.h"
#include "import/SvgReader.h"

namespace vorn {
namespace {

// Half a turn in radians: the arc cases run their angle from 0 to kPi for half an ellipse and to 2
// * kPi for a whole one.
constexpr double kPi = 3.14159265358979323846;

using Curve = std::function<SvgPoint(double t)>;  // t from 0 to 1

// Projects p onto the line through a and b and clamps the parameter to 0..1, so the nearest point
// stays on the segment. When a and b coincide, it measures to a. Example: p (1, 1), a (0, 0), b
// (2, 0) gives t 0.5, foot (1, 0), distance 1.
double distanceToSegment(const SvgPoint& p, const SvgPoint& a, const SvgPoint& b) {
  const double vx = b.x - a.x, vy = b.y - a.y, len2 = vx * vx + vy * vy;
  const double t = len2 > 0 ? std::clamp(((p.x - a.x) * vx + (p.y - a.y) * vy) / len2, 0.0, 1.0) : 0;
  return std::hypot(a.x + vx * t - p.x, a.y + vy * t - p.y);
}

// Takes the least distance over each pair of neighbouring vertices. A single vertex is measured as
// a point. An empty polyline stays at infinity, so it fails any finite tolerance.
double distanceToPolyline(const SvgPoint& p, const std::vector<SvgPoint>& line) {
  double best = INFINITY;
  for (size_t i = 0; i + 1 < line.size(); ++i) best = std::min(best, distanceToSegment(p, line[i], line[i + 1]));
  if (line.size() == 1) best = std::hypot(line[0].x - p.x, line[0].y - p.y);
  return best;
}

// Returns count + 1 points at evenly spaced parameters, both ends included: count 4 evaluates the
// curve at t 0, 0.25, 0.5, 0.75 and 1.
std::vector<SvgPoint> sample(const Curve& curve, int count) {
  std::vector<SvgPoint> points;
  for (int i = 0; i <= count; ++i) points.push_back(curve(static_cast<double>(i) / count));
  return points;
}

// The two lie within `tolerance` of each other both ways: every vertex near the curve, every
// point of the curve near the polyline.
void ExpectFollows(const std::vector<SvgPoint>& line, const Curve& curve, double tolerance,
                   const std::string& what) {
  // A fine polyline of 20000 pieces takes the curve's place when the read vertices are measured
  // against it; the reverse check uses 2000 points of the curve. Both directions matter. Vertices
  // near the curve alone would pass a polyline that covers only part of it. Curve points near the
  // polyline alone would pass stray vertices far from the curve.
  const std::vector<SvgPoint> dense = sample(curve, 20000);
  double worst = 0;
  for (const SvgPoint& p : line) worst = std::max(worst, distanceToPolyline(p, dense));
  for (const SvgPoint& p : sample(curve, 2000)) worst = std::max(worst, distanceToPolyline(p, line));
  // worst is the largest gap found in either direction, and `what` names the shape that failed.
  EXPECT_LE(worst, tolerance) << what;
}

// Straight interpolation: t 0 gives a, t 1 gives b.
Curve segment(SvgPoint a, SvgPoint b) {
  return [=](double t) { return SvgPoint{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; };
}
// A closed polygon through the corners.
Curve polygon(std::vector<SvgPoint> corners) {
  // Repeating the first corner closes the outline, so a rectangle of 4 corners has 5 entries and 4
  // edges.
  corners.push_back(corners.front());
  return [corners](double t) {
    // t spreads evenly over the edges, whatever their lengths. With 4 edges, t 0.6 gives at 2.4:
    // edge 2, a fraction 0.4 along it.
    const double at = t * static_cast<double>(corners.size() - 1);
    // At t 1, at equals the edge count and would index past the last corner. The clamp keeps it on
    // the last edge at fraction 1, which is the closing corner.
    const size_t i = std::min(static_cast<size_t>(at), corners.size() - 2);
    return segment(corners[i], corners[i + 1])(at - static_cast<double>(i));
  };
}
// Computes c + a·cos + b·sin, with a and b the offsets from c reached at angle 0 and at a quarter
// turn. In the path arc case, c (2, 2), a (-1.5, 0), b (0, 1.5) pass (0.5, 2), (2, 3.5) and (3.5,
// 2): the arc bows upward on the y-up page.
Curve ellipseArc(SvgPoint c, SvgPoint a, SvgPoint b, double from, double to) {
  return [=](double t) {
    const double angle = from + (to - from) * t;
    return SvgPoint{c.x + a.x * std::cos(angle) + b.x * std::sin(angle),
                    c.y + a.y * std::cos(angle) + b.y * std::sin(angle)};
  };
}
// Bernstein form of the cubic Bézier. The four weights sum to 1, so t 0 and t 1 land exactly on p0
// and p3.
Curve cubic(SvgPoint p0, SvgPoint p1, SvgPoint p2, SvgPoint p3) {
  return [=](double t) {
    const double u = 1 - t;
    const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    return SvgPoint{a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y};
  };
}

// size is pasted in as raw attributes. An empty string gives a root with only the namespace
// declarations, which the "no page size" case relies on.
std::string svg(const std::string& size, const std::string& body) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" " +
         size + ">" + body + "</svg>";
}

// One expected polyline: the layer name it must land on and the curve it must follow.
struct Shape {
  std::string layer;
  Curve curve;
};
// The page size and shapes the viewer would show for one document.
struct Case {
  const char* what;
  std::string document;
  double width, height;       // inches
  std::vector<Shape> shapes;  // in drawing order, y up from the page's bottom edge
};

// Polylines are matched to shapes by position. The count is asserted first, so the loop never
// indexes past either vector.
void ExpectShapes(const Case& c) {
  SCOPED_TRACE(c.what);
  // The file name given here is the one error messages report, as the failure tests check.
  const SvgReadResult read = readSvgData(c.document, "case.svg");
  ASSERT_TRUE(read.drawing) << read.error;
  const SvgDrawing& d = *read.drawing;
  // Page size must match to 1e-9 inches; shapes need only lie within the reader's curve tolerance.
  EXPECT_NEAR(d.width, c.width, 1e-9);
  EXPECT_NEAR(d.height, c.height, 1e-9);
  ASSERT_EQ(d.polylines.size(), c.shapes.size());
  for (size_t i = 0; i < c.shapes.size(); ++i) {
    // Each polyline carries an index into d.layers. at() throws on an index out of range instead
    // of reading past the end, and the test then fails.
    EXPECT_EQ(d.layers.at(static_cast<size_t>(d.polylines[i].layer)), c.shapes[i].layer);
    ExpectFollows(d.polylines[i].points, c.shapes[i].curve, kSvgCurveTolerance,
                  "shape " + std::to_string(i));
  }
}

// In the points case, 144 pt and 12 pc are both 2 in, and the 5.08 unit box maps to 2 in. The
// middle vertex (2.54, 2.54) therefore lands at (1, 2 - 1) = (1, 1).
TEST(SvgReader, ShapesLandWhereTheViewerShowsThem) {
  // sqrt(0.5) is both cos 45° and sin 45°. rotate(45 3 3) turns the ellipse's 0.8 long x-axis to
  // (0.8·r2, 0.8·r2) on the y-down screen, which becomes (0.8·r2, -0.8·r2) once y points up. Its
  // centre (3, 3) becomes (3, 1) on the 4 inch page.
  const double r2 = std::sqrt(0.5);
  // Expected points are in inches with y flipped. First case: 50.8 mm is 2 in over a box 200 wide,
  // 0.01 in per unit, so (0, 0)-(200, 100) becomes (0, 1)-(2, 0). Centred case: a 1 by 1 box on a
  // 4 by 2 in page scales by 2, the smaller ratio, leaving 1 in spare on each side, so (0, 0)-(1,
  // 1) becomes (1, 2)-(3, 0). Nested case: (0.25, 0) rotated 90° is (0, 0.25); scaled by 2 it is
  // (0, 0.5); moved, (1, 1.5); flipped, (1, 2.5).
  const Case cases[] = {
      {"millimetres and a view box",
       svg(R"~(width="50.8mm" height="1in" viewBox="0 0 200 100")~",
           R"~(<line x1="0" y1="0" x2="200" y2="100" stroke="#123456"/>)~"),
       2, 1, {{"#123456", segment({0, 1}, {2, 0})}}},
      {"pixels at 96 per inch without a view box",
       svg(R"~(width="192" height="96px")~", R"~(<rect x="96" y="0" width="96" height="48" fill="none" stroke="red"/>)~"),
       2, 1, {{"#ff0000", polygon({{1, 1}, {2, 1}, {2, 0.5}, {1, 0.5}})}}},
      {"points, picas and centimetres",
       svg(R"~(width="144pt" height="12pc" viewBox="0 0 5.08 5.08")~",
           R"~(<polyline points="0,0 2.54,2.54 5.08,0" fill="none" stroke="blue"/>)~"),
       2, 2, {{"#0000ff", [](double t) { return t < 0.5 ? segment({0, 2}, {1, 1})(2 * t) : segment({1, 1}, {2, 2})(2 * t - 1); }}}},
      {"a view box of another shape is centred, not stretched",
       svg(R"~(width="4in" height="2in" viewBox="0 0 1 1")~", R"~(<line x1="0" y1="0" x2="1" y2="1" stroke="red"/>)~"),
       4, 2, {{"#ff0000", segment({1, 2}, {3, 0})}}},
      {"nested transforms",
       svg(R"~(width="4in" height="4in" viewBox="0 0 4 4")~",
           R"~(<g transform="translate(1,1)"><g transform="scale(2) rotate(90)">)~"
           R"~(<line x1="0" y1="0" x2="0.25" y2="0" stroke="red"/></g></g>)~"),
       4, 4, {{"#ff0000", segment({1, 3}, {1, 2.5})}}},
      {"elliptical arc of a path",
       svg(R"~(width="4in" height="4in" viewBox="0 0 4 4")~",
           R"~(<path d="M 0.5 2 A 1.5 1.5 0 0 1 3.5 2" fill="none" stroke="red"/>)~"),
       4, 4, {{"#ff0000", ellipseArc({2, 2}, {-1.5, 0}, {0, 1.5}, 0, kPi)}}},
      {"large circular and elliptical arcs stay within the tolerance too",
       svg(R"~(width="20in" height="20in" viewBox="0 0 20 20")~",
           R"~(<path d="M 2 10 A 8 8 0 0 1 18 10" fill="none" stroke="red"/>)~"
           R"~(<path d="M 2 10 A 8 4 0 0 0 18 10" fill="none" stroke="red"/>)~"),
       20, 20,
       {{"#ff0000", ellipseArc({10, 10}, {-8, 0}, {0, 8}, 0, kPi)},
        {"#ff0000", ellipseArc({10, 10}, {-8, 0}, {0, -4}, 0, kPi)}}},
      {"cubic and quadratic curves",
       svg(R"~(width="3in" height="3in" viewBox="0 0 3 3")~",
           R"~(<path d="M 0 3 C 1 1, 2 1, 3 3" fill="none" stroke="red"/>)~"
           R"~(<path d="M 0 0 Q 1.5 3 3 0" fill="none" stroke="lime"/>)~"),
       3, 3,
       {{"#ff0000", cubic({0, 0}, {1, 2}, {2, 2}, {3, 0})},
        // A quadratic is the cubic with control points two thirds toward its own.
        {"#00ff00", cubic({0, 3}, {1, 1}, {2, 1}, {3, 3})}}},
      {"circle and ellipse, rotated",
       svg(R"~(width="4in" height="4in" viewBox="0 0 4 4")~",
           R"~(<circle cx="1" cy="1" r="0.5" fill="none" stroke="red"/>)~"
           R"~(<ellipse transform="rotate(45 3 3)" cx="3" cy="3" rx="0.8" ry="0.3" fill="none" stroke="red"/>)~"),
       4, 4,
       {{"#ff0000", ellipseArc({1, 3}, {0.5, 0}, {0, 0.5}, 0, 2 * kPi)},
        {"#ff0000", ellipseArc({3, 1}, {0.8 * r2, -0.8 * r2}, {0.3 * r2, 0.3 * r2}, 0, 2 * kPi)}}},
      {"use of a definition, moved",
       svg(R"~(width="3in" height="3in" viewBox="0 0 3 3")~",
           R"~(<defs><rect id="r" width="1" height="0.5"/></defs>)~"
           R"~(<use xlink:href="#r" x="1" y="1" fill="none" stroke="#ff8000"/>)~"
           R"~(<use xlink:href="#r" transform="translate(0,2)" fill="none" stroke="#ff8000"/>)~"),
       3, 3,
       {{"#ff8000", polygon({{1, 2}, {2, 2}, {2, 1.5}, {1, 1.5}})},
        {"#ff8000", polygon({{0, 1}, {1, 1}, {1, 0.5}, {0, 0.5}})}}},
      {"stroke colour names the layer, fill colour only without a stroke",
       svg(R"~(width="2in" height="1in" viewBox="0 0 2 1")~",
           R"~(<rect x="0" y="0" width="1" height="1" fill="#00ff00" stroke="#ff0000"/>)~"
           R"~(<rect x="1" y="0" width="1" height="1" fill="#00ff00"/>)~"),
       2, 1,
       {{"#ff0000", polygon({{0, 1}, {1, 1}, {1, 0}, {0, 0}})},
        {"#00ff00", polygon({{1, 1}, {2, 1}, {2, 0}, {1, 0}})}}},
  };
  for (const Case& c : cases) ExpectShapes(c);
}

// Symbols, nested documents, clip paths and paint nobody sees, on a 10 in page of 1 in user
// units: a shape at (x, y) of the document is cut at (x, 10 - y).
TEST(SvgReader, SymbolsViewportsAndClipsAsTheViewerShowsThem) {
  // Ten units across ten inches make one user unit one inch, so only the y flip changes
  // coordinates.
  const std::string page = R"~(width="10in" height="10in" viewBox="0 0 10 10")~";
  // The symbol's 2 by 2 box fills the 4 by 4 viewport at (3, 3) at scale 2, so its unit square
  // spans (3, 3)-(5, 5), cut from y 7 down to 5. The 1 by 1 use scales by 0.5. The wide symbol
  // scales by 2 and sits 1 down, so (0, 0)-(2, 1) becomes (0, 1)-(4, 3), cut at (0, 9)-(4, 7).
  const Case cases[] = {
      {"a symbol through its view box, at the use's x and y, size and transform",
       svg(page,
           R"~(<defs><symbol id="s" viewBox="0 0 2 2"><rect width="1" height="1" fill="none" stroke="red"/></symbol>)~"
           R"~(<symbol id="wide" viewBox="0 0 2 1"><line x1="0" y1="0" x2="2" y2="1" stroke="blue"/></symbol></defs>)~"
           R"~(<use xlink:href="#s" x="3" y="3" width="4" height="4"/>)~"
           R"~(<use href="#s" transform="translate(1,1)" width="1" height="1"/>)~"
           // Centred: the 2 by 1 box fills the width of the 4 by 4 viewport, 1 down from its top.
           R"~(<use href="#wide" width="4" height="4"/>)~"),
       10,
       10,
       {{"#ff0000", polygon({{3, 7}, {5, 7}, {5, 5}, {3, 5}})},
        {"#ff0000", polygon({{1, 9}, {1.5, 9}, {1.5, 8.5}, {1, 8.5}})},
        {"#0000ff", segment({0, 9}, {4, 7})}}},
      {"a use under a namespace prefix, after a comment and a style's character data, is "
       "still expanded",
       "<svg:svg xmlns:svg=\"http://www.w3.org/2000/svg\" "
       "xmlns:xlink=\"http://www.w3.org/1999/xlink\" " + page + ">"
       R"~(<!-- a comment holding <svg and <g> --><svg:style><![CDATA[ .k { stroke: red } ]]></svg:style>)~"
       R"~(<svg:defs><svg:symbol id="s"><svg:rect width="1" height="1" fill="none" class="k"/></svg:symbol></svg:defs>)~"
       R"~(<svg:use xlink:href="#s" x="3" y="3"/></svg:svg>)~",
       10,
       10,
       {{"#ff0000", polygon({{3, 7}, {4, 7}, {4, 6}, {3, 6}})}}},
      {"a use takes the stroke of the use, a symbol outside the definitions is not drawn itself",
       svg(page, R"~(<symbol id="plain"><circle cx="1" cy="1" r="0.5" fill="none"/></symbol>)~"
                 R"~(<use xlink:href="#plain" x="4" stroke="lime"/>)~"),
       10,
       10,
       {{"#00ff00", ellipseArc({5, 9}, {0.5, 0}, {0, 0.5}, 0, 2 * kPi)}}},
      {"a nested document is its own viewport, clipped to it",
       svg(page,
           R"~(<svg x="1" y="1" width="2" height="2" viewBox="0 0 1 1">)~"
           R"~(<rect width="1" height="1" fill="none" stroke="red"/>)~"
           R"~(<line x1="0.5" y1="0.5" x2="3" y2="0.5" stroke="red"/>)~"
           R"~(<circle cx="3" cy="3" r="0.5" fill="none" stroke="red"/></svg>)~"
           R"~(<svg x="5" y="5" width="50%" height="2"><line x1="0" y1="1" x2="4" y2="1" stroke="blue"/></svg>)~"),
       10,
       10,
       {{"#ff0000", polygon({{1, 9}, {3, 9}, {3, 7}, {1, 7}})},
        {"#ff0000", segment({2, 8}, {3, 8})},
        {"#0000ff", segment({5, 4}, {9, 4})}}},
      {"a clip path keeps what lies inside it and is not cut itself",
       svg(page,
           R"~(<defs><clipPath id="c"><rect width="2" height="2"/></clipPath>)~"
           R"~(<clipPath id="round"><circle cx="8" cy="2" r="1"/></clipPath></defs>)~"
           R"~(<g clip-path="url(#c)"><line x1="1" y1="1" x2="5" y2="1" stroke="red"/>)~"
           R"~(<circle cx="6" cy="6" r="1" fill="none" stroke="red"/></g>)~"
           // The clip lies in the element's own coordinates, its transform included.
           R"~(<line x1="0" y1="0" x2="4" y2="0" transform="translate(0,5)" style="stroke:blue;clip-path:url(#c)"/>)~"
           R"~(<line x1="6" y1="2" x2="10" y2="2" stroke="lime" clip-path="url(#round)"/>)~"
           R"~(<polyline points="0.5,3 1.5,1 2.5,3" fill="none" stroke="red" clip-path="url(#c)"/>)~"),
       10,
       10,
       {{"#ff0000", segment({1, 9}, {2, 9})},
        {"#0000ff", segment({0, 5}, {2, 5})},
        {"#00ff00", segment({7, 8}, {9, 8})},
        {"#ff0000",
         [](double t) {
           // The polyline leaves the clip square 0..2 through y 2. Its first leg crosses at x 1
           // and its second at x 2, so (1, 2), (1.5, 1) and (2, 2) remain, flipped to y 8, 9 and
           // 8.
           return t < 0.5 ? segment({1, 8}, {1.5, 9})(2 * t) : segment({1.5, 9}, {2, 8})(2 * t - 1);
         }}}},
      {"paint that cannot be seen is not cut",
       svg(page,
           R"~(<rect x="1" y="1" width="1" height="1" stroke="red" fill="none" opacity="0"/>)~"
           R"~(<rect x="2" y="1" width="1" height="1" stroke="red" fill="none" stroke-opacity="0"/>)~"
           R"~(<rect x="3" y="1" width="1" height="1" stroke="red" fill="blue" stroke-opacity="0" fill-opacity="0"/>)~"
           R"~(<rect x="4" y="1" width="1" height="1" stroke="red" fill="none" display="none"/>)~"
           R"~(<rect x="5" y="1" width="1" height="1" stroke="red" fill="none" style="display:none"/>)~"
           R"~(<rect x="6" y="1" width="1" height="1" stroke="red" fill="none" visibility="hidden"/>)~"
           R"~(<g opacity="0"><rect x="7" y="1" width="1" height="1" stroke="red" fill="none"/></g>)~"
           R"~(<rect x="8" y="1" width="1" height="1" stroke="rgba(255,0,0,0)" fill="none"/>)~"
           R"~(<g style="opacity:0"><use xlink:href="#seen"/></g>)~"
           R"~(<rect id="seen" x="1" y="3" width="1" height="1" stroke="red" fill="blue" fill-opacity="0"/>)~"),
       10,
       10,
       {{"#ff0000", polygon({{1, 7}, {2, 7}, {2, 6}, {1, 6}})}}},
  };
  // In the nested document case, the first viewport maps its 1 unit box to (1, 1)-(3, 3). Its line
  // is cut off at x 3, and its circle, centred at (7, 7), lies wholly outside and is dropped. The
  // second viewport's 50% is 5 in, so its line (5, 6)-(9, 6) fits and is cut at y 4.
  for (const Case& c : cases) ExpectShapes(c);
}

TEST(SvgReader, ReferencesInACycleOrMultipliedBeyondReasonAreRefused) {
  // As a viewer: a reference that leads back to itself draws nothing, the rest is drawn.
  const SvgReadResult read = readSvgData(
      svg(R"~(width="2in" height="2in" viewBox="0 0 2 2")~",
          R"~(<g id="a"><line x1="0" y1="0" x2="1" y2="0" stroke="red"/><use xlink:href="#b"/></g>)~"
          R"~(<g id="b"><use xlink:href="#a" x="0.1"/><use xlink:href="#c" /></g>)~"
          R"~(<use id="c" xlink:href="#c"/>)~"),
      "cycle.svg");
  ASSERT_TRUE(read.drawing) << read.error;
  // One polyline remains: a's own line (0, 0)-(1, 0), at y 2 - 0 = 2 on the 2 in page. The uses
  // that lead back to themselves add nothing.
  ASSERT_EQ(read.drawing->polylines.size(), 1u);
  ExpectFollows(read.drawing->polylines[0].points, segment({0, 2}, {1, 2}), kSvgCurveTolerance,
                "the line");

  // Nine levels of ten references each: a billion lines from a file of a few kilobytes.
  std::string levels = R"~(<defs><line id="l0" x2="1" stroke="red"/>)~";
  // Level k holds ten uses of level k - 1, so level 9 expands to 10^9 copies of l0's line.
  for (int level = 1; level <= 9; ++level) {
    levels += "<g id=\"l" + std::to_string(level) + "\">";
    for (int i = 0; i < 10; ++i)
      levels += "<use xlink:href=\"#l" + std::to_string(level - 1) + "\"/>";
    levels += "</g>";
  }
  levels += R"~(</defs><use xlink:href="#l9"/>)~";
  const SvgReadResult bomb = readSvgData(svg(R"~(width="2in" height="2in")~", levels), "bomb.svg");
  // The refusal gives no drawing, and its error names the file and mentions references.
  EXPECT_FALSE(bomb.drawing);
  EXPECT_NE(bomb.error.find("bomb.svg"), std::string::npos) << bomb.error;
  EXPECT_NE(bomb.error.find("references"), std::string::npos) << bomb.error;
}

TEST(SvgReader, TextComesInAsItsOutline) {
  // "IL" in a 1 inch font from (1, 2): outlines on the fill colour's layer, inside the text's box
  // (above the baseline, no wider than two em), and the I's stem a little right of x 1.
  const SvgReadResult read = readSvgData(
      svg(R"~(width="4in" height="3in" viewBox="0 0 4 3")~",
          R"~(<text x="1" y="2" font-family="DejaVu Sans" font-size="1" fill="#0000ff">IL</text>)~"),
      "text.svg");
  ASSERT_TRUE(read.drawing) << read.error;
  const SvgDrawing& d = *read.drawing;
  // The text has no stroke, so it lands on its fill colour's layer, which is the only layer.
  ASSERT_EQ(d.layers, std::vector<std::string>{"#0000ff"});
  ASSERT_GE(d.polylines.size(), 2u);  // one outline per letter
  // The bounds start at opposite infinities, so the first point sets all four.
  double left = INFINITY, right = -INFINITY, bottom = INFINITY, top = -INFINITY;
  for (const SvgPolyline& line : d.polylines) {
    for (const SvgPoint& p : line.points) {
      left = std::min(left, p.x), right = std::max(right, p.x);
      bottom = std::min(bottom, p.y), top = std::max(top, p.y);
    }
  }
  EXPECT_GT(left, 1.0);
  EXPECT_LT(left, 1.2);
  EXPECT_LT(right, 3.0);
  EXPECT_NEAR(bottom, 1.0, 0.01);  // the baseline, 2 from the top of a 3 inch page
  EXPECT_GT(top, 1.6);             // capital height of about three quarters of an em
  EXPECT_LT(top, 2.0);
}

// Each bad document must give no drawing and an error naming both the file and the reason. Plain
// text and non-SVG XML are not SVG. An empty body, or a rectangle with fill none and no stroke,
// leaves nothing to cut. A root without width, height or view box has no page size.
TEST(SvgReader, UnreadableAndEmptyDocumentsSayWhy) {
  const struct {
    std::string document;
    const char* reason;
  } cases[] = {
      {"not xml at all", "not an SVG document"},
      {"<html><body/></html>", "not an SVG document"},
      {svg(R"~(width="1in" height="1in")~", ""), "nothing to cut"},
      {svg(R"~(width="1in" height="1in")~", R"~(<rect width="1" height="1" fill="none"/>)~"), "nothing to cut"},
      {svg("", R"~(<rect width="0" height="0"/>)~"), "no page size"},
  };
  for (const auto& c : cases) {
    const SvgReadResult read = readSvgData(c.document, "bad.svg");
    EXPECT_FALSE(read.drawing) << c.document;
    EXPECT_NE(read.error.find("bad.svg"), std::string::npos) << read.error;
    EXPECT_NE(read.error.find(c.reason), std::string::npos) << read.error;
  }
}

// An SVG goes through the same layer table and program generation as a DXF. Only layer 0 is cut:
// the red line from SVG (0, 1) to (1, 0) becomes (0, 0) to (1, 1) on the 1 in high page, the G01
// move to X1 Y1.
TEST(SvgReader, ConvertsLikeADxfAndLeavesNothingWhenUnreadable) {
  test::ScratchDir dir;
  const std::string drawing = dir.write(
      "Plate.SVG", svg(R"~(width="2in" height="1in" viewBox="0 0 2 1")~",
                       R"~(<line x1="0" y1="1" x2="1" y2="0" stroke="#ff0000"/>)~"
                       R"~(<line x1="1" y1="1" x2="2" y2="1" stroke="#00ff00"/>)~"));
  // Layers come out in drawing order, one per stroke colour.
  const std::vector<DrawingLayer> layers = readLayerTable(drawing);
  ASSERT_EQ(layers.size(), 2u);
  EXPECT_EQ(layers[0].name, "#ff0000");
  EXPECT_EQ(layers[1].name, "#00ff00");
  ImportState state;
  state.inputPath = drawing;
  LayerRows rows = initialLayerRows();
  fillRowsFromLayers(rows, layers);
  // With this row disabled, the output holds no cut for the green line.
  rows[1].enabled = false;
  PreviewLists preview;
  GenerateResult result = generateProgram(state, rows, false, {}, preview, {});
  ASSERT_EQ(result.outcome, GenerateOutcome::Converted);
  // The output takes the drawing's name in lower case with a .gcode extension, in the drawing's
  // own folder.
  EXPECT_EQ(result.outputPath, dir.path("plate.gcode"));
  EXPECT_EQ(test::ReadLines(result.outputPath),
            (std::vector<std::string>{"M06", "G20", "G00 X0.0000 Y0.0000",
                                      "// (layer 0, '#ff0000')", "P5.10", "F0.50", "G01 Z0.0000",
                                      "G01 X1.0000 Y1.0000", "G00 Z0.2000", "G00 X0.0 Y0.0",
                                      "M05", "M05", "G00 X0 Y0"}));

  // An SVG with nothing to cut must fail as an unreadable drawing, name the file in its reason and
  // leave no .gcode behind.
  const std::string empty = dir.write("empty.svg", svg(R"~(width="1in" height="1in")~", ""));
  state.inputPath = empty;
  result = generateProgram(state, rows, false, {}, preview, {});
  EXPECT_EQ(result.outcome, GenerateOutcome::UnreadableDrawing);
  EXPECT_NE(result.reason.find("empty.svg"), std::string::npos) << result.reason;
  EXPECT_FALSE(std::filesystem::exists(dir.path("empty.gcode")));
}

}  // namespace
}  // namespace vorn
