#include "import/DxfReader.h"

#include <climits>
#include <cmath>
#include <new>
#include <unordered_map>

#include "core/Angles.h"
#include "core/Format.h"
#include "import/DrawingFile.h"
#include "import/DxfGeometry.h"

namespace vorn {

namespace {

// Keeps at most DrawingLayer::kNameMax characters of a layer name; counts the names cut.
std::string_view layerNameOf(std::string_view name, size_t* cut) {
  if (name.size() <= DrawingLayer::kNameMax) return name;
  if (cut) ++*cut;
  return name.substr(0, DrawingLayer::kNameMax);
}

// Reads on to just past the next "0" followed by `name` (an entity, table entry or block of that
// kind); false when the data ends first.
bool findEntity(DxfTokenizer& in, std::string_view name) {
  std::string_view token;
  for (;;) {
    if (!in.next(token)) return false;
    if (token != "0") continue;
    const size_t afterZero = in.tell();
    if (!in.next(token)) return false;
    if (token == name) return true;
    in.seek(afterZero);
  }
}

// The name as CAD programs compare names, ignoring case.
std::string foldLayerName(std::string_view name) {
  std::string folded(name);
  for (char& ch : folded) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return folded;
}

}  // namespace

LayerLookup::LayerLookup(const std::vector<DrawingLayer>& layers) {
  for (size_t i = 0; i < layers.size(); ++i) {
    exact_.emplace(layers[i].name, static_cast<int>(i));
    folded_.emplace(foldLayerName(layers[i].name), static_cast<int>(i));
  }
}

int LayerLookup::find(std::string_view name) const {
  if (auto it = exact_.find(name); it != exact_.end()) return it->second;
  if (auto it = folded_.find(foldLayerName(name)); it != folded_.end()) return it->second;
  return -1;
}

namespace {

// Adds the layers that entities (in the entities and block sections) name but the table lacks.
void addLayersOfEntities(DxfTokenizer& in, std::vector<DrawingLayer>& layers, size_t* namesCut) {
  LayerLookup lookup(layers);
  std::map<std::string, int, std::less<>> added;
  in.rewind();
  bool inHeader = false, inTables = false;
  // An entity of a kind that is cut, without a group 8, is on layer "0".
  static const std::string_view kCutKinds[] = {"LINE",   "CIRCLE",  "ARC",   "POLYLINE",
                                               "LWPOLYLINE", "INSERT", "SPLINE", "ELLIPSE",
                                               "HATCH",  "SOLID",   "TRACE"};
  bool awaitingLayer = false;
  const auto add = [&](std::string_view name) {
    if (lookup.find(name) >= 0) return;
    const std::string folded = foldLayerName(name);
    if (added.count(folded)) return;
    added.emplace(folded, 0);
    DrawingLayer layer;
    layer.name = std::string(layerNameOf(name, namesCut));
    layer.listed = false;
    layers.push_back(std::move(layer));
  };
  std::string_view code, value;
  for (;;) {
    if (!in.next(code)) break;
    if (!in.nextValue(value)) break;
    const std::optional<int> group = tokenToGroupCode(code);
    if (!group) continue;
    if (*group == 0) {
      if (awaitingLayer) add("0");
      awaitingLayer = false;
      if (!inHeader && !inTables) {
        for (std::string_view kind : kCutKinds) awaitingLayer = awaitingLayer || value == kind;
      }
      if (value == "SECTION") {
        std::string_view nameCode, name;
        const size_t at = in.tell();
        if (in.next(nameCode) && in.nextValue(name) && nameCode == "2") {
          inHeader = name == "HEADER";
          inTables = name == "TABLES";
        } else {
          in.seek(at);
        }
      }
      continue;
    }
    if (*group != 8 || inHeader || inTables) continue;
    if (awaitingLayer) awaitingLayer = false;
    add(layerNameOf(value, nullptr));
  }
  if (awaitingLayer) add("0");
  in.rewind();
}

}  // namespace

std::vector<DrawingLayer> readLayerTable(DxfTokenizer& in, LayerTableInfo* info) {
  std::vector<DrawingLayer> layers;
  size_t* namesCut = info ? &info->namesCut : nullptr;
  in.rewind();
  while (findEntity(in, "LAYER")) {
    // One table entry: its name is group 2, its state groups 62 (a negative colour: off) and 70
    // (bit 0: frozen); the next group 0 ends it.
    DrawingLayer layer;
    bool named = false;
    forEachGroup(in, [&](int code, std::string_view value) {
      if (code == 2 && !named) {
        layer.name = std::string(layerNameOf(value, namesCut));
        named = true;
      } else if (code == 62) {
        layer.off = tokenToInt(value) < 0;
      } else if (code == 70) {
        layer.frozen = (tokenToInt(value) & 1) != 0;
      }
    });
    if (named) layers.push_back(std::move(layer));
  }
  in.rewind();
  addLayersOfEntities(in, layers, namesCut);
  if (layers.empty()) layers.push_back(DrawingLayer{"0"});
  return layers;
}

int readDrawingUnits(DxfTokenizer& in) {
  // The header is the drawing's first section: its end ends the search.
  in.rewind();
  int units = 0;
  std::string_view token;
  while (in.next(token)) {
    if (token == "ENDSEC") break;
    if (token == "SECTION") {
      // Only the header holds it: any other first section ends the search at once.
      std::string_view code, name;
      if (!in.next(code) || code != "2" || !in.next(name) || name != "HEADER") break;
      continue;
    }
    if (token != "$INSUNITS") continue;
    std::string_view code, value;
    if (in.next(code) && code == "70" && in.nextValue(value)) units = tokenToInt(value);
    break;
  }
  in.rewind();
  return units;
}

std::vector<DrawingLayer> readLayerTable(const std::string& path, LayerTableInfo* info) {
  std::optional<DxfTokenizer> in = openDrawing(path);
  if (!in) {
    // The converter reports the unreadable file itself; the page still gets its one row.
    if (info) info->opened = false;
    return {DrawingLayer{"0"}};
  }
  return readLayerTable(*in, info);
}

void bulgeToArc(CutEntity& e) {
  const double bulge = e.radius;
  const double dx = e.x2 - e.x1, dy = e.y2 - e.y1;
  const double chord = std::sqrt(dx * dx + dy * dy);
  const double half = chord / 2;
  const double included = 4 * std::atan(std::fabs(bulge));
  const double radius = half / std::sin(included / 2);
  // Signed distance of the centre from the chord's midpoint: r·cos(θ/2), written as
  // h·(1 − b²)/(2|b|) so that a half circle (|b| = 1) has its centre exactly on the chord.
  const double offset = half * (1 - bulge * bulge) / (2 * std::fabs(bulge));
  double nx = 0, ny = 0;  // unit normal to the left of P1→P2
  if (chord > 0) {
    nx = -dy / chord;
    ny = dx / chord;
  }
  if (bulge < 0) {
    nx = -nx;
    ny = -ny;
  }
  const double cx = (e.x1 + e.x2) / 2 + nx * offset;
  const double cy = (e.y1 + e.y2) / 2 + ny * offset;
  const double angle1 = std::atan2(e.y1 - cy, e.x1 - cx);
  const double angle2 = std::atan2(e.y2 - cy, e.x2 - cx);
  if (bulge > 0) {
    e.startAngle = angle1;
    e.endAngle = angle2;
  } else {
    e.startAngle = angle2;
    e.endAngle = angle1;
  }
  e.x1 = cx;
  e.y1 = cy;
  e.radius = radius;
  e.kind = kKindArc;
}

namespace {

constexpr double kFullCircle = 2 * kSinglePi;
constexpr double kTwoPi = 2 * kPi;
constexpr int kMaxBlockDepth = 16;  // nested block references beyond this are a cycle

struct Group {
  int code;
  std::string_view value;
};

// The groups of a lightweight polyline's vertices: read again from the file as the polyline is
// cut, never held, so that a polyline of millions of vertices takes no more memory than its cuts.
bool isVertexGroup(int code) {
  return code == 10 || code == 20 || code == 40 || code == 41 || code == 42 || code == 91;
}

// The groups of one entity up to the next group 0, which is stepped back to; false when the data
// ends first. Codes that are not numbers are left out, and so are those `leaveOut` names.
bool readGroups(DxfTokenizer& in, std::vector<Group>& groups, bool (*leaveOut)(int) = nullptr) {
  groups.clear();
  return forEachGroup(in, [&](int code, std::string_view value) {
    if (!(leaveOut && leaveOut(code))) groups.push_back({code, value});
  });
}

// The entity record of a line, arc or circle's groups; 2 when a group 70 had bit 0 set (a closed
// polyline), else 1.
int entityFromGroups(const std::vector<Group>& groups, CutEntity& e) {
  e.x1 = e.y1 = e.z1 = 0;
  e.x2 = e.y2 = e.z2 = 0;
  e.radius = e.startAngle = e.endAngle = 0;
  int result = 1;
  for (const Group& g : groups) {
    switch (g.code) {
      case 10: e.x1 = tokenToReal(g.value); break;
      case 20: e.y1 = tokenToReal(g.value); break;
      case 30: e.z1 = tokenToReal(g.value); break;
      case 11: e.x2 = tokenToReal(g.value); break;
      case 21: e.y2 = tokenToReal(g.value); break;
      case 31: e.z2 = tokenToReal(g.value); break;
      case 40:
      case 42: e.radius = tokenToReal(g.value); break;
      case 50: e.startAngle = tokenToReal(g.value); break;
      case 51: e.endAngle = tokenToReal(g.value); break;
      case 70:
        if (tokenToInt(g.value) & 1) result = 2;
        break;
      default: break;
    }
  }
  return result;
}

double realOf(const std::vector<Group>& groups, int code, double otherwise) {
  double value = otherwise;
  for (const Group& g : groups) {
    if (g.code == code) value = tokenToReal(g.value);
  }
  return value;
}

int intOf(const std::vector<Group>& groups, int code, int otherwise) {
  int value = otherwise;
  for (const Group& g : groups) {
    if (g.code == code) value = tokenToInt(g.value);
  }
  return value;
}

// The entity's own coordinate system, from its extrusion direction (210, 220, 230).
Affine objectSystem(const std::vector<Group>& groups) {
  return objectToWorld(realOf(groups, 210, 0), realOf(groups, 220, 0), realOf(groups, 230, 1));
}

struct Vertex {
  double x = 0, y = 0, z = 0, bulge = 0;
};

// Appends cuts of one layer through a map from the entity's coordinates to the program's. With
// the identity the records are exactly those the drawing's own numbers give.
class Emitter {
 public:
  Emitter(EntityStore& store, const DrawingLayer& layer, int index, const Affine& map,
          double tolerance)
      : store_(store), layer_(layer), index_(index), map_(map), tolerance_(tolerance) {}

