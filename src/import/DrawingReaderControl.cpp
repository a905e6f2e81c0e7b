#include "import/DrawingReaderControl.h"

#include <dl_creationadapter.h>
#include <dl_dxf.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <sstream>

#include "core/Angles.h"
#include "core/Format.h"
#include "core/InputFile.h"
#include "import/DrawingFile.h"
#include "import/DxfGeometry.h"
#include "import/DxfReader.h"

namespace vorn {

namespace {

// Collects layers and model-space entities from dxflib's callbacks.
class Collector final : public DL_CreationAdapter {
 public:
  std::vector<std::string> tableLayers;
  std::vector<DrawingEntity> entities;

  void addLayer(const DL_LayerData& data) override { tableLayers.push_back(data.name); }
  void addBlock(const DL_BlockData&) override { inBlock_ = true; }
  void endBlock() override { inBlock_ = false; }

  void addLine(const DL_LineData& d) override {
    DrawingEntity* e = add("LINE");
    if (!e) return;
    e->firstX = d.x1, e->firstY = d.y1, e->secondX = d.x2, e->secondY = d.y2;
    e->description = format("(%g, %g) to (%g, %g)", d.x1, d.y1, d.x2, d.y2);
  }
  void addArc(const DL_ArcData& d) override {
    DrawingEntity* e = add("ARC");
    if (!e) return;
    e->startAngle = d.angle1, e->endAngle = d.angle2;
    const Affine map = objectSystem();
    if (placeCircle(*e, map, d.cx, d.cy, d.radius)) {
      // Seen through a mirror the arc runs counter-clockwise from its old end.
      double span = d.angle2 - d.angle1;
      if (span < 0) span += 360;
      const double start = turned(map, map.determinant() > 0 ? d.angle1 : d.angle2);
      e->startAngle = start;
      e->endAngle = start + span;
    }
    e->description = format("centre (%g, %g), radius %g, %g to %g degrees", e->firstX, e->firstY,
                            e->radius, e->startAngle, e->endAngle);
  }
  void addCircle(const DL_CircleData& d) override {
    DrawingEntity* e = add("CIRCLE");
    if (!e) return;
    placeCircle(*e, objectSystem(), d.cx, d.cy, d.radius);
    e->description = format("centre (%g, %g), radius %g", e->firstX, e->firstY, e->radius);
  }
  void addPoint(const DL_PointData& d) override {
    DrawingEntity* e = add("POINT");
    if (!e) return;
    e->firstX = d.x, e->firstY = d.y;
    e->description = format("(%g, %g)", d.x, d.y);
  }
  // dxflib hands lightweight polylines over as polylines too.
  void addPolyline(const DL_PolylineData& d) override {
    DrawingEntity* e = add("POLYLINE");
    if (!e) return;
    e->closed = (d.flags & 1) != 0;
    polyline_ = entities.size() - 1;
    polylineMap_ = objectSystem();
  }
  void addVertex(const DL_VertexData& d) override {
    if (inBlock_ || polyline_ >= entities.size()) return;
    DrawingEntity& e = entities[polyline_];
    if (polylineMap_.isIdentity()) {
      e.vertices.push_back({d.x, d.y, d.bulge});
    } else {
      // A straight side stays straight in any plane; a bulge's arc only in one seen square on.
      const PlanePoint p = polylineMap_.apply({d.x, d.y, 0});
      e.vertices.push_back({p.x, p.y, polylineMap_.determinant() < 0 ? -d.bulge : d.bulge});
      if (d.bulge != 0 && !polylineMap_.keepsCircles()) e.outOfPlane = true;
    }
    e.description = format("%zu vertices%s", e.vertices.size(), e.closed ? ", closed" : "");
  }
  void endSequence() override { polyline_ = kNone; }

  void addText(const DL_TextData&) override { add("TEXT"); }
  void addMText(const DL_MTextData&) override { add("MTEXT"); }
  void addInsert(const DL_InsertData&) override { add("INSERT"); }
  void addEllipse(const DL_EllipseData&) override { add("ELLIPSE"); }
  void addSpline(const DL_SplineData&) override { add("SPLINE"); }
  void addSolid(const DL_SolidData&) override { add("SOLID"); }
  void addTrace(const DL_TraceData&) override { add("TRACE"); }
  void add3dFace(const DL_3dFaceData&) override { add("3DFACE"); }
  void addHatch(const DL_HatchData&) override { add("HATCH"); }
  void addXLine(const DL_XLineData&) override { add("XLINE"); }
  void addRay(const DL_RayData&) override { add("RAY"); }
  void addLeader(const DL_LeaderData&) override { add("LEADER"); }
  void addImage(const DL_ImageData&) override { add("IMAGE"); }

