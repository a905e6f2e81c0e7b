#include "import/EntityStore.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>

#include "core/Format.h"

namespace vorn {

bool EntityStore::push(const CutEntity& entity) {
  if (records_.size() >= maxRecords_) return false;
  try {
    records_.push_back(entity);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool AppendEntity(EntityStore& store, const CutEntity& entity, const DrawingLayer& layer) {
  // Depths are compared in single precision, as the layer's step is kept.
  const float step = layer.depthStep;
  const bool isArc = entity.kind == kKindArc;
  const float depth = isArc ? static_cast<float>(entity.z1)
                            : static_cast<float>(std::min(entity.z1, entity.z2));
  if (!store.push(entity)) return false;
  for (int n = 1; depth < -(n * step); ++n) {
    if (!store.push(store.records().back())) return false;
    CutEntity& shallower = store.records()[store.size() - 2];
    const float level = -(n * step);
    if (static_cast<float>(shallower.z1) < level) shallower.z1 = level;
    if (!isArc && static_cast<float>(shallower.z2) < level) shallower.z2 = level;
  }
  return true;
}

namespace {

CutPoint arcPoint(const CutEntity& e, double angle) {
  return {e.x1 + e.radius * std::cos(angle), e.y1 + e.radius * std::sin(angle), e.z1};
}

}  // namespace

CutPoint CutStartPoint(const CutEntity& e) {
  switch (e.kind) {
    case kKindLine:
      return e.forward ? CutPoint{e.x1, e.y1, e.z1} : CutPoint{e.x2, e.y2, e.z2};
    case kKindArc:
      return arcPoint(e, e.forward ? e.startAngle : e.endAngle);
    case kKindPoint:
      return {e.x1, e.y1, e.z1};
    default:
      return {};
  }
}

CutPoint CutEndPoint(const CutEntity& e) {
  switch (e.kind) {
    case kKindLine:
      return e.forward ? CutPoint{e.x2, e.y2, e.z2} : CutPoint{e.x1, e.y1, e.z1};
    case kKindArc:
      return arcPoint(e, e.forward ? e.endAngle : e.startAngle);
    case kKindPoint:
      return {e.x1, e.y1, e.z1};
    default:
      return {};
  }
}

namespace {

// Both orderings measure with this one expression, so that equal distances are equal in both.
inline double distance(const CutPoint& from, double x, double y, double z) {
  const double dx = x - from.x, dy = y - from.y, dz = z - from.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

bool hasEnds(int kind) { return kind == kKindLine || kind == kKindArc; }

// The per-position status texts. The per-entity text is only ever seen when it is the last one
// set, so it is formatted for the last position only.
void reportPosition(ConversionStatus& status, int priorityIndex, size_t e, size_t n) {
  if (e + 1 == n) {
    status.setQuiet(format("Opt prio %d, entity %d \r\n", priorityIndex, static_cast<int>(e)));
  }
  if ((e + 1) % 100 == 0) {
    const long long percent = 100LL * static_cast<long long>(e + 1) / static_cast<long long>(n);
    status.set(format("Optimizing Prio. %u, %d%% Complete", static_cast<unsigned>(priorityIndex + 1),
                      static_cast<int>(percent)));
    status.publish();
  }
}

}  // namespace

void OrderEntitiesQuadratic(EntityStore& store, int priorityIndex, float safeHeight,
                            ConversionStatus& status) {
  std::vector<CutEntity>& records = store.records();
  const size_t n = records.size();
  CutPoint c{0, 0, safeHeight};
  for (size_t e = 0; e < n; ++e) {
    reportPosition(status, priorityIndex, e, n);
    bool found = false;
    size_t chosen = e;
    int direction = 1;
    double best = 0;
    for (size_t k = e; k < n; ++k) {
      const CutEntity& candidate = records[k];
      if (hasEnds(candidate.kind)) {
        const CutPoint first = CutStartPoint(candidate), second = CutEndPoint(candidate);
        const double d1 = distance(c, first.x, first.y, first.z);
        const double d2 = distance(c, second.x, second.y, second.z);
        if (!found) {
          found = true;
          chosen = k;
          if (d1 < d2) {
            best = d1;
            direction = 1;
          } else {
            best = d2;
            direction = 0;
          }
        } else {
          if (d1 <= best) {
            best = d1;
            direction = 1;
            chosen = k;
          }
          if (d2 <= best) {
            best = d2;
            direction = 0;
            chosen = k;
          }
        }
      } else if (candidate.kind == kKindPoint) {
        const CutPoint p = CutStartPoint(candidate);
        const double d = distance(c, p.x, p.y, p.z);
        if (!found || d <= best) {
          found = true;
          best = d;
          direction = 0;
          chosen = k;
        }
      }
    }
    if (found) {
      records[chosen].forward = direction;
      std::swap(records[e], records[chosen]);
    }
    const CutPoint end = CutEndPoint(records[e]);
    c.x = end.x;
    c.y = end.y;
  }
}

namespace {

// A static k-d tree over the cut ends of all records. Ends are removed by marking them dead and
// counting the live ends of every subtree down, so exhausted regions are never searched again.
class EndTree {
 public:
  struct End {
    double p[3];
    uint32_t record;
    uint8_t which;  // 0: the first end (cut forward), 1: the second end or the point
  };

  explicit EndTree(std::vector<End> ends) : ends_(std::move(ends)) {
    alive_.assign(ends_.size(), 1);
    leafOf_.assign(ends_.size(), 0);
    nodes_.reserve(2 * (ends_.size() / kLeafSize + 1));
    if (!ends_.empty()) build(0, static_cast<uint32_t>(ends_.size()), -1);
    slotOf_.assign(2 * recordCount(), UINT32_MAX);
    for (uint32_t i = 0; i < ends_.size(); ++i) slotOf_[2 * ends_[i].record + ends_[i].which] = i;
  }

  // Removes both ends of a record.
  void removeRecord(uint32_t record) {
    for (int which = 0; which < 2; ++which) {
      const uint32_t slot = slotOf_[2 * record + which];
      if (slot == UINT32_MAX || !alive_[slot]) continue;
      alive_[slot] = 0;
      for (int node = leafOf_[slot]; node >= 0; node = nodes_[node].parent) --nodes_[node].alive;
    }
  }

  // The nearest live end; among equally near ends the one with the greatest (position, which).
  template <class PositionOf>
  const End* nearest(const CutPoint& c, const PositionOf& positionOf) {
    best_ = std::numeric_limits<double>::infinity();
    bestEnd_ = nullptr;
    bestKey_ = 0;
    if (!nodes_.empty()) search(0, c, positionOf);
    return bestEnd_;
  }

 private:
  static constexpr uint32_t kLeafSize = 8;

  struct Node {
    double lo[3], hi[3];
    uint32_t begin, end;
    int32_t left = -1, right = -1, parent = -1;
    uint32_t alive;
  };

  size_t recordCount() const {
    uint32_t most = 0;
    for (const End& end : ends_) most = std::max(most, end.record + 1);
    return most;
  }

  int build(uint32_t begin, uint32_t end, int parent) {
    const int index = static_cast<int>(nodes_.size());
    nodes_.push_back({});
    Node node;
    node.begin = begin;
    node.end = end;
    node.parent = parent;
    node.alive = end - begin;
    for (int a = 0; a < 3; ++a) {
      node.lo[a] = std::numeric_limits<double>::infinity();
      node.hi[a] = -std::numeric_limits<double>::infinity();
    }
    for (uint32_t i = begin; i < end; ++i) {
      for (int a = 0; a < 3; ++a) {
        node.lo[a] = std::min(node.lo[a], ends_[i].p[a]);
        node.hi[a] = std::max(node.hi[a], ends_[i].p[a]);
      }
    }
    if (end - begin <= kLeafSize) {
      for (uint32_t i = begin; i < end; ++i) leafOf_[i] = index;
    } else {
      int axis = 0;
      for (int a = 1; a < 3; ++a) {
        if (node.hi[a] - node.lo[a] > node.hi[axis] - node.lo[axis]) axis = a;
      }
      const uint32_t mid = begin + (end - begin) / 2;
      std::nth_element(ends_.begin() + begin, ends_.begin() + mid, ends_.begin() + end,
                       [axis](const End& a, const End& b) { return a.p[axis] < b.p[axis]; });
      node.left = build(begin, mid, index);
      node.right = build(mid, end, index);
    }
    nodes_[index] = node;
    return index;
  }

  // Never more than the distance() of any end inside the box: the gaps are no larger than the
  // coordinate differences, and rounding keeps that order through squares, sums and the root.
  static double boxDistance(const Node& node, const CutPoint& c) {
    const double from[3] = {c.x, c.y, c.z};
    double gap[3];
    for (int a = 0; a < 3; ++a) {
      if (from[a] < node.lo[a]) {
        gap[a] = node.lo[a] - from[a];
      } else if (from[a] > node.hi[a]) {
        gap[a] = node.hi[a] - from[a];
      } else {
        gap[a] = 0;
      }
    }
    return std::sqrt(gap[0] * gap[0] + gap[1] * gap[1] + gap[2] * gap[2]);
  }

  template <class PositionOf>
  void search(int index, const CutPoint& c, const PositionOf& positionOf) {
    const Node& node = nodes_[index];
    if (node.left < 0) {
      for (uint32_t i = node.begin; i < node.end; ++i) {
        if (!alive_[i]) continue;
        const End& end = ends_[i];
        const double d = distance(c, end.p[0], end.p[1], end.p[2]);
        if (d > best_) continue;
        const uint64_t key = (static_cast<uint64_t>(positionOf(end.record)) << 1) | end.which;
        if (d < best_ || key > bestKey_ || !bestEnd_) {
          best_ = d;
          bestKey_ = key;
          bestEnd_ = &end;
        }
      }
      return;
    }
    int first = node.left, second = node.right;
    double firstDistance = nodes_[first].alive ? boxDistance(nodes_[first], c) : INFINITY;
    double secondDistance = nodes_[second].alive ? boxDistance(nodes_[second], c) : INFINITY;
    if (secondDistance < firstDistance) {
      std::swap(first, second);
      std::swap(firstDistance, secondDistance);
    }
    // Equally near boxes are still searched: a tie may go to an end inside them.
    if (nodes_[first].alive && firstDistance <= best_) search(first, c, positionOf);
    if (nodes_[second].alive && secondDistance <= best_) search(second, c, positionOf);
  }

  std::vector<End> ends_;
  std::vector<uint8_t> alive_;
  std::vector<int> leafOf_;
  std::vector<uint32_t> slotOf_;
  std::vector<Node> nodes_;
  double best_ = 0;
  uint64_t bestKey_ = 0;
  const End* bestEnd_ = nullptr;
};

bool indexable(double v) { return std::isfinite(v) && std::fabs(v) <= 1e150; }

}  // namespace

void OrderEntities(EntityStore& store, int priorityIndex, float safeHeight,
                   ConversionStatus& status) {
  std::vector<CutEntity>& records = store.records();
  const size_t n = records.size();
  if (n < 16 || n >= UINT32_MAX / 2 || !indexable(safeHeight)) {
    OrderEntitiesQuadratic(store, priorityIndex, safeHeight, status);
    return;
  }
  std::vector<EndTree::End> ends;
  ends.reserve(2 * n);
  for (uint32_t r = 0; r < n; ++r) {
    const CutEntity& entity = records[r];
    if (!hasEnds(entity.kind) && entity.kind != kKindPoint) {
      OrderEntitiesQuadratic(store, priorityIndex, safeHeight, status);
      return;
    }
    const CutPoint first = CutStartPoint(entity), second = CutEndPoint(entity);
    for (const CutPoint* p : {&first, &second}) {
      if (!indexable(p->x) || !indexable(p->y) || !indexable(p->z)) {
        // Not-a-number distances make the plain search's choice depend on the order of its
        // comparisons; leave such drawings to it.
        OrderEntitiesQuadratic(store, priorityIndex, safeHeight, status);
        return;
      }
    }
    if (hasEnds(entity.kind)) ends.push_back({{first.x, first.y, first.z}, r, 0});
    ends.push_back({{second.x, second.y, second.z}, r, 1});
  }

  EndTree tree(std::move(ends));
  // order[position] = record, position[record] = its place, as the plain search's swaps leave them.
  std::vector<uint32_t> order(n), position(n);
  for (uint32_t i = 0; i < n; ++i) order[i] = position[i] = i;
  const auto positionOf = [&position](uint32_t record) { return position[record]; };

  CutPoint c{0, 0, safeHeight};
  for (size_t e = 0; e < n; ++e) {
    reportPosition(status, priorityIndex, e, n);
    const EndTree::End* nearest = tree.nearest(c, positionOf);
    const uint32_t chosen = nearest->record;
    CutEntity& entity = records[chosen];
    entity.forward = (hasEnds(entity.kind) && nearest->which == 0) ? 1 : 0;
    tree.removeRecord(chosen);
    const uint32_t displaced = order[e];
    const uint32_t from = position[chosen];
    order[from] = displaced;
    position[displaced] = from;
    order[e] = chosen;
    position[chosen] = static_cast<uint32_t>(e);
    const CutPoint end = CutEndPoint(entity);
    c.x = end.x;
    c.y = end.y;
  }

  std::vector<CutEntity> ordered;
  ordered.reserve(n);
  for (size_t e = 0; e < n; ++e) ordered.push_back(records[order[e]]);
  records.swap(ordered);
}

}  // namespace vorn