  const Affine& map() const { return map_; }
  // The same layer through another map.
  Emitter remapped(const Affine& map) const {
    Emitter e(*this);
    e.map_ = map;
    return e;
  }

  bool line(PlanePoint from, PlanePoint to) {
    if (!map_.isIdentity()) {
      from = map_.apply(from);
      to = map_.apply(to);
    }
    CutEntity s;
    s.kind = kKindLine;
    s.layer = index_;
    s.forward = 1;
    s.x1 = from.x;
    s.y1 = from.y;
    s.z1 = from.z + layer_.depthOffset;
    s.x2 = to.x;
    s.y2 = to.y;
    s.z2 = to.z + layer_.depthOffset;
    return appendEntity(store_, s, layer_);
  }

  // An arc record (centre, radius, angles in radians, Z in z1) in the entity's coordinates; a
  // full circle keeps its angles 0 to 2π.
  bool arc(CutEntity a, bool fullCircle) {
    a.kind = kKindArc;
    a.layer = index_;
    a.forward = 1;
    if (map_.isIdentity()) {
      a.z1 += layer_.depthOffset;
      return appendEntity(store_, a, layer_);
    }
    double span = fullCircle ? kTwoPi : a.endAngle - a.startAngle;
    if (!fullCircle && span < 0) span += kTwoPi;
    if (map_.keepsCircles()) {
      const PlanePoint centre = map_.apply({a.x1, a.y1, a.z1});
      const auto turned = [this](double angle) {
        const double cs = std::cos(angle), sn = std::sin(angle);
        return std::atan2(map_.c * cs + map_.d * sn, map_.a * cs + map_.b * sn);
      };
      a.x1 = centre.x;
      a.y1 = centre.y;
      a.z1 = centre.z + layer_.depthOffset;
      a.radius *= std::sqrt(std::fabs(map_.determinant()));
      if (!fullCircle) {
        // A mirror turns the arc round: it runs counter-clockwise from its old end.
        const double start = map_.determinant() > 0 ? turned(a.startAngle) : turned(a.endAngle);
        a.startAngle = start;
        a.endAngle = start + span;
      }
      return appendEntity(store_, a, layer_);
    }
    const double cx = a.x1, cy = a.y1, cz = a.z1, r = a.radius, from = a.startAngle;
    return curve(
        [&](double t) {
          return PlanePoint{cx + r * std::cos(t), cy + r * std::sin(t), cz};
        },
        from, from + span);
  }

