// DxfReader - the built-in DXF reader: turns an ASCII DXF drawing into cut entities (lines and
// arcs), each tagged with its layer, as CAD programs show the drawing's model space: block
// references with their transforms, entities in their own coordinate systems, ellipses, splines,
// hatch boundaries and solids become lines and arcs; what cannot be cut (text, points, faces,
// meshes) is counted by kind. It reads the layer table once per conversion and then scans the
// whole drawing once per cut priority, handing every accepted entity to the entity store. It
// orders nothing and writes no G-code.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "import/DxfTokenizer.h"
#include "import/EntityStore.h"
#include "import/ImportTypes.h"

namespace vorn {

// What the layer reading found beyond the layers themselves.
struct LayerTableInfo {
  bool opened = true;     // false: the file could not be read (one layer "0" is given)
  size_t namesCut = 0;    // layer names longer than DrawingLayer::kNameMax, cut
};

// The drawing's layers in table order, then the layers that entities name but the table lacks
// (in the order they first appear; names compared as CAD compares them, ignoring case), at least
// one (a layer "0" when there is none or the file cannot be read), each with the reader's
// default values and the table's frozen and off states.
std::vector<DrawingLayer> readLayerTable(const std::string& path, LayerTableInfo* info = nullptr);
std::vector<DrawingLayer> readLayerTable(DxfTokenizer& in, LayerTableInfo* info = nullptr);

// The drawing's $INSUNITS (0 when it has none): 1 inches, 4 millimetres, and so on.
int readDrawingUnits(DxfTokenizer& in);

// Where a layer name leads: the first layer of the list with that name, else the first whose name
// differs only in case; -1 when none.
class LayerLookup {
 public:
  explicit LayerLookup(const std::vector<DrawingLayer>& layers);
  int find(std::string_view name) const;

 private:
  std::map<std::string, int, std::less<>> exact_, folded_;
};

// Turns a straight segment whose `radius` holds a non-zero bulge into the arc it stands for.
void bulgeToArc(CutEntity& entity);

enum class ScanOutcome { Completed, InvalidFormat, OutOfMemory };

struct ScanCounters {
  size_t namesCut = 0;  // entity layer names longer than DrawingLayer::kNameMax
  // What was found in model space and not cut, by kind ("TEXT", "POINT", "polyface mesh", ...),
  // with how many of each.
  std::map<std::string, size_t> skipped;
  // Entities that gave cuts, by layer index (an entity inside a block reference counts on the
  // layer it is cut on).
  std::vector<size_t> objects;
};

// How the scan places and flattens what it reads.
struct ScanGeometry {
  double scale = 1;           // drawing units to the program's units
  double tolerance = 0.001;   // largest gap between a curve and its cuts, in the program's units
};

// One pass over the whole drawing for cut priority `priority` (from 1): every accepted entity is
// appended to the store. `rowEnabled` holds the import page's row indicators, one per layer (a
// layer without one is not cut). On a failure the status text holds kTextInvalidDxf or
// kTextOutOfMemory.
ScanOutcome scanPriorityEntities(DxfTokenizer& in, unsigned priority,
                                 const std::vector<DrawingLayer>& layers,
                                 const std::vector<bool>& rowEnabled, EntityStore& store,
                                 ConversionStatus& status, ScanCounters* counters = nullptr,
                                 const ScanGeometry& geometry = {});

// The words a conversion says about what it skipped: "3 TEXT, 1 POINT".
std::string skippedKinds(const std::map<std::string, size_t>& skipped);

}  // namespace vorn
