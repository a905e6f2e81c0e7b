// DxfReader - the built-in DXF reader: turns an ASCII DXF drawing into cut entities (lines, arcs,
// points), each tagged with its layer. It reads the layer table once per conversion and then scans
// the whole drawing once per cut priority, handing every accepted entity to the entity store.
// It orders nothing and writes no G-code, and it converts no units.
#pragma once

#include <array>
#include <cstddef>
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

// The drawing's layers in table order, at least one (a layer "0" when the drawing has no table
// or cannot be read), each with the reader's default values.
std::vector<DrawingLayer> ReadLayerTable(const std::string& path, LayerTableInfo* info = nullptr);
std::vector<DrawingLayer> ReadLayerTable(DxfTokenizer& in, LayerTableInfo* info = nullptr);

// Reads code/value pairs up to the entity's layer group (8) and reads the layer name into
// `name`; at a group 0 steps back to it and leaves `name` alone. 0 at the end of the data,
// else 1.
int FindEntityLayer(DxfTokenizer& in, std::string& name);

// Clears the entity's geometry and reads its groups up to the next group 0, which it steps back
// to. 1, or 2 when a group 70 had bit 0 set (a closed polyline); 0 when the data ends first.
int ReadEntityGroups(DxfTokenizer& in, CutEntity& entity);

// Turns a straight segment whose `radius` holds a non-zero bulge into the arc it stands for.
void BulgeToArc(CutEntity& entity);

enum class ScanOutcome { Completed, InvalidFormat, OutOfMemory };

struct ScanCounters {
  size_t namesCut = 0;  // entity layer names longer than DrawingLayer::kNameMax
};

// One pass over the whole drawing for cut priority `priority` (from 1): every accepted entity is
// appended to the store. `rowEnabled` holds the import page's row indicators. On a failure the
// status text holds kTextInvalidDxf or kTextOutOfMemory.
ScanOutcome ScanPriorityEntities(DxfTokenizer& in, unsigned priority,
                                 const std::vector<DrawingLayer>& layers,
                                 const std::array<bool, kLayerRowCount>& rowEnabled,
                                 EntityStore& store, ConversionStatus& status,
                                 ScanCounters* counters = nullptr);

}  // namespace vorn
