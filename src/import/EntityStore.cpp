#include "import/EntityStore.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <new>
#include <type_traits>

#include "core/Angles.h"
#include "core/Format.h"
#include "core/LargeTable.h"

namespace vorn {

namespace {

bool samePoint(const double* a, double x, double y, double z) {
  const double b[3] = {x, y, z};
  return std::memcmp(a, b, sizeof b) == 0;
}

// A line record the runs can hold: a line's arc fields are unused, and kept only when zero.
bool plainLine(const CutEntity& e) {
  const double zero = 0;
  return e.kind == kKindLine && (e.forward == 0 || e.forward == 1) &&
         std::memcmp(&e.radius, &zero, sizeof zero) == 0 &&
         std::memcmp(&e.startAngle, &zero, sizeof zero) == 0 &&
         std::memcmp(&e.endAngle, &zero, sizeof zero) == 0;
}

}  // namespace

void EntityStore::clear() {
  points_.clear();
  whole_.clear();
  runs_.clear();
  size_ = 0;
  lastRun_ = 0;
}

void EntityStore::reserve(size_t count) {
  try {
    // One point a record: a store of long polylines fills this room without moving its points.
    points_.reserve(std::min(count, maxRecords_) + 1);
  } catch (const std::exception&) {
  }
}

bool EntityStore::pushLine(const CutEntity& e) {
  Run* last = runs_.empty() ? nullptr : &runs_.back();
  const bool forward = e.forward != 0;
  if (last && last->lines && last->layer == e.layer && last->forward == forward &&
      last->first + last->count + 1 == points_.size()) {
    const double* tail = &points_[last->first + last->count].x;
    if (!last->reversed && samePoint(tail, e.x1, e.y1, e.z1)) {
      points_.push_back({e.x2, e.y2, e.z2});
      ++last->count;
      return true;
    }
    if (last->reversed && samePoint(tail, e.x2, e.y2, e.z2)) {
      points_.push_back({e.x1, e.y1, e.z1});
      ++last->count;
      return true;
    }
    const double* head = &points_[last->first].x;
    if (!last->reversed && last->count == 1 && samePoint(head, e.x2, e.y2, e.z2)) {
      // A run walked backward: its one record's points change places.
      points_.push_back({e.x1, e.y1, e.z1});
      std::swap(points_[last->first], points_[last->first + 1]);
      last->reversed = true;
      ++last->count;
      return true;
    }
  }
  Run run;
  run.first = points_.size();
  run.firstRecord = size_;
  run.count = 1;
  run.layer = e.layer;
  run.lines = true;
  run.forward = forward;
  points_.push_back({e.x1, e.y1, e.z1});
  points_.push_back({e.x2, e.y2, e.z2});
  runs_.push_back(run);
  return true;
}

bool EntityStore::push(const CutEntity& entity) {
  if (size_ >= maxRecords_) return false;
  const size_t points = points_.size(), whole = whole_.size(), runs = runs_.size();
  const Run last = runs_.empty() ? Run{} : runs_.back();
  try {
    if (plainLine(entity)) {
      pushLine(entity);
    } else if (!runs_.empty() && !runs_.back().lines) {
      whole_.push_back(entity);
      ++runs_.back().count;
    } else {
      Run run;
      run.first = whole_.size();
      run.firstRecord = size_;
      run.count = 1;
      whole_.push_back(entity);
      runs_.push_back(run);
    }
  } catch (const std::bad_alloc&) {
    // As it was before the record.
    points_.resize(points);
    whole_.resize(whole);
    runs_.resize(runs);
    if (runs > 0) runs_.back() = last;
    return false;
  }
  ++size_;
  return true;
}

size_t EntityStore::runOf(size_t index) const {
  if (holds(lastRun_, index)) return lastRun_;
  if (holds(lastRun_ + 1, index)) return lastRun_ = lastRun_ + 1;
  const auto after = std::upper_bound(runs_.begin(), runs_.end(), index,
                                      [](size_t i, const Run& run) { return i < run.firstRecord; });
  return lastRun_ = static_cast<size_t>(after - runs_.begin()) - 1;
}

void EntityStore::truncate(size_t count) {
  if (count >= size_) return;
  while (!runs_.empty() && runs_.back().firstRecord >= count) runs_.pop_back();
  if (!runs_.empty()) runs_.back().count = count - runs_.back().firstRecord;
  // The points and whole records the remaining runs use, and nothing after them.
  size_t pointsEnd = 0, wholeEnd = 0;
  bool linesSeen = false, wholeSeen = false;
  for (auto run = runs_.rbegin(); run != runs_.rend() && !(linesSeen && wholeSeen); ++run) {
    if (run->lines && !linesSeen) {
      pointsEnd = run->first + run->count + 1;
      linesSeen = true;
    } else if (!run->lines && !wholeSeen) {
      wholeEnd = run->first + run->count;
      wholeSeen = true;
    }
  }
  points_.resize(pointsEnd);
  whole_.resize(wholeEnd);
  size_ = count;
  lastRun_ = 0;
}

std::vector<CutEntity> EntityStore::records() const {
  std::vector<CutEntity> all;
  all.reserve(size_);
  forEach([&all](const CutEntity& e) { all.push_back(e); });
  return all;
}

void EntityStore::assign(const std::vector<CutEntity>& records) {
  clear();
  const size_t bound = maxRecords_;
  maxRecords_ = SIZE_MAX;
  for (const CutEntity& e : records) push(e);
  maxRecords_ = bound;
}

void EntityStore::move(double dx, double dy) {
  // A point shared by two records of a run moves once, to where each record's end would move.
  for (Point& p : points_) {
    p.x += dx;
    p.y += dy;
  }
  for (CutEntity& e : whole_) {
    e.x1 += dx;
    e.y1 += dy;
    if (e.kind == kKindLine) {
      e.x2 += dx;
      e.y2 += dy;
    }
  }
}

void EntityStore::swapRecords(EntityStore& other) {
  std::swap(points_, other.points_);
  std::swap(whole_, other.whole_);
  std::swap(runs_, other.runs_);
  std::swap(size_, other.size_);
  lastRun_ = other.lastRun_ = 0;
}

size_t EntityStore::memoryUse() const {
  return points_.capacity() * sizeof(Point) + whole_.capacity() * sizeof(CutEntity) +
         runs_.capacity() * sizeof(Run);
}

bool appendEntity(EntityStore& store, const CutEntity& entity, const DrawingLayer& layer) {
  // Depths are compared in single precision, as the layer's step is kept.
  const float step = layer.depthStep;
  const bool isArc = entity.kind == kKindArc;
  const float depth = isArc ? static_cast<float>(entity.z1)
                            : static_cast<float>(std::min(entity.z1, entity.z2));
  // One pass per step above the entity's depth, shallowest first, then the entity itself.
  for (int n = 1; depth < -(n * step); ++n) {
    CutEntity shallower = entity;
    const float level = -(n * step);
    if (static_cast<float>(shallower.z1) < level) shallower.z1 = level;
    if (!isArc && static_cast<float>(shallower.z2) < level) shallower.z2 = level;
    if (!store.push(shallower)) return false;
  }
  return store.push(entity);
}

namespace {

CutPoint arcPoint(const CutEntity& e, double angle) {
  return {e.x1 + e.radius * std::cos(angle), e.y1 + e.radius * std::sin(angle), e.z1};
}

}  // namespace

namespace {

// The record's first end (its start as stored) or its second.
CutPoint endOf(const CutEntity& e, bool first) {
  switch (e.kind) {
    case kKindLine:
      return first ? CutPoint{e.x1, e.y1, e.z1} : CutPoint{e.x2, e.y2, e.z2};
    case kKindArc:
      return arcPoint(e, first ? e.startAngle : e.endAngle);
    case kKindPoint:
      return {e.x1, e.y1, e.z1};
    default:
      return {};
  }
}

}  // namespace

CutPoint cutStartPoint(const CutEntity& e) { return endOf(e, e.forward != 0); }

CutPoint cutEndPoint(const CutEntity& e) { return endOf(e, e.forward == 0); }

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

void orderEntitiesQuadratic(EntityStore& store, int priorityIndex, float safeHeight,
                            ConversionStatus& status) {
  orderEntitiesQuadraticFrom(store, priorityIndex, safeHeight, 0, 0, status);
}

void orderEntitiesQuadraticFrom(EntityStore& store, int priorityIndex, float safeHeight,
                                double startX, double startY, ConversionStatus& status) {
  std::vector<CutEntity> records = store.records();
  const size_t n = records.size();
  CutPoint c{startX, startY, safeHeight};
  for (size_t e = 0; e < n; ++e) {
    reportPosition(status, priorityIndex, e, n);
    bool found = false;
    size_t chosen = e;
    int direction = 1;
    double best = 0;
    for (size_t k = e; k < n; ++k) {
      const CutEntity& candidate = records[k];
      if (hasEnds(candidate.kind)) {
        const CutPoint first = cutStartPoint(candidate), second = cutEndPoint(candidate);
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
        const CutPoint p = cutStartPoint(candidate);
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
    const CutPoint end = cutEndPoint(records[e]);
    c.x = end.x;
    c.y = end.y;
  }
  store.assign(records);
}

namespace {

// A static k-d tree over the cut ends of all records. Ends are removed by marking them dead and
// counting the live ends of every subtree down, so exhausted regions are never searched again.
//
// Once built, the tree numbers the records afresh in the order their ends lie in it (`record` of
// an end is then that number; `originalRecord` gives the store's index back). Ends near each
// other in space are near each other in the tree's arrays, and with this numbering so are their
// records' entries in the tables indexed by record (the ordering's positions, the ends of a
// record): a search touches a few neighbouring entries instead of entries scattered over the
// whole table, as the store's own numbering (the file's order) would have them.
class EndTree {
 public:
  struct End {
    double p[3];
    uint32_t record;
    uint8_t which;  // 0: the first end (cut forward), 1: the second end or the point
    // 1 when a cut started here also ends here (a point, or a record stored backward: see
    // orderEntities), 0 when it ends at the record's other end
    uint8_t cutEndsHere;
  };

  explicit EndTree(LargeTable<End> ends) : ends_(std::move(ends)) {
    alive_.assign(ends_.size(), 1);
    nodes_.reserve(nodeCount(ends_.size()));
    if (!ends_.empty()) build(0, static_cast<uint32_t>(ends_.size()), boundsOfAll());
    renumberRecords();
    slotOf_.assign(2 * originalRecord_.size(), UINT32_MAX);
    for (uint32_t i = 0; i < ends_.size(); ++i) slotOf_[2 * ends_[i].record + ends_[i].which] = i;
  }

  // Where the cut that starts at `end` ends: the end itself or its record's other end.
  const End& cutEnd(const End& end) const {
    return end.cutEndsHere ? end : ends_[slotOf_[2 * end.record + (1 - end.which)]];
  }

  // The store's index of the record the tree numbers `record`, and the tree's number of the
  // store's record `original`.
  uint32_t originalRecord(uint32_t record) const { return originalRecord_[record]; }
  uint32_t treeRecord(uint32_t original) const { return treeRecord_[original]; }

  // Removes both ends of a record: each end's count goes down on the way from the root to its
  // leaf (every node splits its ends at their middle, as the build did).
  void removeRecord(uint32_t record) {
    for (int which = 0; which < 2; ++which) {
      const uint32_t slot = slotOf_[2 * record + which];
      if (slot == UINT32_MAX || !alive_[slot]) continue;
      alive_[slot] = 0;
      for (int32_t index = 0;;) {
        Node& node = nodes_[index];
        --node.alive;
        if (node.right < 0) break;
        index = slot < middle(node.begin, node.end) ? index + 1 : node.right;
      }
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
  static constexpr uint32_t kLeafSize = 16;

  // One cache line. Nodes lie in depth-first order: a node's left child follows it, `right` is
  // the index of its right child, -1 in a leaf.
  struct alignas(64) Node {
    double lo[3], hi[3];
    uint32_t begin, end;  // the ends below it, [begin, end)
    int32_t right = -1;
    uint32_t alive;
  };

  static uint32_t middle(uint32_t begin, uint32_t end) { return begin + (end - begin) / 2; }

  // The nodes of the tree over `ends` ends, so that their table is made once at its size: grown
  // by doubling it would be held twice while it moves (for 20 million ends, 8.4 million nodes
  // of 64 bytes). At each depth the subtrees have one of two sizes.
  static size_t nodeCount(size_t ends) {
    if (ends == 0) return 0;
    std::map<size_t, size_t> level{{ends, 1}};
    size_t total = 0;
    while (!level.empty()) {
      std::map<size_t, size_t> below;
      for (const auto& [size, count] : level) {
        total += count;
        if (size > kLeafSize) {
          below[size / 2] += count;
          below[size - size / 2] += count;
        }
      }
      level.swap(below);
    }
    return total;
  }

  // Numbers the records in the order their first end lies in the tree's arrays.
  void renumberRecords() {
    uint32_t most = 0;
    for (const End& end : ends_) most = std::max(most, end.record + 1);
    treeRecord_.assign(most, UINT32_MAX);
    originalRecord_.clear();
    originalRecord_.reserve(most);
    for (End& end : ends_) {
      uint32_t& number = treeRecord_[end.record];
      if (number == UINT32_MAX) {
        number = static_cast<uint32_t>(originalRecord_.size());
        originalRecord_.push_back(end.record);
      }
      end.record = number;
    }
  }

  // A region of space the build splits: the split axis is the one along which it is longest
  // (the ends' own box is only known once the node is built).
  struct Cell {
    double lo[3], hi[3];
  };

  // The box round all ends, the root's cell.
  Cell boundsOfAll() const {
    Cell cell;
    for (int a = 0; a < 3; ++a) {
      cell.lo[a] = std::numeric_limits<double>::infinity();
      cell.hi[a] = -std::numeric_limits<double>::infinity();
    }
    for (const End& end : ends_) {
      for (int a = 0; a < 3; ++a) {
        cell.lo[a] = std::min(cell.lo[a], end.p[a]);
        cell.hi[a] = std::max(cell.hi[a], end.p[a]);
      }
    }
    return cell;
  }

  // Builds the subtree over ends [begin, end) lying in `cell`. A leaf's box is taken from its
  // ends and every other node's from its children's, so each box is exactly the one round the
  // node's ends, and the ends are read once per level only by the partitioning.
  int build(uint32_t begin, uint32_t end, const Cell& cell) {
    const int index = static_cast<int>(nodes_.size());
    nodes_.push_back({});
    Node node;
    node.begin = begin;
    node.end = end;
    node.alive = end - begin;
    if (end - begin <= kLeafSize) {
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
    } else {
      int axis = 0;
      for (int a = 1; a < 3; ++a) {
        if (cell.hi[a] - cell.lo[a] > cell.hi[axis] - cell.lo[axis]) axis = a;
      }
      const uint32_t mid = middle(begin, end);
      std::nth_element(ends_.begin() + begin, ends_.begin() + mid, ends_.begin() + end,
                       [axis](const End& a, const End& b) { return a.p[axis] < b.p[axis]; });
      Cell below = cell, above = cell;
      below.hi[axis] = above.lo[axis] = ends_[mid].p[axis];
      build(begin, mid, below);
      node.right = build(mid, end, above);
      const Node& left = nodes_[index + 1];
      const Node& right = nodes_[node.right];
      for (int a = 0; a < 3; ++a) {
        node.lo[a] = std::min(left.lo[a], right.lo[a]);
        node.hi[a] = std::max(left.hi[a], right.hi[a]);
      }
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
    if (node.right < 0) {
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
    int first = index + 1, second = node.right;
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

  LargeTable<End> ends_;
  LargeTable<uint8_t> alive_;
  LargeTable<uint32_t> slotOf_;
  LargeTable<uint32_t> originalRecord_, treeRecord_;
  LargeTable<Node> nodes_;
  double best_ = 0;
  uint64_t bestKey_ = 0;
  const End* bestEnd_ = nullptr;
};

bool indexable(double v) { return std::isfinite(v) && std::fabs(v) <= 1e150; }

}  // namespace

void orderEntities(EntityStore& store, int priorityIndex, float safeHeight,
                   ConversionStatus& status) {
  orderEntitiesFrom(store, priorityIndex, safeHeight, 0, 0, status);
}

void orderEntitiesFrom(EntityStore& store, int priorityIndex, float safeHeight, double startX,
                       double startY, ConversionStatus& status) {
  const size_t n = store.size();
  if (n < 16 || n >= UINT32_MAX / 2 || !indexable(safeHeight) || !indexable(startX) ||
      !indexable(startY)) {
    orderEntitiesQuadraticFrom(store, priorityIndex, safeHeight, startX, startY, status);
    return;
  }
  LargeTable<EndTree::End> ends;
  ends.reserve(2 * n);
  for (uint32_t r = 0; r < n; ++r) {
    const CutEntity entity = store.at(r);
    if (!hasEnds(entity.kind) && entity.kind != kKindPoint) {
      orderEntitiesQuadraticFrom(store, priorityIndex, safeHeight, startX, startY, status);
      return;
    }
    const CutPoint first = cutStartPoint(entity), second = cutEndPoint(entity);
    for (const CutPoint* p : {&first, &second}) {
      if (!indexable(p->x) || !indexable(p->y) || !indexable(p->z)) {
        // Not-a-number distances make the plain search's choice depend on the order of its
        // comparisons; leave such drawings to it.
        orderEntitiesQuadraticFrom(store, priorityIndex, safeHeight, startX, startY, status);
        return;
      }
    }
    // cutStartPoint and cutEndPoint follow the record's `forward` as the store has it; cutting
    // from either end sets it afresh, so which point the cut ends on depends on it: a record
    // stored forward ends at its other end, one stored backward where the cut starts.
    const uint8_t endsHere = (!hasEnds(entity.kind) || !entity.forward) ? 1 : 0;
    if (hasEnds(entity.kind)) ends.push_back({{first.x, first.y, first.z}, r, 0, endsHere});
    ends.push_back({{second.x, second.y, second.z}, r, 1, endsHere});
  }

  // The tour: for each place, the store's record cut there and its direction.
  LargeTable<uint32_t> order(n);
  LargeTable<uint8_t> forwardAt(n);
  {
    EndTree tree(std::move(ends));
    // Records by the tree's numbers: order[position] = record, position[record] = its place, as
    // the plain search's swaps leave them (the places are the store's, so ties go as they do).
    LargeTable<uint32_t> position(n);
    for (uint32_t i = 0; i < n; ++i) {
      order[i] = tree.treeRecord(i);
      position[i] = tree.originalRecord(i);
    }
    const auto positionOf = [&position](uint32_t record) { return position[record]; };
    // forward[record]: the direction chosen for it.
    LargeTable<uint8_t> forward(n);

    CutPoint c{startX, startY, safeHeight};
    for (size_t e = 0; e < n; ++e) {
      reportPosition(status, priorityIndex, e, n);
      const EndTree::End* nearest = tree.nearest(c, positionOf);
      const uint32_t chosen = nearest->record;
      // A point has only its second end, so it is never cut forward.
      forward[chosen] = nearest->which == 0 ? 1 : 0;
      const EndTree::End& end = tree.cutEnd(*nearest);
      c.x = end.p[0];
      c.y = end.p[1];
      tree.removeRecord(chosen);
      const uint32_t displaced = order[e];
      const uint32_t from = position[chosen];
      order[from] = displaced;
      position[displaced] = from;
      order[e] = chosen;
      position[chosen] = static_cast<uint32_t>(e);
    }
    for (size_t e = 0; e < n; ++e) {
      forwardAt[e] = forward[order[e]];
      order[e] = tree.originalRecord(order[e]);
    }
  }

  // The records in their new order with their directions; runs of the tour that follow a
  // polyline become runs of the new store again.
  EntityStore ordered(store.maxRecords());
  ordered.reserve(n);
  for (size_t e = 0; e < n; ++e) {
    CutEntity record = store.at(order[e]);
    record.forward = forwardAt[e];
    if (!ordered.push(record)) throw std::bad_alloc();
  }
  store.swapRecords(ordered);
}

namespace {

constexpr double kTwoPi = 2 * kPi;

// The counter-clockwise span of an arc record, as the writer cuts it.
double arcSpan(const CutEntity& e) {
  double span = e.endAngle - e.startAngle;
  if (span < 0) span += kTwoPi;
  return span;
}

void addRecord(CutExtents& box, const CutEntity& e) {
  switch (e.kind) {
    case kKindLine:
      box.add(e.x1, e.y1);
      box.add(e.x2, e.y2);
      break;
    case kKindPoint:
      box.add(e.x1, e.y1);
      break;
    case kKindArc: {
      const double span = arcSpan(e);
      box.add(e.x1 + e.radius * std::cos(e.startAngle), e.y1 + e.radius * std::sin(e.startAngle));
      box.add(e.x1 + e.radius * std::cos(e.startAngle + span),
              e.y1 + e.radius * std::sin(e.startAngle + span));
      // The quadrant points the arc passes.
      for (int q = 0; q < 4; ++q) {
        const double angle = q * (kTwoPi / 4);
        double from = std::fmod(angle - e.startAngle, kTwoPi);
        if (from < 0) from += kTwoPi;
        if (from <= span) {
          box.add(e.x1 + e.radius * std::cos(angle), e.y1 + e.radius * std::sin(angle));
        }
      }
      break;
    }
    default:
      break;
  }
}

}  // namespace

CutExtents extentsOf(const EntityStore& store, size_t begin, size_t end) {
  CutExtents box;
  store.forEach(begin, std::min(end, store.size()),
                [&box](const CutEntity& e) { addRecord(box, e); });
  return box;
}

void moveRecords(EntityStore& store, double dx, double dy) { store.move(dx, dy); }

namespace {

double gapXY(const CutPoint& a, const CutPoint& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Runs of records [begin, end) on one layer, each starting where the one before ended.
std::vector<std::pair<size_t, size_t>> shapesOf(const EntityStore& store, double joinTolerance) {
  std::vector<std::pair<size_t, size_t>> shapes;
  const size_t n = store.size();
  if (n == 0) return shapes;
  size_t begin = 0;
  CutEntity before = store.at(0);
  for (size_t i = 1; i <= n; ++i) {
    bool joins = false;
    if (i < n) {
      const CutEntity record = store.at(i);
      joins = record.layer == before.layer && record.kind != kKindPoint &&
              before.kind != kKindPoint &&
              gapXY(cutStartPoint(record), cutEndPoint(before)) <= joinTolerance;
      before = record;
    }
    if (!joins) {
      if (i > begin) shapes.emplace_back(begin, i);
      begin = i;
    }
  }
  return shapes;
}

struct Outline {
  std::vector<std::pair<double, double>> points;
  CutExtents box;
  double area = 0;
};

// The shape's outline as a polygon: line ends and points along arcs.
Outline outlineOf(const EntityStore& store, size_t begin, size_t end) {
  Outline o;
  for (size_t i = begin; i < end; ++i) {
    const CutEntity e = store.at(i);
    if (e.kind == kKindArc) {
      const double span = arcSpan(e);
      for (int k = 0; k < 16; ++k) {
        const double t = e.forward ? e.startAngle + span * k / 16 : e.startAngle + span * (16 - k) / 16;
        o.points.emplace_back(e.x1 + e.radius * std::cos(t), e.y1 + e.radius * std::sin(t));
      }
    } else {
      const CutPoint p = cutStartPoint(e);
      o.points.emplace_back(p.x, p.y);
    }
  }
  for (const auto& [x, y] : o.points) o.box.add(x, y);
  double twice = 0;
  for (size_t i = 0; i < o.points.size(); ++i) {
    const auto& [x0, y0] = o.points[i];
    const auto& [x1, y1] = o.points[(i + 1) % o.points.size()];
    twice += x0 * y1 - x1 * y0;
  }
  o.area = std::fabs(twice) / 2;
  return o;
}

bool inside(const Outline& o, double x, double y) {
  bool in = false;
  const size_t n = o.points.size();
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    const auto& [xi, yi] = o.points[i];
    const auto& [xj, yj] = o.points[j];
    if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
  }
  return in;
}

// A point of the record away from its ends: the middle of a line or of an arc.
std::pair<double, double> middleOf(const CutEntity& e) {
  if (e.kind == kKindArc) {
    const double t = e.startAngle + arcSpan(e) / 2;
    return {e.x1 + e.radius * std::cos(t), e.y1 + e.radius * std::sin(t)};
  }
  if (e.kind == kKindLine) return {(e.x1 + e.x2) / 2, (e.y1 + e.y2) / 2};
  return {e.x1, e.y1};
}

// The closed outlines by the cells of a grid their boxes cover, so that the outlines that may
// hold a shape are found without measuring every one: an outline can only hold a shape whose box
// lies in its own, so it is among those of the cell of the shape box's lower-left corner.
// Outlines that cover many cells are kept aside and tried for every shape. Each cell's outlines
// lie side by side with their boxes and areas, which is all most shapes are measured against.
class ContainerGrid {
 public:
  struct Container {
    double xMin, yMin, xMax, yMax, area;
    size_t shape;
  };

  ContainerGrid(const std::vector<Outline>& outlines, const std::vector<size_t>& closed) {
    for (size_t c : closed) area_.add(outlines[c].box);
    const bool usable = !area_.empty && std::isfinite(area_.xMin) && std::isfinite(area_.xMax) &&
                        std::isfinite(area_.yMin) && std::isfinite(area_.yMax) &&
                        area_.xMax - area_.xMin < 1e150 && area_.yMax - area_.yMin < 1e150;
    if (!usable) {
      for (size_t c : closed) wide_.push_back(containerOf(outlines, c));
      return;
    }
    side_ = std::clamp<size_t>(static_cast<size_t>(std::sqrt(static_cast<double>(closed.size()))),
                               1, 1024);
    // Counted first, then placed: every cell's outlines in one stretch of one array.
    starts_.assign(side_ * side_ + 1, 0);
    forCells(outlines, closed, [this](size_t cell, size_t) { ++starts_[cell + 1]; });
    for (size_t cell = 1; cell < starts_.size(); ++cell) starts_[cell] += starts_[cell - 1];
    entries_.resize(starts_.back());
    std::vector<size_t> filled(starts_.begin(), starts_.end() - 1);
    forCells(outlines, closed, [&](size_t cell, size_t c) {
      entries_[filled[cell]++] = containerOf(outlines, c);
    });
    for (size_t c : closed) {
      if (cellsOf(outlines[c].box) > kMaxCells) wide_.push_back(containerOf(outlines, c));
    }
  }

  // Calls `f` with every outline whose box may hold the point, each once.
  template <typename F>
  void forCandidates(double x, double y, F&& f) const {
    for (const Container& c : wide_) f(c);
    if (starts_.empty() || !(x >= area_.xMin && x <= area_.xMax && y >= area_.yMin &&
                             y <= area_.yMax)) {
      return;
    }
    const size_t cell = row(y) * side_ + column(x);
    for (size_t i = starts_[cell]; i < starts_[cell + 1]; ++i) f(entries_[i]);
  }

 private:
  static constexpr size_t kMaxCells = 64;

  static Container containerOf(const std::vector<Outline>& outlines, size_t c) {
    const Outline& o = outlines[c];
    return {o.box.xMin, o.box.yMin, o.box.xMax, o.box.yMax, o.area, c};
  }
  size_t cellsOf(const CutExtents& b) const {
    return (column(b.xMax) - column(b.xMin) + 1) * (row(b.yMax) - row(b.yMin) + 1);
  }
  // Calls `f(cell, outline)` for every cell of every outline that does not cover too many.
  template <typename F>
  void forCells(const std::vector<Outline>& outlines, const std::vector<size_t>& closed,
                F&& f) const {
    for (size_t c : closed) {
      const CutExtents& b = outlines[c].box;
      if (cellsOf(b) > kMaxCells) continue;
      const size_t x0 = column(b.xMin), x1 = column(b.xMax), y0 = row(b.yMin), y1 = row(b.yMax);
      for (size_t y = y0; y <= y1; ++y) {
        for (size_t x = x0; x <= x1; ++x) f(y * side_ + x, c);
      }
    }
  }
  size_t index(double v, double low, double high) const {
    if (!(high > low)) return 0;
    const double at = (v - low) / (high - low) * static_cast<double>(side_);
    return std::min(side_ - 1, static_cast<size_t>(std::clamp(at, 0.0, static_cast<double>(side_))));
  }
  size_t column(double x) const { return index(x, area_.xMin, area_.xMax); }
  size_t row(double y) const { return index(y, area_.yMin, area_.yMax); }

  CutExtents area_;
  size_t side_ = 0;
  std::vector<size_t> starts_;  // cell k's outlines: entries_[starts_[k]] to entries_[starts_[k + 1]]
  std::vector<Container> entries_;
  std::vector<Container> wide_;
};

}  // namespace

void orderInnerFirst(EntityStore& store, int priorityIndex, float safeHeight, double joinTolerance,
                     ConversionStatus& status) {
  const std::vector<std::pair<size_t, size_t>> shapes = shapesOf(store, joinTolerance);
  std::vector<Outline> outlines(shapes.size());
  std::vector<size_t> closed;  // shapes that can hold others, largest first
  for (size_t s = 0; s < shapes.size(); ++s) {
    const auto [begin, end] = shapes[s];
    const bool isClosed =
        gapXY(cutStartPoint(store.at(begin)), cutEndPoint(store.at(end - 1))) <= joinTolerance;
    if (!isClosed) continue;
    outlines[s] = outlineOf(store, begin, end);
    if (outlines[s].area > 0) closed.push_back(s);
  }
  std::sort(closed.begin(), closed.end(),
            [&outlines](size_t a, size_t b) { return outlines[a].area > outlines[b].area; });
  std::vector<int> depth(shapes.size(), 0);
  int deepest = 0;
  const ContainerGrid grid(outlines, closed);
  for (size_t s = 0; s < shapes.size(); ++s) {
    const auto [begin, end] = shapes[s];
    CutExtents box = outlines[s].box;
    if (box.empty) box = extentsOf(store, begin, end);
    const auto [mx, my] = middleOf(store.at(begin));
    // Only a larger closed shape holds a closed one.
    const bool closedShape = !outlines[s].points.empty();
    const double area = outlines[s].area;
    grid.forCandidates(box.xMin, box.yMin, [&](const ContainerGrid::Container& o) {
      if (o.shape == s) return;
      if (closedShape && o.area <= area) return;
      if (box.xMin < o.xMin || box.xMax > o.xMax || box.yMin < o.yMin || box.yMax > o.yMax) {
        return;
      }
      if (inside(outlines[o.shape], mx, my)) ++depth[s];
    });
    deepest = std::max(deepest, depth[s]);
  }
  if (deepest == 0) {
    orderEntities(store, priorityIndex, safeHeight, status);
    return;
  }
  outlines.clear();
  outlines.shrink_to_fit();
  EntityStore ordered(SIZE_MAX);
  double x = 0, y = 0;
  for (int d = deepest; d >= 0; --d) {
    EntityStore level(store.maxRecords());
    for (size_t s = 0; s < shapes.size(); ++s) {
      if (depth[s] != d) continue;
      store.forEach(shapes[s].first, shapes[s].second,
                    [&level](const CutEntity& e) { level.push(e); });
    }
    if (level.empty()) continue;
    orderEntitiesFrom(level, priorityIndex, safeHeight, x, y, status);
    const CutPoint end = cutEndPoint(level.back());
    x = end.x;
    y = end.y;
    level.forEach([&ordered](const CutEntity& e) {
      if (!ordered.push(e)) throw std::bad_alloc();
    });
  }
  store.swapRecords(ordered);
}

void repeatShapes(EntityStore& store, const std::function<int(int layer)>& passes,
                  double joinTolerance) {
  bool any = false;
  store.forEach([&](const CutEntity& e) { any = any || passes(e.layer) > 1; });
  if (!any) return;
  EntityStore repeated(SIZE_MAX);
  for (const auto& [begin, end] : shapesOf(store, joinTolerance)) {
    const int times = std::max(1, passes(store.at(begin).layer));
    for (int t = 0; t < times; ++t) {
      store.forEach(begin, end, [&repeated](const CutEntity& e) {
        if (!repeated.push(e)) throw std::bad_alloc();
      });
    }
  }
  store.swapRecords(repeated);
}

}  // namespace vorn
