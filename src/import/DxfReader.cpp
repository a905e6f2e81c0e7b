#include "import/DxfReader.h"

#include <cmath>
#include <new>

#include "core/Format.h"
#include "import/DrawingFile.h"

namespace vorn {

namespace {

// Keeps at most DrawingLayer::kNameMax characters of a layer name; counts the names cut.
std::string_view layerNameOf(std::string_view name, size_t* cut) {
  if (name.size() <= DrawingLayer::kNameMax) return name;
  if (cut) ++*cut;
  return name.substr(0, DrawingLayer::kNameMax);
}

}  // namespace

std::vector<DrawingLayer> ReadLayerTable(DxfTokenizer& in, LayerTableInfo* info) {
  std::vector<DrawingLayer> layers;
  size_t* namesCut = info ? &info->namesCut : nullptr;
  in.rewind();
  std::string_view token;
  while (in.next(token)) {
    if (token != "0") continue;
    const size_t afterZero = in.tell();
    if (!in.next(token)) break;
    if (token != "LAYER") {
      in.seek(afterZero);
      continue;
    }
    // One table entry: its name is group 2; the next group 0 ends an entry without a name.
    for (;;) {
      const size_t codeStart = in.tell();
      std::string_view code, value;
      if (!in.next(code)) break;
      const std::optional<int> group = TokenToGroupCode(code);
      if (group && *group == 0) {
        in.seek(codeStart);  // the next entry starts here
        break;
      }
      if (!in.nextValue(value)) break;
      if (group && *group == 2) {
        DrawingLayer layer;
        layer.name = std::string(layerNameOf(value, namesCut));
        layers.push_back(std::move(layer));
        break;
      }
    }
  }
  in.rewind();
  if (layers.empty()) layers.push_back(DrawingLayer{"0"});
  return layers;
}

std::vector<DrawingLayer> ReadLayerTable(const std::string& path, LayerTableInfo* info) {
  std::optional<DxfTokenizer> in = OpenDrawing(path);
  if (!in) {
    // The converter reports the unreadable file itself; the page still gets its one row.
    if (info) info->opened = false;
    return {DrawingLayer{"0"}};
  }
  return ReadLayerTable(*in, info);
}

int FindEntityLayer(DxfTokenizer& in, std::string& name) {
  for (;;) {
    const size_t codeStart = in.tell();
    std::string_view code, value;
    if (!in.next(code)) return 0;
    const std::optional<int> group = TokenToGroupCode(code);
    if (group && *group == 0) {
      in.seek(codeStart);
      return 1;
    }
    if (!in.nextValue(value)) return 0;
    if (group && *group == 8) {
      name.assign(value);
      return 1;
    }
  }
}

int ReadEntityGroups(DxfTokenizer& in, CutEntity& entity) {
  entity.x1 = entity.y1 = entity.z1 = 0;
  entity.x2 = entity.y2 = entity.z2 = 0;
  entity.radius = entity.startAngle = entity.endAngle = 0;
  int result = 1;
  for (;;) {
    const size_t codeStart = in.tell();
    std::string_view code, value;
    if (!in.next(code)) return 0;
    const std::optional<int> group = TokenToGroupCode(code);
    if (group && *group == 0) {
      in.seek(codeStart);
      return result;
    }
    if (!in.nextValue(value)) return 0;
    if (!group) continue;
    switch (*group) {
      case 10: entity.x1 = TokenToReal(value); break;
      case 20: entity.y1 = TokenToReal(value); break;
      case 30: entity.z1 = TokenToReal(value); break;
      case 11: entity.x2 = TokenToReal(value); break;
      case 21: entity.y2 = TokenToReal(value); break;
      case 31: entity.z2 = TokenToReal(value); break;
      case 40:  // start width of a vertex; shares the field with the bulge, the later one wins
      case 42: entity.radius = TokenToReal(value); break;
      case 50: entity.startAngle = TokenToReal(value); break;
      case 51: entity.endAngle = TokenToReal(value); break;
      case 70:
        if (TokenToInt(value) & 1) result = 2;
        break;
      default: break;
    }
  }
}

void BulgeToArc(CutEntity& e) {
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

constexpr double kDegreesToRadians = 0.017453293005625408;
constexpr double kFullCircle = 6.2831854820251465;  // 2π as a single float

struct Vertex {
  double x = 0, y = 0, z = 0, bulge = 0;
};

// Turns a stream of polyline vertices into segments and appends them.
class PolylineSegments {
 public:
  PolylineSegments(EntityStore& store, const DrawingLayer& layer, int layerIndex, bool closed)
      : store_(store), layer_(layer), layerIndex_(layerIndex), closed_(closed) {}

  bool add(const Vertex& v) {
    if (!started_) {
      first_ = pending_ = v;
      started_ = true;
      return true;
    }
    const bool ok = segment(pending_, v);
    pending_ = v;
    return ok;
  }

  // The end of the vertex list: a closed polyline goes back to its first vertex.
  bool finish() { return closed_ && started_ ? segment(pending_, first_) : true; }

 private:
  bool segment(const Vertex& from, const Vertex& to) {
    CutEntity s;
    s.layer = layerIndex_;
    s.forward = 1;
    s.x1 = from.x;
    s.y1 = from.y;
    s.z1 = from.z;
    s.x2 = to.x;
    s.y2 = to.y;
    s.z2 = to.z;
    s.radius = from.bulge;
    if (from.bulge != 0) {
      s.kind = kKindArc;
      BulgeToArc(s);
      s.z1 += layer_.depthOffset;
    } else {
      s.kind = kKindLine;
      s.z1 += layer_.depthOffset;
      s.z2 += layer_.depthOffset;
    }
    return AppendEntity(store_, s, layer_);
  }

  EntityStore& store_;
  const DrawingLayer& layer_;
  int layerIndex_;
  bool closed_;
  bool started_ = false;
  Vertex first_, pending_;
};

enum class Step { Next, EndOfScan, Invalid, OutOfMemory };

Step readPolyline(DxfTokenizer& in, EntityStore& store, const DrawingLayer& layer, int index) {
  CutEntity header;
  const int result = ReadEntityGroups(in, header);
  if (result == 0) return Step::Invalid;
  const double elevation = header.z1;
  PolylineSegments segments(store, layer, index, result == 2);
  std::string_view token;
  for (;;) {
    if (!in.next(token)) return Step::EndOfScan;
    if (token == "SEQEND") return segments.finish() ? Step::Next : Step::OutOfMemory;
    if (token != "VERTEX") continue;
    CutEntity vertex;
    if (ReadEntityGroups(in, vertex) == 0) return Step::Invalid;
    if (!segments.add({vertex.x1, vertex.y1, vertex.z1 + elevation, vertex.radius})) {
      return Step::OutOfMemory;
    }
  }
}

Step readLwPolyline(DxfTokenizer& in, EntityStore& store, const DrawingLayer& layer, int index) {
  std::vector<Vertex> vertices;
  double elevation = 0;
  bool closed = false;
  for (;;) {
    const size_t codeStart = in.tell();
    std::string_view code, value;
    if (!in.next(code)) return Step::Invalid;
    const std::optional<int> group = TokenToGroupCode(code);
    if (group && *group == 0) {
      in.seek(codeStart);
      break;
    }
    if (!in.nextValue(value)) return Step::Invalid;
    if (!group) continue;
    if (*group == 10) {
      vertices.push_back({TokenToReal(value), 0, 0, 0});
    } else if (*group == 20 && !vertices.empty()) {
      vertices.back().y = TokenToReal(value);
    } else if (*group == 42 && !vertices.empty()) {
      vertices.back().bulge = TokenToReal(value);
    } else if (*group == 38) {
      elevation = TokenToReal(value);
    } else if (*group == 70) {
      if (TokenToInt(value) & 1) closed = true;
    }
  }
  // The vertices lie at the polyline's elevation; the segments add the layer's depth offset.
  PolylineSegments segments(store, layer, index, closed);
  for (Vertex& v : vertices) {
    v.z = elevation;
    if (!segments.add(v)) return Step::OutOfMemory;
  }
  return segments.finish() ? Step::Next : Step::OutOfMemory;
}

enum class EntityName { Line, Circle, Arc, Point, Polyline, LwPolyline, Block, Other };

EntityName entityNameOf(std::string_view name) {
  if (name == "LINE") return EntityName::Line;
  if (name == "CIRCLE") return EntityName::Circle;
  if (name == "ARC") return EntityName::Arc;
  if (name == "POINT") return EntityName::Point;
  if (name == "POLYLINE") return EntityName::Polyline;
  if (name == "LWPOLYLINE") return EntityName::LwPolyline;
  if (name == "BLOCK") return EntityName::Block;
  return EntityName::Other;
}

// Skips a block definition up to its "0" "ENDBLK"; false when the data ends first.
bool skipBlock(DxfTokenizer& in) {
  std::string_view token;
  for (;;) {
    if (!in.next(token)) return false;
    if (token != "0") continue;
    const size_t afterZero = in.tell();
    if (!in.next(token)) return false;
    if (token == "ENDBLK") return true;
    in.seek(afterZero);
  }
}

Step readSimpleEntity(DxfTokenizer& in, EntityName name, EntityStore& store,
                      const DrawingLayer& layer, int index) {
  CutEntity e;
  e.layer = index;
  e.forward = 1;
  e.kind = name == EntityName::Line    ? kKindLine
           : name == EntityName::Point ? kKindPoint
                                       : kKindArc;
  if (ReadEntityGroups(in, e) == 0) return Step::Invalid;
  switch (name) {
    case EntityName::Line:
      e.z1 += layer.depthOffset;
      e.z2 += layer.depthOffset;
      break;
    case EntityName::Point:
      e.z1 += layer.depthOffset;
      break;
    case EntityName::Circle:
      e.startAngle = 0;
      e.endAngle = kFullCircle;
      e.z1 += layer.depthOffset;
      break;
    case EntityName::Arc:
      e.startAngle *= kDegreesToRadians;
      e.endAngle *= kDegreesToRadians;
      e.z1 += layer.depthOffset;
      break;
    default:
      break;
  }
  return AppendEntity(store, e, layer) ? Step::Next : Step::OutOfMemory;
}

}  // namespace

ScanOutcome ScanPriorityEntities(DxfTokenizer& in, unsigned priority,
                                 const std::vector<DrawingLayer>& layers,
                                 const std::array<bool, kLayerRowCount>& rowEnabled,
                                 EntityStore& store, ConversionStatus& status,
                                 ScanCounters* counters) {
  const auto fail = [&status](ScanOutcome outcome) {
    status.set(outcome == ScanOutcome::OutOfMemory ? kTextOutOfMemory : kTextInvalidDxf);
    return outcome;
  };
  try {
    size_t nextReport = 100;
    std::string layerName;
    std::string_view token;
    for (;;) {
      if (!in.next(token)) return ScanOutcome::Completed;
      if (token != "0") continue;
      const size_t nameStart = in.tell();
      if (!in.next(token)) return ScanOutcome::Completed;

      const size_t stored = store.size();
      if (stored >= nextReport || stored == 1104) {
        status.set(format("Stored %u Ent., Prio. %u", static_cast<unsigned>(stored), priority));
        nextReport = stored + 100;
      }

      const EntityName name = entityNameOf(token);
      if (name == EntityName::Other) {
        in.seek(nameStart);
        continue;
      }
      if (name == EntityName::Block) {
        if (!skipBlock(in)) return fail(ScanOutcome::InvalidFormat);
        continue;
      }

      // Without a group 8 before the next entity the entity is on layer "0". The layer search
      // may have read past geometry groups (all of them when there is no group 8), so the
      // entity's groups are read from their start; the group reader skips the layer group.
      layerName = "0";
      const size_t groupsStart = in.tell();
      if (FindEntityLayer(in, layerName) == 0) return fail(ScanOutcome::InvalidFormat);
      const std::string_view wanted =
          layerNameOf(layerName, counters ? &counters->namesCut : nullptr);
      int index = -1;
      for (size_t i = 0; i < layers.size(); ++i) {
        const DrawingLayer& layer = layers[i];
        if (layer.name == wanted && layer.priority == static_cast<int>(priority) &&
            layer.enabled == 1) {
          index = static_cast<int>(i);
          break;
        }
      }
      // Only the first five layers have rows on the page; the rest are never cut.
      if (index < 0 || index >= static_cast<int>(kLayerRowCount) || !rowEnabled[index]) continue;
      const DrawingLayer& layer = layers[index];
      in.seek(groupsStart);

      Step step;
      if (name == EntityName::Polyline) {
        step = readPolyline(in, store, layer, index);
      } else if (name == EntityName::LwPolyline) {
        step = readLwPolyline(in, store, layer, index);
      } else {
        step = readSimpleEntity(in, name, store, layer, index);
      }
      switch (step) {
        case Step::Next: break;
        case Step::EndOfScan: return ScanOutcome::Completed;
        case Step::Invalid: return fail(ScanOutcome::InvalidFormat);
        case Step::OutOfMemory: return fail(ScanOutcome::OutOfMemory);
      }
    }
  } catch (const std::bad_alloc&) {
    return fail(ScanOutcome::OutOfMemory);
  }
}

}  // namespace vorn
