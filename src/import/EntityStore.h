// EntityStore - the cut entities of one priority pass, expanded into depth passes on the way in,
// and the cut ordering: a greedy nearest-neighbour tour that also picks the end at which each
// line and arc starts. cutStartPoint/cutEndPoint say where cutting an entity starts and ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/PlaneBox.h"
#include "import/ImportTypes.h"

namespace vorn {

struct CutPoint {
  double x = 0, y = 0, z = 0;
};

class StoreEnds;

// The store keeps its records in runs: a run of lines, each starting exactly where the one
// before ended (a polyline, a flattened curve), holds its points once, one per vertex, instead of
// a whole record per side; other records (arcs, points, lines with nothing before them to join)
// are kept whole. Records are read back as whole CutEntity values, so the runs are the store's
// own business: a drawing of millions of vertices takes a few bytes more than its points.
class EntityStore {
 public:
  explicit EntityStore(size_t maxRecords = size_t{1} << 24) : maxRecords_(maxRecords) {}

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear();
  size_t maxRecords() const { return maxRecords_; }
  // Appends one record; false when the store may not or cannot grow.
  bool push(const CutEntity& entity);
  // Makes room for about `count` records at once (never beyond the bound), so that a large
  // drawing does not hold its records twice while the store grows. Room not filled costs address
  // space only. Without that much address space the store grows as it goes.
  void reserve(size_t count);
  // Makes room for `count` records however they join (two points and a run each at the most),
  // so that filling the store never moves what it holds: for a store built beside another.
  void reserveWorstCase(size_t count);

  // Record `index`. Reading in order costs a few instructions a record; reading anywhere else
  // looks its run up.
  CutEntity at(size_t index) const {
    const Run& run = runs_[holds(lastRun_, index) ? lastRun_ : runOf(index)];
    const size_t k = index - run.firstRecord;
    if (!run.lines) return whole_[run.first + k];
    CutEntity e;
    e.kind = kKindLine;
    e.layer = run.layer;
    e.forward = run.forward ? 1 : 0;
    const Point& p = points_[run.first + k];
    const Point& q = points_[run.first + k + 1];
    const Point& from = run.reversed ? q : p;
    const Point& to = run.reversed ? p : q;
    e.x1 = from.x;
    e.y1 = from.y;
    e.z1 = from.z;
    e.x2 = to.x;
    e.y2 = to.y;
    e.z2 = to.z;
    return e;
  }
  CutEntity back() const { return at(size_ - 1); }
  // Calls `f` with every record from `begin` to `end`, in order.
  template <typename F>
  void forEach(size_t begin, size_t end, F&& f) const {
    for (size_t i = begin; i < end; ++i) f(at(i));
  }
  template <typename F>
  void forEach(F&& f) const {
    forEach(0, size_, f);
  }
  // Keeps the first `count` records.
  void truncate(size_t count);
  // Every record, in order (for small stores and tests).
  std::vector<CutEntity> records() const;
  // Replaces the records (beyond the bound as well).
  void assign(const std::vector<CutEntity>& records);
  // Moves every record by (dx, dy).
  void move(double dx, double dy);
  // Exchanges the records with `other`'s; each keeps its bound.
  void swapRecords(EntityStore& other);
  // Bytes the records take (room made for more is address space until it is filled).
  size_t memoryUse() const;

 private:
  // The ordering's search tree borrows the points while it tours the store.
  friend class StoreEnds;

  struct Point {
    double x, y, z;
  };
  struct Run {
    size_t first = 0;  // lines: the pool index of its first point; else: its first whole record
    size_t firstRecord = 0;  // the store's index of its first record
    size_t count = 0;
    int layer = 0;  // lines
    bool lines = false;
    bool forward = true;    // lines
    bool reversed = false;  // lines: record k runs from point k + 1 to point k
  };

  bool pushLine(const CutEntity& entity);
  bool holds(size_t run, size_t index) const {
    return run < runs_.size() && runs_[run].firstRecord <= index &&
           index - runs_[run].firstRecord < runs_[run].count;
  }
  // The run of record `index`, found from the last one read or looked up.
  size_t runOf(size_t index) const;

  std::vector<Point> points_;
  std::vector<CutEntity> whole_;
  std::vector<Run> runs_;
  size_t size_ = 0;
  size_t maxRecords_;
  mutable size_t lastRun_ = 0;  // the run of the last record read
};

// Appends the entity and, when it reaches deeper than one depth step of its layer, one more
// record per step, shallowest first. False when the store cannot grow (the conversion then ends
// with kTextOutOfMemory).
bool appendEntity(EntityStore& store, const CutEntity& entity, const DrawingLayer& layer);

// Where cutting the entity starts and ends, following its `forward` flag. Records of an unknown
// kind have no points; they give the origin.
CutPoint cutStartPoint(const CutEntity& entity);
CutPoint cutEndPoint(const CutEntity& entity);

// Orders the store into a greedy nearest-neighbour tour starting at (0, 0, safeHeight), setting
// `forward` on every line and arc and 0 on every point. Ties go to the record stored later and,
// within one record, to its second end. Uses a k-d tree; gives exactly the order and directions of
// orderEntitiesQuadratic, to which it falls back for coordinates it cannot index (not finite or
// beyond 1e150). `priorityIndex` counts from 0; the status text is updated and published as the
// ordering goes.
void orderEntities(EntityStore& store, int priorityIndex, float safeHeight,
                   ConversionStatus& status);
// The same tour from (startX, startY, safeHeight).
void orderEntitiesFrom(EntityStore& store, int priorityIndex, float safeHeight, double startX,
                       double startY, ConversionStatus& status);

// The same ordering by measuring every remaining record for every position.
void orderEntitiesQuadratic(EntityStore& store, int priorityIndex, float safeHeight,
                            ConversionStatus& status);
void orderEntitiesQuadraticFrom(EntityStore& store, int priorityIndex, float safeHeight,
                                double startX, double startY, ConversionStatus& status);

// Orders so that every shape lying inside a closed shape is cut before it: the records are
// taken as shapes (runs of records, in store order, each starting where the one before ended,
// within `joinTolerance`), each shape's depth is the number of closed shapes around it, and the
// deepest shapes are toured first, each depth by orderEntities from where the one before ended.
// A drawing without shapes inside others is ordered exactly as orderEntities orders it.
void orderInnerFirst(EntityStore& store, int priorityIndex, float safeHeight, double joinTolerance,
                     ConversionStatus& status);

// The box round the true geometry (whole arcs, not only their ends) of the records from `begin`
// to `end`, in X and Y.
using CutExtents = PlaneBox;
CutExtents extentsOf(const EntityStore& store, size_t begin = 0, size_t end = SIZE_MAX);

// Moves every record by (dx, dy).
void moveRecords(EntityStore& store, double dx, double dy);

// Cuts each shape (a run of records on one layer, each starting where the one before ended,
// within `joinTolerance`) `passes(layer)` times in a row, where it stands.
void repeatShapes(EntityStore& store, const std::function<int(int layer)>& passes,
                  double joinTolerance);

}  // namespace vorn