  // A curve in the entity's coordinates, as straight cuts.
  bool curve(const std::function<PlanePoint(double)>& at, double t0, double t1) {
    const Affine& m = map_;
    const std::vector<PlanePoint> points =
        flattenCurve([&](double t) { return m.apply(at(t)); }, t0, t1, tolerance_);
    return chain(points);
  }

  // Straight cuts through points already in the program's coordinates.
  bool chain(const std::vector<PlanePoint>& points) {
    const Affine kept = map_;
    map_ = Affine{};
    bool ok = true;
    for (size_t i = 1; ok && i < points.size(); ++i) ok = line(points[i - 1], points[i]);
    map_ = kept;
    return ok;
  }

  // A segment of a polyline: straight, or the arc its bulge stands for.
  bool segment(const Vertex& from, const Vertex& to) {
    if (from.bulge == 0) return line({from.x, from.y, from.z}, {to.x, to.y, to.z});
    CutEntity s;
    s.x1 = from.x;
    s.y1 = from.y;
    s.z1 = from.z;
    s.x2 = to.x;
    s.y2 = to.y;
    s.z2 = to.z;
    s.radius = from.bulge;
    bulgeToArc(s);
    return arc(s, false);
  }

 private:
  EntityStore& store_;
  const DrawingLayer& layer_;
  int index_;
  Affine map_;
  double tolerance_;
};

// Turns a stream of polyline vertices into segments and appends them.
class PolylineSegments {
 public:
  PolylineSegments(Emitter& emit, bool closed) : emit_(emit), closed_(closed) {}

  bool add(const Vertex& v) {
    if (!started_) {
      first_ = pending_ = v;
      started_ = true;
      return true;
    }
    const bool ok = emit_.segment(pending_, v);
    pending_ = v;
    return ok;
  }

  // The end of the vertex list: a closed polyline goes back to its first vertex.
  bool finish() { return closed_ && started_ ? emit_.segment(pending_, first_) : true; }

 private:
  Emitter& emit_;
  bool closed_;
  bool started_ = false;
  Vertex first_, pending_;
};

enum class Step { Next, EndOfScan, Invalid, OutOfMemory };

Step stepOf(bool ok) { return ok ? Step::Next : Step::OutOfMemory; }

// Kinds of entity that are never cut, for a drawing without sections to say where entities are.
bool isEntityName(std::string_view name) {
  static const char* const kNames[] = {
      "TEXT", "MTEXT", "3DFACE", "3DSOLID", "BODY", "REGION", "DIMENSION", "LEADER", "MLEADER",
      "MULTILEADER", "TOLERANCE", "IMAGE", "WIPEOUT", "MESH", "SURFACE", "XLINE", "RAY", "SHAPE",
      "OLE2FRAME", "OLEFRAME", "HELIX", "MLINE", "ACAD_TABLE", "ARC_DIMENSION", "LIGHT"};
  for (const char* known : kNames) {
    if (name == known) return true;
  }
  return false;
}

enum class EntityName {
  Line, Circle, Arc, Point, Polyline, LwPolyline, Block, Insert, Spline, Ellipse, Hatch, Solid,
  Trace, Section, EndSection, Silent, Other
};

EntityName entityNameOf(std::string_view name) {
  static const std::unordered_map<std::string_view, EntityName> kNames = {
      {"LINE", EntityName::Line},         {"CIRCLE", EntityName::Circle},
      {"ARC", EntityName::Arc},           {"POINT", EntityName::Point},
      {"POLYLINE", EntityName::Polyline}, {"LWPOLYLINE", EntityName::LwPolyline},
      {"BLOCK", EntityName::Block},       {"INSERT", EntityName::Insert},
      {"SPLINE", EntityName::Spline},     {"ELLIPSE", EntityName::Ellipse},
      {"HATCH", EntityName::Hatch},       {"SOLID", EntityName::Solid},
      {"TRACE", EntityName::Trace},       {"SECTION", EntityName::Section},
      {"ENDSEC", EntityName::EndSection},
      // Parts of other entities, ends of sections and things never shown in model space.
      {"VERTEX", EntityName::Silent},     {"SEQEND", EntityName::Silent},
      {"ATTRIB", EntityName::Silent},     {"ATTDEF", EntityName::Silent},
      {"ENDBLK", EntityName::Silent},     {"EOF", EntityName::Silent},
      {"VIEWPORT", EntityName::Silent},
  };
  const auto found = kNames.find(name);
  return found == kNames.end() ? EntityName::Other : found->second;
}

// Skips a block definition up to its "0" "ENDBLK"; false when the data ends first.
bool skipBlock(DxfTokenizer& in) { return findEntity(in, "ENDBLK"); }

// A block definition: where its entities start and its base point.
struct BlockDefinition {
  size_t body = 0;
  PlanePoint base;
};

// Where the scan stands inside block references: the map to the program's coordinates, the
// layer that entities on layer "0" take (-1: not cut) and how deep the references go.
struct Frame {
  Affine map;
  int inherited = -1;
  int depth = 0;
};

class Scanner {
 public:
  Scanner(DxfTokenizer& in, unsigned priority, const std::vector<DrawingLayer>& layers,
          const std::vector<bool>& rowEnabled, EntityStore& store, ConversionStatus& status,
          ScanCounters* counters, const ScanGeometry& geometry)
      : in_(in), priority_(priority), layers_(layers), rowEnabled_(rowEnabled), store_(store),
        status_(status), counters_(counters), geometry_(geometry) {
    // References into it are held while nested blocks are read: it never moves.
    groupStack_.resize(kMaxBlockDepth + 3);
    for (size_t i = 0; i < layers.size(); ++i) {
      const DrawingLayer& layer = layers[i];
      if (layer.priority != static_cast<int>(priority) || layer.enabled != 1) continue;
      exact_.emplace(layer.name, static_cast<int>(i));
      folded_.emplace(foldLayerName(layer.name), static_cast<int>(i));
    }
    if (geometry.scale != 1) root_.map = Affine::scaling(geometry.scale, geometry.scale, geometry.scale);
  }