 private:
  static constexpr size_t kNone = std::numeric_limits<size_t>::max();

  DrawingEntity* add(const char* type) {
    polyline_ = kNone;
    if (inBlock_) return nullptr;
    DrawingEntity e;
    e.typeName = type;
    e.layerName = getAttributes().getLayer();
    entities.push_back(std::move(e));
    return &entities.back();
  }

  // The entity's own coordinate system, from its extrusion direction.
  Affine objectSystem() {
    const double* n = getExtrusion()->getDirection();
    return objectToWorld(n[0], n[1], n[2]);
  }
  // Sets the entity's centre and radius as the map places the circle (cx, cy, r) of its own
  // system; a map that tilts the plane turns circles into ellipses: the entity is marked out
  // of plane. True when the map moved or mirrored the circle (the caller turns its angles).
  static bool placeCircle(DrawingEntity& e, const Affine& map, double cx, double cy, double r) {
    e.firstX = cx, e.firstY = cy, e.radius = r;
    if (map.isIdentity()) return false;
    if (!map.keepsCircles()) {
      e.outOfPlane = true;
      return false;
    }
    const PlanePoint centre = map.apply({cx, cy, 0});
    e.firstX = centre.x, e.firstY = centre.y;
    e.radius = r * std::sqrt(std::fabs(map.determinant()));
    return true;
  }
  // An angle in degrees through the map's rotation (and mirror).
  static double turned(const Affine& map, double degrees) {
    const double a = degrees * kPi / 180, cs = std::cos(a), sn = std::sin(a);
    return std::atan2(map.c * cs + map.d * sn, map.a * cs + map.b * sn) * 180 / kPi;
  }

