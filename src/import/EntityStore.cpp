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

void EntityStore::reserveWorstCase(size_t count) {
  try {
    points_.reserve(2 * count);
    runs_.reserve(count);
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
  return points_.size() * sizeof(Point) + whole_.size() * sizeof(CutEntity) +
         runs_.size() * sizeof(Run);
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

bool indexable(double v) { return std::isfinite(v) && std::fabs(v) <= 1e150; }

}  // namespace

// The ends of every record of a store in a static k-d tree, for the ordering's search. The ends
// are the store's own points, where a point two records of a run meet at is one entry, an end of
// each, followed by the two ends of each whole record (a point record has only its second). The
// store lends its points for as long as this lives: they are laid out in the tree's order
// meanwhile (so that the search reads each leaf's ends one after the other, and the ends of a
// polyline are not held twice) and put back in theirs when it goes. Ends are removed by marking
// them dead and counting the live entries of every subtree down, so exhausted regions are never
// searched again.
class StoreEnds {
 public:
  using Point = EntityStore::Point;

  // One end of one record: cutting the record from it cuts it forward when `which` is 0.
  struct Hit {
    uint32_t slot = UINT32_MAX;
    uint32_t record = 0;
    uint8_t which = 0;
    // A cut started here also ends here (a point, or a record stored backward: see
    // orderEntitiesFrom); otherwise it ends at the record's other end.
    bool endsHere = false;
  };

  explicit StoreEnds(EntityStore& store) : store_(store), storePoints_(store.points_.size()) {
    const size_t vertices = storePoints_ + 2 * store.whole_.size();
    record_.resize(vertices);
    flags_.resize(vertices);
    slotOf_.resize(vertices);
    vertexAt_.resize(vertices);
    nodes_.reserve(nodeCount(vertices));

    // The last allocation: nothing after it throws, so the points always go back.
    store.points_.resize(vertices);
    points_ = std::move(store.points_);
    store.points_.clear();
    for (const EntityStore::Run& run : store.runs_) {
      if (run.lines) {
        // Record k of the run goes from its point k to k + 1 (the other way when reversed); the
        // end it is cut forward from is its start as stored.
        const bool lowFirst = run.forward != run.reversed;
        const uint8_t endsHere = run.forward ? 0 : kEndsHereA | kEndsHereB;
        for (size_t j = 0; j <= run.count; ++j) {
          const size_t v = run.first + j;
          uint8_t f = endsHere;
          if (j < run.count) f |= kAliveA | (lowFirst ? 0 : kWhichA);
          if (j > 0) f |= kAliveB | (lowFirst ? kWhichB : 0);
          record_[v] = static_cast<uint32_t>(run.firstRecord + j);
          flags_[v] = f;
        }
        continue;
      }
      for (size_t k = 0; k < run.count; ++k) {
        const CutEntity& e = store.whole_[run.first + k];
        const size_t v = storePoints_ + 2 * (run.first + k);
        const CutPoint first = cutStartPoint(e), second = cutEndPoint(e);
        const uint8_t endsHere = (!hasEnds(e.kind) || !e.forward) ? kEndsHereA : 0;
        points_[v] = {first.x, first.y, first.z};
        points_[v + 1] = {second.x, second.y, second.z};
        record_[v] = record_[v + 1] = static_cast<uint32_t>(run.firstRecord + k);
        flags_[v] = hasEnds(e.kind) ? kAliveA | endsHere : 0;
        flags_[v + 1] = kAliveA | kWhichA | endsHere;
      }
    }
    for (size_t v = 0; v < vertices; ++v) vertexAt_[v] = static_cast<uint32_t>(v);
    if (vertices > 0) build(0, static_cast<uint32_t>(vertices), boundsOfAll());
    for (uint32_t s = 0; s < vertices; ++s) slotOf_[vertexAt_[s]] = s;
  }

  // Puts the points back in the store's order.
  ~StoreEnds() {
    for (uint32_t v = 0; v < slotOf_.size(); ++v) {
      if (slotOf_[v] == v) continue;
      const Point first = points_[v];
      for (uint32_t at = v;;) {
        const uint32_t from = slotOf_[at];
        slotOf_[at] = at;
        if (from == v) {
          points_[at] = first;
          break;
        }
        points_[at] = points_[from];
        at = from;
      }
    }
    points_.resize(storePoints_);
    store_.points_ = std::move(points_);
  }

  StoreEnds(const StoreEnds&) = delete;
  StoreEnds& operator=(const StoreEnds&) = delete;

  // The nearest live end; among equally near ends the one with the greatest (position, which).
  template <class PositionOf>
  Hit nearest(const CutPoint& c, const PositionOf& positionOf) {
    best_ = std::numeric_limits<double>::infinity();
    bestKey_ = 0;
    bestKeyKnown_ = false;
    bestHit_ = Hit{};
    if (!nodes_.empty()) search(0, c, positionOf);
    return bestHit_;
  }

  // Removes the record of `hit` and gives the point where the cut started there ends.
  Point take(const Hit& hit) {
    // The record's other end: the next or the last point of its run, or a whole record's other.
    const uint32_t vertex = vertexAt_[hit.slot];
    uint32_t other;
    if (vertex >= storePoints_) {
      other = static_cast<uint32_t>(storePoints_ + ((vertex - storePoints_) ^ 1));
    } else {
      other = record_[hit.slot] == hit.record ? vertex + 1 : vertex - 1;
    }
    const Point end = hit.endsHere ? points_[hit.slot] : points_[slotOf_[other]];
    for (const uint32_t slot : {hit.slot, slotOf_[other]}) {
      const uint8_t before = flags_[slot] & kAlive;
      flags_[slot] &= static_cast<uint8_t>(~(record_[slot] == hit.record ? kAliveA : kAliveB));
      if (before == 0 || (flags_[slot] & kAlive) != 0) continue;
      // The entry's last live end: its count goes down on the way from the root to its leaf
      // (every node splits its entries at their middle, as the build did).
      for (int32_t index = 0;;) {
        Node& node = nodes_[index];
        --node.alive;
        if (node.right < 0) break;
        index = slot < middle(node.begin, node.end) ? index + 1 : node.right;
      }
    }
    return end;
  }

 private:
  static constexpr uint32_t kLeafSize = 16;

  // An entry is the end of record r (A) and, for a point inside a run, of record r - 1 (B).
  static constexpr uint8_t kAliveA = 1, kAliveB = 2, kAlive = kAliveA | kAliveB;
  static constexpr uint8_t kWhichA = 4, kWhichB = 8;  // the end is the record's second
  static constexpr uint8_t kEndsHereA = 16, kEndsHereB = 32;

  // One cache line. Nodes lie in depth-first order: a node's left child follows it, `right` is
  // the index of its right child, -1 in a leaf.
  struct alignas(64) Node {
    double lo[3], hi[3];
    uint32_t begin, end;  // the entries below it, [begin, end)
    int32_t right = -1;
    uint32_t alive;  // entries with a live end
  };

  static double coordinate(const Point& p, int axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; }

  static uint32_t middle(uint32_t begin, uint32_t end) { return begin + (end - begin) / 2; }

  // The nodes of the tree over `entries` entries, so that their table is made once at its size:
  // grown by doubling it would be held twice while it moves. At each depth the subtrees have one
  // of two sizes.
  static size_t nodeCount(size_t entries) {
    if (entries == 0) return 0;
    std::map<size_t, size_t> level{{entries, 1}};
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

  void swapEntries(uint32_t a, uint32_t b) {
    std::swap(points_[a], points_[b]);
    std::swap(record_[a], record_[b]);
    std::swap(flags_[a], flags_[b]);
    std::swap(vertexAt_[a], vertexAt_[b]);
  }

  // Puts the entry that belongs at `nth` by its coordinate on `axis` there, with none greater
  // before it and none smaller after it (a quickselect over the entry's tables at once).
  void select(uint32_t begin, uint32_t end, uint32_t nth, int axis) {
    if (axis == 0) {
      selectOn<0>(begin, end, nth);
    } else if (axis == 1) {
      selectOn<1>(begin, end, nth);
    } else {
      selectOn<2>(begin, end, nth);
    }
  }

  template <int Axis>
  void selectOn(uint32_t begin, uint32_t end, uint32_t nth) {
    const auto key = [this](int64_t i) {
      const Point& p = points_[static_cast<size_t>(i)];
      if constexpr (Axis == 0) return p.x;
      if constexpr (Axis == 1) return p.y;
      if constexpr (Axis == 2) return p.z;
    };
    int64_t lo = begin, hi = static_cast<int64_t>(end) - 1;
    while (lo < hi) {
      const double a = key(lo), b = key(lo + (hi - lo) / 2), c = key(hi);
      const double pivot = std::max(std::min(a, b), std::min(std::max(a, b), c));
      int64_t i = lo, j = hi;
      while (i <= j) {
        while (key(i) < pivot) ++i;
        while (key(j) > pivot) --j;
        if (i <= j) {
          swapEntries(static_cast<uint32_t>(i), static_cast<uint32_t>(j));
          ++i;
          --j;
        }
      }
      if (nth <= j) {
        hi = j;
      } else if (nth >= i) {
        lo = i;
      } else {
        return;
      }
    }
  }

  // A region of space the build splits: the split axis is the one along which it is longest
  // (the entries' own box is only known once the node is built).
  struct Cell {
    double lo[3], hi[3];
  };

  // The box round all entries, the root's cell.
  Cell boundsOfAll() const {
    Cell cell;
    for (int a = 0; a < 3; ++a) {
      cell.lo[a] = std::numeric_limits<double>::infinity();
      cell.hi[a] = -std::numeric_limits<double>::infinity();
    }
    for (const Point& p : points_) {
      for (int a = 0; a < 3; ++a) {
        cell.lo[a] = std::min(cell.lo[a], coordinate(p, a));
        cell.hi[a] = std::max(cell.hi[a], coordinate(p, a));
      }
    }
    return cell;
  }

  // Builds the subtree over entries [begin, end) lying in `cell`. A leaf's box is taken from its
  // entries and every other node's from its children's, so each box is exactly the one round the
  // node's entries, and the entries are read once per level only by the partitioning.
  int build(uint32_t begin, uint32_t end, const Cell& cell) {
    const int index = static_cast<int>(nodes_.size());
    nodes_.push_back({});
    Node node;
    node.begin = begin;
    node.end = end;
    if (end - begin <= kLeafSize) {
      node.alive = 0;
      for (int a = 0; a < 3; ++a) {
        node.lo[a] = std::numeric_limits<double>::infinity();
        node.hi[a] = -std::numeric_limits<double>::infinity();
      }
      for (uint32_t i = begin; i < end; ++i) {
        if (flags_[i] & kAlive) ++node.alive;
        for (int a = 0; a < 3; ++a) {
          node.lo[a] = std::min(node.lo[a], coordinate(points_[i], a));
          node.hi[a] = std::max(node.hi[a], coordinate(points_[i], a));
        }
      }
    } else {
      int axis = 0;
      for (int a = 1; a < 3; ++a) {
        if (cell.hi[a] - cell.lo[a] > cell.hi[axis] - cell.lo[axis]) axis = a;
      }
      const uint32_t mid = middle(begin, end);
      select(begin, end, mid, axis);
      Cell below = cell, above = cell;
      below.hi[axis] = above.lo[axis] = coordinate(points_[mid], axis);
      build(begin, mid, below);
      node.right = build(mid, end, above);
      const Node& left = nodes_[index + 1];
      const Node& right = nodes_[node.right];
      node.alive = left.alive + right.alive;
      for (int a = 0; a < 3; ++a) {
        node.lo[a] = std::min(left.lo[a], right.lo[a]);
        node.hi[a] = std::max(left.hi[a], right.hi[a]);
      }
    }
    nodes_[index] = node;
    return index;
  }

  // Never more than the distance() of any entry inside the box: the gaps are no larger than the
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

  // A tie needs the places of the records (the plain search's order of them), which lie all
  // over their table: they are looked up only when two ends are equally near.
  template <class PositionOf>
  void consider(double d, const Hit& hit, const PositionOf& positionOf) {
    const auto keyOf = [&positionOf](const Hit& h) {
      return (static_cast<uint64_t>(positionOf(h.record)) << 1) | h.which;
    };
    if (d < best_ || bestHit_.slot == UINT32_MAX) {
      best_ = d;
      bestHit_ = hit;
      bestKeyKnown_ = false;
      return;
    }
    if (!bestKeyKnown_) {
      bestKey_ = keyOf(bestHit_);
      bestKeyKnown_ = true;
    }
    if (const uint64_t key = keyOf(hit); key > bestKey_) {
      bestKey_ = key;
      bestHit_ = hit;
    }
  }

  template <class PositionOf>
  void search(int index, const CutPoint& c, const PositionOf& positionOf) {
    const Node& node = nodes_[index];
    if (node.right < 0) {
      for (uint32_t i = node.begin; i < node.end; ++i) {
        const uint8_t f = flags_[i];
        if (!(f & kAlive)) continue;
        const Point& p = points_[i];
        const double d = distance(c, p.x, p.y, p.z);
        if (d > best_) continue;
        const uint32_t record = record_[i];
        if (f & kAliveA) {
          consider(d, {i, record, static_cast<uint8_t>((f & kWhichA) ? 1 : 0), (f & kEndsHereA) != 0},
                   positionOf);
        }
        if (f & kAliveB) {
          consider(d,
                   {i, record - 1, static_cast<uint8_t>((f & kWhichB) ? 1 : 0),
                    (f & kEndsHereB) != 0},
                   positionOf);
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

  EntityStore& store_;
  size_t storePoints_;
  std::vector<Point> points_;  // the store's points, then the whole records' ends; by slot
  LargeTable<uint32_t> record_;  // by slot: the record of end A
  LargeTable<uint8_t> flags_;    // by slot
  LargeTable<uint32_t> slotOf_;  // by vertex
  LargeTable<uint32_t> vertexAt_;  // by slot
  LargeTable<Node> nodes_;
  double best_ = 0;
  uint64_t bestKey_ = 0;  // when known
  bool bestKeyKnown_ = false;
  Hit bestHit_;
};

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
  bool treeable = true;
  store.forEach([&treeable](const CutEntity& entity) {
    if (!treeable) return;
    if (!hasEnds(entity.kind) && entity.kind != kKindPoint) {
      treeable = false;
      return;
    }
    const CutPoint first = cutStartPoint(entity), second = cutEndPoint(entity);
    for (const CutPoint* p : {&first, &second}) {
      // Not-a-number distances make the plain search's choice depend on the order of its
      // comparisons; leave such drawings to it.
      if (!indexable(p->x) || !indexable(p->y) || !indexable(p->z)) treeable = false;
    }
  });
  if (!treeable) {
    orderEntitiesQuadraticFrom(store, priorityIndex, safeHeight, startX, startY, status);
    return;
  }

  // The tour: for each place, the store's record cut there, its direction in the top bit.
  constexpr uint32_t kForward = uint32_t{1} << 31;
  LargeTable<uint32_t> order;
  {
    StoreEnds ends(store);
    // order[place] = record, position[record] = its place, as the plain search's swaps leave
    // them (ties go to the greater place).
    order.resize(n);
    LargeTable<uint32_t> position(n);
    for (uint32_t i = 0; i < n; ++i) order[i] = position[i] = i;
    const auto positionOf = [&position](uint32_t record) { return position[record]; };

    CutPoint c{startX, startY, safeHeight};
    for (size_t e = 0; e < n; ++e) {
      reportPosition(status, priorityIndex, e, n);
      const StoreEnds::Hit hit = ends.nearest(c, positionOf);
      const uint32_t chosen = hit.record;
      const StoreEnds::Point end = ends.take(hit);
      c.x = end.x;
      c.y = end.y;
      const uint32_t displaced = order[e];
      const uint32_t from = position[chosen];
      order[from] = displaced;
      position[displaced] = from;
      // A point has only its second end, so it is never cut forward.
      order[e] = chosen | (hit.which == 0 ? kForward : 0);
      position[chosen] = static_cast<uint32_t>(e);
    }
  }

  // The records in their new order with their directions; runs of the tour that follow a
  // polyline become runs of the new store again.
  EntityStore ordered(store.maxRecords());
  // A tour that turns where runs meet breaks them up: room for that at once, not grown by
  // doubling while the store it is made from is held as well.
  ordered.reserveWorstCase(n);
  for (size_t e = 0; e < n; ++e) {
    CutEntity record = store.at(order[e] & ~kForward);
    record.forward = (order[e] & kForward) ? 1 : 0;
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