  ScanOutcome run() {
    size_t nextReport = 100;
    std::string_view token;
    for (;;) {
      if (!in_.next(token)) return ScanOutcome::Completed;
      if (token != "0") continue;
      const size_t nameStart = in_.tell();
      if (!in_.next(token)) return ScanOutcome::Completed;

      const size_t stored = store_.size();
      if (stored >= nextReport || stored == 1104) {
        status_.set(format("Stored %u Ent., Prio. %u", static_cast<unsigned>(stored), priority_));
        nextReport = stored + 100;
      }

      const EntityName name = entityNameOf(token);
      if (name == EntityName::Block) {
        if (!skipBlock(in_)) return fail(ScanOutcome::InvalidFormat);
        continue;
      }
      if (name == EntityName::Section || name == EntityName::EndSection) {
        noteSection(name);
        in_.seek(nameStart);
        continue;
      }
      const bool modelSpace = section_ == "ENTITIES" || !sawSection_;
      const Step step = entity(name, token, nameStart, root_, modelSpace);
      switch (step) {
        case Step::Next: break;
        case Step::EndOfScan: return ScanOutcome::Completed;
        case Step::Invalid: return fail(ScanOutcome::InvalidFormat);
        case Step::OutOfMemory: return fail(ScanOutcome::OutOfMemory);
      }
    }
  }

  ScanOutcome fail(ScanOutcome outcome) {
    status_.set(outcome == ScanOutcome::OutOfMemory ? kTextOutOfMemory : kTextInvalidDxf);
    return outcome;
  }

 private:
  void noteSection(EntityName name) {
    if (name == EntityName::EndSection) {
      section_.clear();
      return;
    }
    sawSection_ = true;
    const size_t at = in_.tell();
    std::string_view code, value;
    if (in_.next(code) && code == "2" && in_.nextValue(value)) section_ = std::string(value);
    in_.seek(at);
  }

  void skipped(const std::string& kind) {
    if (counters_) ++counters_->skipped[kind];
  }

  // The layer an entity is cut on, or -1.
  int layerFor(std::string_view name, const Frame& frame) const {
    if (frame.depth > 0 && name == "0") return frame.inherited;
    if (auto it = exact_.find(name); it != exact_.end()) return it->second;
    if (auto it = folded_.find(foldLayerName(name)); it != folded_.end()) return it->second;
    return -1;
  }

  bool rowOn(int index) const {
    return index >= 0 && static_cast<size_t>(index) < rowEnabled_.size() &&
           rowEnabled_[static_cast<size_t>(index)];
  }

  // One entity whose name token was just read. At its end the tokenizer stands at the next
  // entity's "0" (or, for names handled nowhere, right after the name).
  Step entity(EntityName name, std::string_view rawName, size_t nameStart, const Frame& frame,
              bool modelSpace) {
    if (name == EntityName::Silent || name == EntityName::Other) {
      // Outside the entities (a header, tables) the tokens are read one by one, as always; so
      // is a "name" that is a number: a value of 0 followed by a group code.
      const bool number = !rawName.empty() && rawName.find_first_not_of("+-0123456789") ==
                                                    std::string_view::npos;
      if (!modelSpace || number) {
        in_.seek(nameStart);
        return Step::Next;
      }
      // Passed over whole, so that no value inside it is taken for an entity's start.
      std::vector<Group>& groups = groupsFor(frame.depth);
      if (!readGroups(in_, groups)) {
        in_.seek(nameStart);
        return Step::Next;
      }
      // Only what sits in model space is counted, never a table or object record.
      const bool counted = sawSection_ || frame.depth > 0 || isEntityName(rawName);
      if (name == EntityName::Other && counted && intOf(groups, 67, 0) != 1 &&
          layerVisible(groups, frame)) {
        skipped(std::string(rawName));
      }
      return Step::Next;
    }
    std::vector<Group>& groups = groupsFor(frame.depth);
    const size_t groupsStart = in_.tell();
    if (!readGroups(in_, groups, name == EntityName::LwPolyline ? isVertexGroup : nullptr)) {
      return Step::Invalid;
    }
    lwVertices_ = groupsStart;
    // Without a group 8 the entity is on layer "0".
    std::string_view layerName = "0";
    for (const Group& g : groups) {
      if (g.code == 8) {
        layerName = g.value;
        break;
      }
    }
    layerName = layerNameOf(layerName, counters_ ? &counters_->namesCut : nullptr);
    if (intOf(groups, 67, 0) == 1) return Step::Next;  // paper space: not part of the cut
    const int index = layerFor(layerName, frame);
    if (name == EntityName::Insert) return insert(groups, frame, index);
    if (!rowOn(index)) return Step::Next;
    const DrawingLayer& layer = layers_[static_cast<size_t>(index)];
    const size_t before = store_.size();
    const Step step = cut(name, groups, layer, index, frame);
    if (counters_ && store_.size() > before) {
      if (counters_->objects.size() <= static_cast<size_t>(index)) {
        counters_->objects.resize(static_cast<size_t>(index) + 1);
      }
      ++counters_->objects[static_cast<size_t>(index)];
    }
    return step;
  }

