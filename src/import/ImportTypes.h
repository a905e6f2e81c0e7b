// ImportTypes - the plain records of the drawing importer: the cut entities a drawing becomes,
// the drawing's layers and cut priorities, the import page's five layer rows, the document's
// import fields and the conversion's fixed status texts. Readers, the entity store and the
// writer share these; none of them knows anything about pages.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

// Values of CutEntity::kind.
inline constexpr int kKindArc = 0;    // arcs, full circles, polyline bulge segments
inline constexpr int kKindPoint = 2;
inline constexpr int kKindLine = 10;  // lines, straight polyline segments

// One cuttable element. Coordinates are in drawing units, exactly as read.
struct CutEntity {
  int kind = kKindLine;
  int layer = 0;    // index into the DrawingLayer list (= import page row)
  int forward = 1;  // 1: cut from the first end to the second, 0: the other way
  double x1 = 0, y1 = 0, z1 = 0;  // line start, arc centre, the point
  double x2 = 0, y2 = 0, z2 = 0;  // line end
  double radius = 0;              // arc radius; holds the bulge while a polyline segment is built
  double startAngle = 0, endAngle = 0;  // radians; arcs run counter-clockwise from start to end
};

// One layer of the drawing, in table order.
struct DrawingLayer {
  static constexpr size_t kNameMax = 31;  // characters kept of a layer name
  std::string name;
  int enabled = 1;
  int priority = 1;
  char depthAxis = 'Z';
  float depthStep = 0.25f;    // drawing units per depth pass
  float depthOffset = 0.0f;   // drawing units, added to every Z of the layer
  bool frozen = false;        // the drawing hides it (frozen): nothing on it is shown
  bool off = false;           // the drawing switched it off (a negative colour)
  bool listed = true;         // in the layer table; false for a layer only entities name
};

// One cut priority; a conversion makes one pass over the drawing per priority.
struct CutPriority {
  float safeHeight = 0.2f;       // drawing units, lift height between cuts
  float joinTolerance = 0.001f;  // drawing units; closer starts continue the cut
};

// One of the import page's layer rows. Row i belongs to the layer with index i.
struct LayerRow {
  std::string caption;       // the name button's caption: the layer's name
  bool enabled = false;      // the on/off indicator
  bool active = false;       // whether the indicator can be switched
  double xyVelocity = 0.75;  // becomes the F word of the layer's cuts
  double watts = 7;          // becomes the P word
  int objects = 0;           // objects of the layer: counted on load, written by a conversion
  int loops = 1;             // passes of each of the layer's cuts
};

// The rows the page starts with; a drawing with more layers gets one more row for each.
inline constexpr size_t kLayerRowCount = 5;
using LayerRows = std::vector<LayerRow>;

// The rows as the page starts: empty captions, indicators off, the initial velocities and watts.
LayerRows initialLayerRows();
// Makes room for `count` rows; rows added take the last initial row's values.
void ensureLayerRows(LayerRows& rows, size_t count);

// Import fields of the document, shared with the converters.
struct ImportState {
  std::string inputPath;
  std::string outputPath;
  std::string statusText;  // the last published conversion status
  int layerCount = 0;
  int priorityCount = 0;
};

// Options of the page that change what a conversion writes.
// How "Sort objects" orders the cuts.
enum class SortOrder {
  InnerFirst,  // shapes inside closed shapes first, each depth by the nearest-neighbour tour
  Nearest,     // the nearest-neighbour tour alone
};

struct ConvertOptions {
  bool sortObjects = false;  // "Sort objects": run the cut ordering
  SortOrder sortOrder = SortOrder::InnerFirst;
  // Move the drawing so that its lower-left corner lies at X0 Y0; off: its own coordinates.
  bool placeAtOrigin = false;
  // Also lift the W, A and C axes to the safe height at the start of every later block
  // ("2 G00 W…", "3 G00 A…", "4 G00 C…"). Off: the machine has no such depth axes.
  bool liftExtraAxes = false;
  // Upper bound of records in the entity store; beyond it the conversion ends with
  // kTextOutOfMemory instead of exhausting the machine's memory on a runaway depth.
  size_t maxStoreRecords = size_t{1} << 24;
};

// Texts of the conversion.
inline constexpr const char* kTextInvalidDxf = "Invalid .dxf File Format";
inline constexpr const char* kTextOutOfMemory = "Out Of Memory, Converting Aborted";
inline constexpr const char* kTextInvalidOutput = "Invalid Output File";
inline constexpr const char* kTextBeginConverting = "Begin Converting Process";
inline constexpr const char* kTextRewinding = "rewinding file\r\n";
inline constexpr const char* kTextCannotOpenGcode = "Cannot open gcode file!";
inline constexpr size_t kStatusTextSize = 100;  // buffer of the status text, terminator included

// Told about every status change of a conversion except the per-entity ordering text.
// `published` is true when the text also went to the import state.
using ConvertProgress = std::function<void(std::string_view text, bool published)>;

// The conversion's status text: set by the stages, published to the import state.
class ConversionStatus {
 public:
  ConversionStatus(ImportState* state, ConvertProgress progress)
      : state_(state), progress_(std::move(progress)) {}
  // Sets the text (cut to 99 characters) and tells the progress callback.
  void set(std::string_view text);
  // Sets the text without telling anyone (texts that change for every entity).
  void setQuiet(std::string_view text);
  // Copies the text into the import state.
  void publish();
  const std::string& text() const { return text_; }

 private:
  ImportState* state_;
  ConvertProgress progress_;
  std::string text_;
};

}  // namespace vorn