  bool inBlock_ = false;
  size_t polyline_ = kNone;
  Affine polylineMap_;
};

struct Box {
  double xMin = INFINITY, xMax = -INFINITY, yMin = INFINITY, yMax = -INFINITY;
  void add(double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    xMin = std::min(xMin, x), xMax = std::max(xMax, x);
    yMin = std::min(yMin, y), yMax = std::max(yMax, y);
  }
  bool empty() const { return xMin > xMax; }
};

double segmentDistance(double px, double py, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay;
  const double length2 = dx * dx + dy * dy;
  double t = length2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / length2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

bool angleOnArc(double angle, double start, double end) {
  auto norm = [](double a) {
    a = std::fmod(a, 360.0);
    return a < 0 ? a + 360 : a;
  };
  angle = norm(angle), start = norm(start), end = norm(end);
  return start <= end ? angle >= start && angle <= end : angle >= start || angle <= end;
}

double entityDistance(const DrawingEntity& e, double x, double y) {
  if (e.typeName == "LINE") return segmentDistance(x, y, e.firstX, e.firstY, e.secondX, e.secondY);
  if (e.typeName == "POINT") return std::hypot(x - e.firstX, y - e.firstY);
  if (e.typeName == "CIRCLE") return std::fabs(std::hypot(x - e.firstX, y - e.firstY) - e.radius);
  if (e.typeName == "ARC") {
    const double angle = std::atan2(y - e.firstY, x - e.firstX) * kDegreesPerRadian;
    if (angleOnArc(angle, e.startAngle, e.endAngle)) {
      return std::fabs(std::hypot(x - e.firstX, y - e.firstY) - e.radius);
    }
    const double a = e.startAngle / kDegreesPerRadian, b = e.endAngle / kDegreesPerRadian;
    return std::min(std::hypot(x - e.firstX - e.radius * std::cos(a), y - e.firstY - e.radius * std::sin(a)),
                    std::hypot(x - e.firstX - e.radius * std::cos(b), y - e.firstY - e.radius * std::sin(b)));
  }
  if (e.typeName == "POLYLINE" && !e.vertices.empty()) {
    double best = std::hypot(x - e.vertices[0].x, y - e.vertices[0].y);
    const size_t n = e.vertices.size();
    for (size_t i = 1; i < n + (e.closed ? 1 : 0); ++i) {
      const DrawingVertex& a = e.vertices[i - 1];
      const DrawingVertex& b = e.vertices[i % n];
      best = std::min(best, segmentDistance(x, y, a.x, a.y, b.x, b.y));
    }
    return best;
  }
  return INFINITY;
}

// Checks a drawing before dxflib reads it; returns why it cannot be read, empty when it can.
// dxflib sizes some arrays from a count group before it reads the items (LWPOLYLINE vertices,
// SPLINE knots, control and fit points, LEADER vertices) and fills them up front: a count of a
// few billion in a damaged file makes it abort or grind through gigabytes. Every item needs a
// group of its own, so no sound file asks for more items than it has groups. dxflib starts an
// entity at group code 0 and at group code 9 alike, so both do here. dxflib also reads on past
// the "EOF" group to the end of the file, so the check does too. A drawing without an "EOF"
// group is cut short: what dxflib would read of it is not the whole drawing. A folder opens
// for reading but never ends, so it is refused first. The file is read in groups exactly as
// dxflib reads it.
std::string drawingProblem(const std::string& path) {
  if (const Outcome readable = checkInputFile(path); !readable.ok()) return readable.reason();
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return "cannot read '" + path + "'";
  if (isFolder(file)) {
    std::fclose(file);
    return "'" + path + "' is a folder, not a file";
  }
  struct Entity {
    const char* name;
    std::initializer_list<int> countCodes;
  };
  static const Entity kSized[] = {
      {"LWPOLYLINE", {90}}, {"SPLINE", {72, 73, 74}}, {"LEADER", {76}}};
  const Entity* current = nullptr;
  long long groups = 0, largestCount = 0;
  bool ended = false;
  std::string code, value;
  while (DL_Dxf::getStrippedLine(code, DL_DXF_MAXLINE, file) &&
         DL_Dxf::getStrippedLine(value, DL_DXF_MAXLINE, file, false)) {
    if (std::ferror(file)) break;
    ++groups;
    const long groupCode = std::strtol(code.c_str(), nullptr, 10);
    if (groupCode == 0 || groupCode == 9) {
      std::string name;
      for (char ch : value) {
        if (!std::isspace(static_cast<unsigned char>(ch))) {
          name.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(ch))));
        }
      }
      current = nullptr;
      for (const Entity& e : kSized) {
        if (name == e.name) current = &e;
      }
      if (groupCode == 0 && name == "EOF") ended = true;
    } else if (current) {
      for (int countCode : current->countCodes) {
        if (groupCode == countCode) {
          largestCount = std::max(largestCount, std::strtoll(value.c_str(), nullptr, 10));
        }
      }
    }
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return "cannot read '" + path + "'";
  if (groups == 0) return "'" + path + "' holds no drawing";
  if (largestCount > groups) {
    return format("'%s' asks for %lld items in a file of %lld groups", path.c_str(), largestCount,
                  groups);
  }
  if (!ended) return "'" + path + "' ends before its EOF group: the drawing is cut short";
  return {};
}

}  // namespace