  // The cuts of one entity on its layer.
  Step cut(EntityName name, const std::vector<Group>& groups, const DrawingLayer& layer, int index,
           const Frame& frame) {
    Emitter emit(store_, layer, index, frame.map, geometry_.tolerance);
    switch (name) {
      case EntityName::Line: {
        CutEntity e;
        entityFromGroups(groups, e);
        return stepOf(emit.line({e.x1, e.y1, e.z1}, {e.x2, e.y2, e.z2}));
      }
      case EntityName::Circle:
      case EntityName::Arc: {
        CutEntity e;
        entityFromGroups(groups, e);
        if (name == EntityName::Circle) {
          e.startAngle = 0;
          e.endAngle = kFullCircle;
        } else {
          e.startAngle *= kSingleRadiansPerDegree;
          e.endAngle *= kSingleRadiansPerDegree;
        }
        Emitter inObject = emit.remapped(frame.map.after(objectSystem(groups)));
        return stepOf(inObject.arc(e, name == EntityName::Circle));
      }
      case EntityName::Point:
        skipped("POINT");
        return Step::Next;
      case EntityName::Polyline: return polyline(groups, emit, frame);
      case EntityName::LwPolyline: return lwPolyline(groups, emit, frame);
      case EntityName::Spline: return spline(groups, emit);
      case EntityName::Ellipse: return ellipse(groups, emit);
      case EntityName::Hatch: return hatch(groups, emit, frame);
      case EntityName::Solid:
      case EntityName::Trace: return solid(groups, emit, frame);
      default: return Step::Next;
    }
  }

  bool layerVisible(const std::vector<Group>& groups, const Frame& frame) const {
    std::string_view layerName = "0";
    for (const Group& g : groups) {
      if (g.code == 8) {
        layerName = g.value;
        break;
      }
    }
    const int index = layerFor(layerNameOf(layerName, nullptr), frame);
    return rowOn(index);
  }

  // One vector of groups per nesting depth: a block's entities are read while the reference's
  // groups are still in use.
  std::vector<Group>& groupsFor(int depth) { return groupStack_[static_cast<size_t>(depth)]; }

  Step polyline(const std::vector<Group>& header, Emitter& plain, const Frame& frame) {
    const int flags = intOf(header, 70, 0);
    if (flags & 16) {
      skipped("polygon mesh");
      return Step::Next;  // its vertices are passed over as names handled nowhere
    }
    if (flags & 64) {
      skipped("polyface mesh");
      return Step::Next;
    }
    const bool closed = (flags & 1) != 0;
    const bool splineFit = (flags & 4) != 0;
    const bool threeD = (flags & 8) != 0;
    const double elevation = realOf(header, 30, 0);
    // A plane polyline lies in its own system; a 3D one has world coordinates.
    Emitter own = threeD ? plain : plain.remapped(frame.map.after(objectSystem(header)));
    std::vector<Vertex> fitted, frameVertices;
    std::vector<Group>& vertexGroups = groupsFor(frame.depth + 1);
    std::string_view token;
    bool ended = false;
    while (!ended) {
      if (!in_.next(token)) {
        // The data ends while the polyline waits for its next vertex: cut what was read.
        const Step step = polylineCuts(own, fitted, frameVertices, closed, splineFit);
        return step == Step::Next ? Step::EndOfScan : step;
      }
      if (token == "SEQEND") {
        // Its groups too, so that the scan goes on at the next entity.
        if (!readGroups(in_, vertexGroups)) {
          const Step step = polylineCuts(own, fitted, frameVertices, closed, splineFit);
          return step == Step::Next ? Step::EndOfScan : step;
        }
        ended = true;
        break;
      }
      if (token != "VERTEX") continue;
      if (!readGroups(in_, vertexGroups)) return Step::Invalid;
      const int vertexFlags = intOf(vertexGroups, 70, 0);
      Vertex v{realOf(vertexGroups, 10, 0), realOf(vertexGroups, 20, 0),
               realOf(vertexGroups, 30, 0) + elevation, realOf(vertexGroups, 42, 0)};
      if (vertexFlags & 16) {
        frameVertices.push_back(v);  // a spline's frame: drawn through, never cut
      } else if ((vertexFlags & 128) && !(vertexFlags & 64)) {
        continue;  // a face record
      } else {
        fitted.push_back(v);
      }
    }
    return polylineCuts(own, fitted, frameVertices, closed, splineFit);
  }

