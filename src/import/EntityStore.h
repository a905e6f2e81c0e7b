// EntityStore - the cut entities of one priority pass, expanded into depth passes on the way in,
// and the cut ordering: a greedy nearest-neighbour tour that also picks the end at which each
// line and arc starts. CutStartPoint/CutEndPoint say where cutting an entity starts and ends.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "core/PlaneBox.h"
#include "import/ImportTypes.h"

namespace vorn {

struct CutPoint {
  double x = 0, y = 0, z = 0;
};

class EntityStore {
 public:
  explicit EntityStore(size_t maxRecords = size_t{1} << 24) : maxRecords_(maxRecords) {}

  std::vector<CutEntity>& records() { return records_; }
  const std::vector<CutEntity>& records() const { return records_; }
  size_t size() const { return records_.size(); }
  void clear() { records_.clear(); }
  size_t maxRecords() const { return maxRecords_; }
  // Appends one record; false when the store may not or cannot grow.
  bool push(const CutEntity& entity);
  // Makes room for about `count` records at once (never beyond the bound), so that a large
  // drawing does not hold its records twice while the store grows. Room not filled costs address
  // space only. Without that much address space the store grows as it goes.
  void reserve(size_t count);

 private:
  std::vector<CutEntity> records_;
  size_t maxRecords_;
};

// Appends the entity and, when it reaches deeper than one depth step of its layer, one more
// record per step, shallowest first. False when the store cannot grow (the conversion then ends
// with kTextOutOfMemory).
bool AppendEntity(EntityStore& store, const CutEntity& entity, const DrawingLayer& layer);

// Where cutting the entity starts and ends, following its `forward` flag. Records of an unknown
// kind have no points; they give the origin.
CutPoint CutStartPoint(const CutEntity& entity);
CutPoint CutEndPoint(const CutEntity& entity);

// Orders the store into a greedy nearest-neighbour tour starting at (0, 0, safeHeight), setting
// `forward` on every line and arc and 0 on every point. Ties go to the record stored later and,
// within one record, to its second end. Uses a k-d tree; gives exactly the order and directions of
// OrderEntitiesQuadratic, to which it falls back for coordinates it cannot index (not finite or
// beyond 1e150). `priorityIndex` counts from 0; the status text is updated and published as the
// ordering goes.
void OrderEntities(EntityStore& store, int priorityIndex, float safeHeight,
                   ConversionStatus& status);
// The same tour from (startX, startY, safeHeight).
void OrderEntitiesFrom(EntityStore& store, int priorityIndex, float safeHeight, double startX,
                       double startY, ConversionStatus& status);

// The same ordering by measuring every remaining record for every position.
void OrderEntitiesQuadratic(EntityStore& store, int priorityIndex, float safeHeight,
                            ConversionStatus& status);
void OrderEntitiesQuadraticFrom(EntityStore& store, int priorityIndex, float safeHeight,
                                double startX, double startY, ConversionStatus& status);

// Orders so that every shape lying inside a closed shape is cut before it: the records are
// taken as shapes (runs of records, in store order, each starting where the one before ended,
// within `joinTolerance`), each shape's depth is the number of closed shapes around it, and the
// deepest shapes are toured first, each depth by OrderEntities from where the one before ended.
// A drawing without shapes inside others is ordered exactly as OrderEntities orders it.
void OrderInnerFirst(EntityStore& store, int priorityIndex, float safeHeight, double joinTolerance,
                     ConversionStatus& status);

// The box round the records' true geometry (whole arcs, not only their ends), in X and Y.
using CutExtents = PlaneBox;
CutExtents ExtentsOf(const std::vector<CutEntity>& records);

// Moves every record by (dx, dy).
void MoveRecords(std::vector<CutEntity>& records, double dx, double dy);

// Cuts each shape (a run of records on one layer, each starting where the one before ended,
// within `joinTolerance`) `passes(layer)` times in a row, where it stands.
void RepeatShapes(EntityStore& store, const std::function<int(int layer)>& passes,
                  double joinTolerance);

}  // namespace vorn