bool DrawingReaderControl::load() {
  layers_.clear();
  hidden_.clear();
  entities_.clear();
  xMin_ = xMax_ = yMin_ = yMax_ = 0;
  Collector collector;
  bool read = false;
  problem_.clear();
  auto dxf = std::make_unique<DL_Dxf>();
  if (isSvgPath(fileName_)) {
    // An SVG document comes in as the DXF drawing it becomes.
    std::string why;
    if (std::optional<std::string> text = readDrawingText(fileName_, &why)) {
      std::stringstream stream(std::move(*text));
      read = dxf->in(stream, &collector);
    }
    if (!read) problem_ = why.empty() ? "cannot read '" + fileName_ + "'" : why;
  } else if ((problem_ = drawingProblem(fileName_)).empty()) {
    try {
      read = dxf->in(fileName_, &collector);
      if (!read) problem_ = "dxflib cannot read '" + fileName_ + "'";
    } catch (const std::exception&) {
      // A drawing dxflib cannot hold in memory is a drawing that cannot be read. dxflib frees
      // an array before it allocates its replacement, so after a failed allocation its
      // destructor would free that array again: the reader is left undestroyed instead. The
      // collector is emptied in place: dxflib's base class owns a raw pointer that a copy or
      // an assignment would free twice.
      (void)dxf.release();
      collector.tableLayers.clear();
      collector.entities.clear();
      problem_ = "'" + fileName_ + "' is too large to read";
    }
  }
  layers_ = std::move(collector.tableLayers);
  entities_ = std::move(collector.entities);
  if (layers_.empty()) {
    for (const DrawingEntity& e : entities_) {
      if (std::find(layers_.begin(), layers_.end(), e.layerName) == layers_.end()) {
        layers_.push_back(e.layerName);
      }
    }
  }
  hidden_.assign(layers_.size(), false);
  Box box;
  for (const DrawingEntity& e : entities_) {
    if (e.typeName == "LINE") {
      box.add(e.firstX, e.firstY);
      box.add(e.secondX, e.secondY);
    } else if (e.typeName == "ARC" || e.typeName == "CIRCLE") {
      box.add(e.firstX - e.radius, e.firstY - e.radius);
      box.add(e.firstX + e.radius, e.firstY + e.radius);
    } else if (e.typeName == "POINT") {
      box.add(e.firstX, e.firstY);
    }
    for (const DrawingVertex& v : e.vertices) box.add(v.x, v.y);
  }
  if (!box.empty()) {
    xMin_ = static_cast<float>(box.xMin), xMax_ = static_cast<float>(box.xMax);
    yMin_ = static_cast<float>(box.yMin), yMax_ = static_cast<float>(box.yMax);
  }
  return read;
}

void DrawingReaderControl::setLayerHidden(size_t index, bool hidden) {
  if (index < hidden_.size()) hidden_[index] = hidden;
}

bool DrawingReaderControl::layerHidden(size_t index) const {
  return index < hidden_.size() && hidden_[index];
}

long DrawingReaderControl::hitTest(float x, float y) const {
  const double size = std::max<double>(xMax_ - xMin_, yMax_ - yMin_);
  const double tolerance = size > 0 ? size * 0.01 : 0.01;
  long best = 0;
  double bestDistance = tolerance;
  for (size_t i = 0; i < entities_.size(); ++i) {
    const double d = entityDistance(entities_[i], x, y);
    if (d <= bestDistance) {
      bestDistance = d;
      best = static_cast<long>(i + 1);
    }
  }
  return best;
}

DrawingSummary loadDrawing(DrawingReaderControl& control, const std::string& path,
                           LayerRows& rows) {
  control.setFileName(path);
  DrawingSummary summary;
  summary.loaded = control.load();
  summary.layerCount = static_cast<int>(control.layers().size());
  ensureLayerRows(rows, control.layers().size());
  for (size_t i = 0; i < control.layers().size(); ++i) {
    rows[i].caption = format("%s", control.layers()[i].c_str());
    rows[i].active = true;
    rows[i].enabled = true;
  }
  for (DrawingEntity& e : control.entities()) e.visible = 1;
  summary.xMin = control.xMin();
  summary.xMax = control.xMax();
  summary.yMin = control.yMin();
  summary.yMax = control.yMax();
  return summary;
}