  Step polylineCuts(Emitter& emit, const std::vector<Vertex>& fitted,
                    const std::vector<Vertex>& frameVertices, bool closed, bool splineFit) {
    if (splineFit && fitted.empty() && frameVertices.size() >= 2) {
      // Only the frame is stored: the curve is the cubic B-spline it controls.
      SplineCurve curve;
      for (const Vertex& v : frameVertices) curve.controls.push_back({v.x, v.y, v.z});
      if (closed) curve.controls.push_back(curve.controls.front());
      if (!curve.normalise()) return Step::Next;
      return stepOf(emit.curve([&curve](double t) { return curve.at(t); }, curve.first(),
                               curve.last()));
    }
    PolylineSegments segments(emit, closed);
    for (const Vertex& v : fitted) {
      if (!segments.add(v)) return Step::OutOfMemory;
    }
    return stepOf(segments.finish());
  }

  // `groups` holds all but the vertices, which are read from the file where the entity's groups
  // start (lwVertices_).
  Step lwPolyline(const std::vector<Group>& groups, Emitter& plain, const Frame& frame) {
    double elevation = 0;
    bool closed = false;
    for (const Group& g : groups) {
      if (g.code == 38) {
        elevation = tokenToReal(g.value);
      } else if (g.code == 70) {
        if (tokenToInt(g.value) & 1) closed = true;
      }
    }
    Emitter emit = plain.remapped(frame.map.after(objectSystem(groups)));
    PolylineSegments segments(emit, closed);
    const size_t end = in_.tell();
    in_.seek(lwVertices_);
    // A vertex is complete when the next one starts (group 10) or the entity ends.
    std::optional<Vertex> vertex;
    bool ok = true;
    while (ok && in_.tell() < end) {
      std::string_view code, value;
      if (!in_.next(code) || !in_.nextValue(value)) break;
      const std::optional<int> group = tokenToGroupCode(code);
      if (!group) continue;
      if (*group == 10) {
        if (vertex) ok = segments.add(*vertex);
        vertex = Vertex{tokenToReal(value), 0, elevation, 0};
      } else if (*group == 20 && vertex) {
        vertex->y = tokenToReal(value);
      } else if (*group == 42 && vertex) {
        vertex->bulge = tokenToReal(value);
      }
    }
    in_.seek(end);
    if (ok && vertex) ok = segments.add(*vertex);
    return stepOf(ok && segments.finish());
  }

  Step spline(const std::vector<Group>& groups, Emitter& emit) {
    SplineCurve curve;
    curve.degree = intOf(groups, 71, 3);
    std::vector<PlanePoint> fit;
    PlanePoint startTangent, endTangent;
    for (const Group& g : groups) {
      const double v = tokenToReal(g.value);
      switch (g.code) {
        case 40: curve.knots.push_back(v); break;
        case 41: curve.weights.push_back(v); break;
        case 10: curve.controls.push_back({v, 0, 0}); break;
        case 20: if (!curve.controls.empty()) curve.controls.back().y = v; break;
        case 30: if (!curve.controls.empty()) curve.controls.back().z = v; break;
        case 11: fit.push_back({v, 0, 0}); break;
        case 21: if (!fit.empty()) fit.back().y = v; break;
        case 31: if (!fit.empty()) fit.back().z = v; break;
        case 12: startTangent.x = v; break;
        case 22: startTangent.y = v; break;
        case 32: startTangent.z = v; break;
        case 13: endTangent.x = v; break;
        case 23: endTangent.y = v; break;
        case 33: endTangent.z = v; break;
        default: break;
      }
    }
    if (curve.controls.size() < 2 && fit.size() >= 2) {
      if ((intOf(groups, 70, 0) & 1) && (fit.front().x != fit.back().x || fit.front().y != fit.back().y)) {
        fit.push_back(fit.front());
      }
      curve = splineThroughPoints(fit, startTangent, endTangent);
    }
    if (!curve.normalise()) return Step::Next;
    return stepOf(emit.curve([&curve](double t) { return curve.at(t); }, curve.first(), curve.last()));
  }

  Step ellipse(const std::vector<Group>& groups, Emitter& emit) {
    const PlanePoint centre{realOf(groups, 10, 0), realOf(groups, 20, 0), realOf(groups, 30, 0)};
    const double mx = realOf(groups, 11, 0), my = realOf(groups, 21, 0);
    const double ratio = realOf(groups, 40, 1);
    double from = realOf(groups, 41, 0), to = realOf(groups, 42, kTwoPi);
    const double nz = realOf(groups, 230, 1);
    if (mx == 0 && my == 0) return Step::Next;
    // The minor axis: N × major, scaled by the ratio (N is ±Z for a drawing in the plane).
    const double sign = nz < 0 ? -1 : 1;
    const double ux = -my * ratio * sign, uy = mx * ratio * sign;
    while (to <= from) to += kTwoPi;
    if (to - from > kTwoPi) to = from + kTwoPi;
    return stepOf(emit.curve(
        [&](double t) {
          const double cs = std::cos(t), sn = std::sin(t);
          return PlanePoint{centre.x + mx * cs + ux * sn, centre.y + my * cs + uy * sn, centre.z};
        },
        from, to));
  }

  Step solid(const std::vector<Group>& groups, Emitter& plain, const Frame& frame) {
    PlanePoint corner[4];
    const double elevation = realOf(groups, 30, 0);
    for (int i = 0; i < 4; ++i) {
      corner[i] = {realOf(groups, 10 + i, 0), realOf(groups, 20 + i, 0), elevation};
    }
    Emitter emit = plain.remapped(frame.map.after(objectSystem(groups)));
    // The outline runs through the first, second, fourth and third corners.
    std::vector<PlanePoint> outline = {corner[0], corner[1], corner[3], corner[2], corner[0]};
    if (corner[2].x == corner[3].x && corner[2].y == corner[3].y) {
      outline = {corner[0], corner[1], corner[2], corner[0]};
    }
    bool ok = true;
    for (size_t i = 1; ok && i < outline.size(); ++i) ok = emit.line(outline[i - 1], outline[i]);
    return stepOf(ok);
  }