namespace {

void writeHeader(GcodeOutput& out, double x, double y, const LayerRow& row) {
  out.text("G00 X").fixed(x, 4).text(" Y").fixed(y, 4).character('\n');
  out.text("M04\n");
  out.character('F').fixed(row.xyVelocity, 2).character('\n');
  out.character('P').fixed(row.watts, 2).character('\n');
  out.text("G01\n");
}

// "<indent>X<x> Y<y>" with four decimals.
void writePoint(GcodeOutput& out, std::string_view indent, double x, double y) {
  out.text(indent).character('X').fixed(x, 4).text(" Y").fixed(y, 4).character('\n');
}

// Lines, arcs and circles are written through single precision.
double single(double v) { return static_cast<float>(v); }


void writeEntity(GcodeOutput& out, const DrawingEntity& e, const LayerRow& row) {
  if (e.typeName == "LINE") {
    writeHeader(out, single(e.firstX), single(e.firstY), row);
    writePoint(out, " ", single(e.firstX), single(e.firstY));
    writePoint(out, " ", single(e.secondX), single(e.secondY));
  } else if (e.typeName == "POLYLINE" || e.typeName == "LWPOLYLINE") {
    if (e.vertices.empty()) return;
    writeHeader(out, e.vertices[0].x, e.vertices[0].y, row);
    // Every side, the closing one too; a side with a bulge is its arc in 100 steps.
    const size_t n = e.vertices.size();
    const size_t sides = e.closed ? n : n - 1;
    for (size_t i = 0; i < sides; ++i) {
      const DrawingVertex& a = e.vertices[i];
      const DrawingVertex& b = e.vertices[(i + 1) % n];
      if (a.bulge != 0 && (a.x != b.x || a.y != b.y)) {
        CutEntity arc;
        arc.x1 = a.x, arc.y1 = a.y, arc.x2 = b.x, arc.y2 = b.y, arc.radius = a.bulge;
        bulgeToArc(arc);
        double span = arc.endAngle - arc.startAngle;
        if (span < 0) span += 2 * kPi;
        for (int j = 1; j <= 100; ++j) {
          // A negative bulge runs clockwise, from the arc's end back to its start.
          const double t = a.bulge > 0 ? arc.startAngle + span * j / 100
                                       : arc.endAngle - span * j / 100;
          const bool last = j == 100;
          writePoint(out, " ", last ? b.x : arc.x1 + arc.radius * std::cos(t),
                     last ? b.y : arc.y1 + arc.radius * std::sin(t));
        }
      } else {
        writePoint(out, " ", b.x, b.y);
      }
    }
  } else if (e.typeName == "ARC") {
    const double a = e.startAngle;
    double b = e.endAngle;
    if (b < a) b += 360;
    const float step = static_cast<float>(std::fabs(b - a) * 0.009999999776482582);
    for (int j = 0; j <= 100; ++j) {
      const double angle = (a + j * static_cast<double>(step)) * kSingleRadiansPerDegree;
      const double x = single(e.firstX + e.radius * std::cos(angle));
      const double y = single(e.firstY + e.radius * std::sin(angle));
      if (j == 0) writeHeader(out, x, y, row);
      writePoint(out, " ", x, y);
    }
  } else if (e.typeName == "CIRCLE") {
    // Segments grow with the radius; a circle too small for one segment is cut as its point 0.
    const double scaled = e.radius * 400;
    const int segments = std::isfinite(scaled) && scaled >= 1 && scaled < 1e7
                             ? static_cast<int>(scaled)
                             : (std::isfinite(scaled) && scaled >= 1e7 ? 10000000 : 0);
    const float step = segments > 0 ? 360.0f / static_cast<float>(segments) : 0.0f;
    for (int j = 0; j <= segments; ++j) {
      const double angle = j * static_cast<double>(step) * kSingleRadiansPerDegree;
      const double x = single(e.firstX + e.radius * std::cos(angle));
      const double y = single(e.firstY + e.radius * std::sin(angle));
      if (j == 0) writeHeader(out, x, y, row);
      writePoint(out, "  ", x, y);
    }
  }
}

}  // namespace

std::string kindsNotConverted(const DrawingReaderControl& control) {
  static const char* const kKinds[] = {"INSERT", "SPLINE", "ELLIPSE", "HATCH", "SOLID", "TRACE"};
  std::map<std::string, size_t> found;
  for (const DrawingEntity& e : control.entities()) {
    for (const char* kind : kKinds) {
      if (e.typeName == kind) ++found[kind];
    }
    if (e.outOfPlane) ++found[e.typeName + " in a tilted plane"];
  }
  return skippedKinds(found);
}

void convertWithReaderControl(const DrawingReaderControl& control, LayerRows& rows,
                              GcodeOutput& out) {
  const std::vector<std::string>& layers = control.layers();
  ensureLayerRows(rows, layers.size());
  for (size_t i = 0; i < layers.size(); ++i) {
    LayerRow& row = rows[i];
    if (!row.enabled) continue;
    for (const DrawingEntity& e : control.entities()) {
      if (e.layerName != layers[i]) continue;
      ++row.objects;
      writeEntity(out, e, row);
    }
  }
}

}  // namespace vorn