  Step hatch(const std::vector<Group>& groups, Emitter& plain, const Frame& frame);

  Step insert(const std::vector<Group>& groups, const Frame& frame, int index);
  Step blockBody(const Frame& inner);
  void indexBlocks();

  DxfTokenizer& in_;
  unsigned priority_;
  const std::vector<DrawingLayer>& layers_;
  const std::vector<bool>& rowEnabled_;
  EntityStore& store_;
  ConversionStatus& status_;
  ScanCounters* counters_;
  ScanGeometry geometry_;
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
  };
  std::unordered_map<std::string, int, NameHash, std::equal_to<>> exact_, folded_;
  std::string section_;
  bool sawSection_ = false;
  Frame root_;
  std::vector<std::vector<Group>> groupStack_;
  size_t lwVertices_ = 0;  // where the groups of the lightweight polyline being cut start
  std::optional<std::unordered_map<std::string, BlockDefinition>> blocks_;
};


Step Scanner::insert(const std::vector<Group>& groups, const Frame& frame, int index) {
  // A reference on a frozen layer hides the whole block, unless its row was switched on.
  if (index >= 0 && layers_[static_cast<size_t>(index)].frozen && !rowOn(index)) return Step::Next;
  std::string_view blockName;
  for (const Group& g : groups) {
    if (g.code == 2) blockName = g.value;
  }
  if (frame.depth >= kMaxBlockDepth) {
    skipped("block reference nested too deep");
    return Step::Next;
  }
  if (!blocks_) indexBlocks();
  const auto found = blocks_->find(foldLayerName(blockName));
  if (found == blocks_->end()) {
    skipped("reference to a missing block");
    return Step::Next;
  }
  const BlockDefinition block = found->second;
  const PlanePoint at{realOf(groups, 10, 0), realOf(groups, 20, 0), realOf(groups, 30, 0)};
  const double sx = realOf(groups, 41, 1), sy = realOf(groups, 42, 1), sz = realOf(groups, 43, 1);
  const double turn = realOf(groups, 50, 0) * kSingleRadiansPerDegree;
  const int columns = std::clamp(intOf(groups, 70, 1), 1, 100000);
  const int rows = std::clamp(intOf(groups, 71, 1), 1, 100000);
  const double dx = realOf(groups, 44, 0), dy = realOf(groups, 45, 0);
  const Affine placed = frame.map.after(objectSystem(groups));
  const Affine shape = Affine::scaling(sx, sy, sz).after(Affine::translation(-block.base.x, -block.base.y, -block.base.z));
  Frame inner;
  inner.depth = frame.depth + 1;
  // Entities on layer "0" inside take the reference's layer.
  inner.inherited = rowOn(index) ? index : -1;
  const size_t resume = in_.tell();
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const Affine local = Affine::translation(at.x, at.y, at.z)
                               .after(Affine::rotation(turn))
                               .after(Affine::translation(c * dx, r * dy))
                               .after(shape);
      inner.map = placed.after(local);
      in_.seek(block.body);
      const Step step = blockBody(inner);
      if (step != Step::Next) {
        in_.seek(resume);
        return step;
      }
    }
  }
  in_.seek(resume);
  return Step::Next;
}

Step Scanner::blockBody(const Frame& inner) {
  std::string_view token;
  for (;;) {
    if (!in_.next(token)) return Step::Invalid;
    if (token != "0") continue;
    const size_t nameStart = in_.tell();
    if (!in_.next(token)) return Step::Invalid;
    if (token == "ENDBLK") return Step::Next;
    const EntityName name = entityNameOf(token);
    if (name == EntityName::Block || name == EntityName::Section ||
        name == EntityName::EndSection) {
      return Step::Invalid;  // a definition without its end
    }
    const Step step = entity(name, token, nameStart, inner, true);
    if (step == Step::EndOfScan) return Step::Invalid;
    if (step != Step::Next) return step;
  }
}

void Scanner::indexBlocks() {
  blocks_.emplace();
  const size_t resume = in_.tell();
  in_.rewind();
  std::vector<Group> groups;
  while (findEntity(in_, "BLOCK")) {
    if (!readGroups(in_, groups)) break;
    std::string_view name;
    for (const Group& g : groups) {
      if (g.code == 2) name = g.value;
    }
    // Drawings referenced from other files (bit 2) are not part of this one.
    if (intOf(groups, 70, 0) & 4) continue;
    BlockDefinition block;
    block.body = in_.tell();
    block.base = {realOf(groups, 10, 0), realOf(groups, 20, 0), realOf(groups, 30, 0)};
    blocks_->emplace(foldLayerName(name), block);
  }
  in_.seek(resume);
}

namespace {

// Reads a HATCH's boundary paths from its groups, in order.
class HatchPaths {
 public:
  explicit HatchPaths(const std::vector<Group>& groups) : g_(groups) {}

  // Moves to the next group with `code` from here on; false when there is none.
  bool seek(int code) {
    while (at_ < g_.size() && g_[at_].code != code) ++at_;
    return at_ < g_.size();
  }
  // The value of the next group if it has `code`, else `otherwise` (nothing read).
  double optional(int code, double otherwise) {
    if (at_ < g_.size() && g_[at_].code == code) return tokenToReal(g_[at_++].value);
    return otherwise;
  }
  double take(int code) {
    if (!seek(code)) return 0;
    return tokenToReal(g_[at_++].value);
  }
  bool atCode(int code) const { return at_ < g_.size() && g_[at_].code == code; }
  bool done() const { return at_ >= g_.size(); }

 private:
  const std::vector<Group>& g_;
  size_t at_ = 0;
};

}  // namespace

Step Scanner::hatch(const std::vector<Group>& groups, Emitter& plain, const Frame& frame) {
  Emitter emit = plain.remapped(frame.map.after(objectSystem(groups)));
  const double z = realOf(groups, 30, 0);
  HatchPaths h(groups);
  if (!h.seek(91)) return Step::Next;
  const int paths = static_cast<int>(h.take(91));
  for (int p = 0; p < paths && !h.done(); ++p) {
    const size_t before = store_.size();
    const int type = static_cast<int>(h.take(92));
    if (type & 2) {
      const bool bulges = h.take(72) != 0;
      const bool closed = h.take(73) != 0;
      const int count = static_cast<int>(h.take(93));
      std::vector<Vertex> vertices;
      for (int v = 0; v < count && !h.done(); ++v) {
        Vertex vertex;
        vertex.x = h.take(10);
        vertex.y = h.optional(20, 0);
        vertex.z = z;
        if (bulges) vertex.bulge = h.optional(42, 0);
        vertices.push_back(vertex);
      }
      const bool ends = vertices.size() > 1 && vertices.front().x == vertices.back().x &&
                        vertices.front().y == vertices.back().y;
      PolylineSegments segments(emit, (closed || !ends) && vertices.size() > 1);
      for (const Vertex& v : vertices) {
        if (!segments.add(v)) return Step::OutOfMemory;
      }
      if (!segments.finish()) return Step::OutOfMemory;
    } else {
      const int edges = static_cast<int>(h.take(93));
      for (int e = 0; e < edges && !h.done(); ++e) {
        const int kind = static_cast<int>(h.take(72));
        bool ok = true;
        if (kind == 1) {
          const double x1 = h.take(10), y1 = h.optional(20, 0);
          const double x2 = h.take(11), y2 = h.optional(21, 0);
          ok = emit.line({x1, y1, z}, {x2, y2, z});
        } else if (kind == 2 || kind == 3) {
          const double cx = h.take(10), cy = h.optional(20, 0);
          double mx = 0, my = 0;
          if (kind == 3) {
            mx = h.take(11);
            my = h.optional(21, 0);
          }
          const double radius = h.take(40);
          double start = h.take(50), end = h.take(51);
          const bool ccw = h.optional(73, 1) != 0;
          if (!ccw) {
            // Clockwise edges keep their angles as the complements, in reverse.
            const double s0 = start;
            start = 360 - end;
            end = 360 - s0;
          }
          double span = end - start;
          if (span <= 0) span += 360;
          if (span > 360) span = 360;
          const double t0 = start * kSingleRadiansPerDegree, t1 = (start + span) * kSingleRadiansPerDegree;
          if (kind == 2) {
            ok = emit.curve(
                [&](double t) {
                  return PlanePoint{cx + radius * std::cos(t), cy + radius * std::sin(t), z};
                },
                t0, t1);
          } else {
            const double ux = -my * radius, uy = mx * radius;  // the ratio is group 40 here
            ok = emit.curve(
                [&](double t) {
                  const double cs = std::cos(t), sn = std::sin(t);
                  return PlanePoint{cx + mx * cs + ux * sn, cy + my * cs + uy * sn, z};
                },
                t0, t1);
          }
        } else if (kind == 4) {
          SplineCurve curve;
          curve.degree = static_cast<int>(h.take(94));
          const bool rational = h.take(73) != 0;
          h.optional(74, 0);
          const int knots = static_cast<int>(h.take(95));
          const int controls = static_cast<int>(h.take(96));
          for (int k = 0; k < knots && h.atCode(40); ++k) curve.knots.push_back(h.take(40));
          for (int k = 0; k < controls && h.atCode(10); ++k) {
            const double x = h.take(10), y = h.optional(20, 0);
            curve.controls.push_back({x, y, z});
            if (rational) curve.weights.push_back(h.optional(42, 1));
          }
          std::vector<PlanePoint> fit;
          if (h.atCode(97)) {
            const int fits = static_cast<int>(h.take(97));
            for (int k = 0; k < fits && h.atCode(11); ++k) {
              const double x = h.take(11), y = h.optional(21, 0);
              fit.push_back({x, y, z});
            }
          }
          PlanePoint t0{h.optional(12, 0), h.optional(22, 0), 0};
          PlanePoint t1{h.optional(13, 0), h.optional(23, 0), 0};
          if (curve.controls.size() < 2 && fit.size() >= 2) curve = splineThroughPoints(fit, t0, t1);
          if (curve.normalise()) {
            ok = emit.curve([&curve](double t) { return curve.at(t); }, curve.first(), curve.last());
          }
        }
        if (!ok) return Step::OutOfMemory;
      }
    }
    // The boundary's source objects: a path drawn along entities of the drawing (an
    // associative hatch) is cut with them already; cut again it would burn twice.
    if (h.atCode(97)) {
      const int sources = static_cast<int>(h.take(97));
      for (int k = 0; k < sources && h.atCode(330); ++k) h.take(330);
      if (sources > 0) store_.truncate(before);
    }
  }
  return Step::Next;
}

}  // namespace

ScanOutcome scanPriorityEntities(DxfTokenizer& in, unsigned priority,
                                 const std::vector<DrawingLayer>& layers,
                                 const std::vector<bool>& rowEnabled, EntityStore& store,
                                 ConversionStatus& status, ScanCounters* counters,
                                 const ScanGeometry& geometry) {
  Scanner scanner(in, priority, layers, rowEnabled, store, status, counters, geometry);
  try {
    return scanner.run();
  } catch (const std::bad_alloc&) {
    return scanner.fail(ScanOutcome::OutOfMemory);
  }
}

std::string skippedKinds(const std::map<std::string, size_t>& skipped) {
  std::string words;
  for (const auto& [kind, count] : skipped) {
    if (!words.empty()) words += ", ";
    words += std::to_string(count) + " " + kind;
  }
  return words;
}

}  // namespace vorn
