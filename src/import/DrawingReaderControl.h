// DrawingReaderControl - the drawing-reader control of the import page without its window: it
// loads a DXF drawing (through dxflib) and offers it as a list of layers and a list of entities
// with their geometry, plus the drawing's extents and a hit test. loadDrawing fills the page's
// rows from it, convertWithReaderControl writes the reader-control converter's G-code from it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "import/GcodeWriter.h"
#include "import/ImportTypes.h"

namespace vorn {

struct DrawingVertex {
  double x = 0, y = 0;
  // The segment to the next vertex bulges into an arc: tan(included angle / 4), positive
  // counter-clockwise; 0 is a straight segment.
  double bulge = 0;
};

// One entity of the drawing as the control offers it. Angles are in degrees.
struct DrawingEntity {
  std::string typeName;     // "LINE", "ARC", "CIRCLE", "POLYLINE", "POINT", "TEXT", …
  std::string layerName;
  std::string description;  // a short text of the entity's geometry, for the entity list
  short visible = 1;
  std::vector<DrawingVertex> vertices;  // polylines only
  bool closed = false;                  // polylines only
  double firstX = 0, firstY = 0;        // line start, arc and circle centre, the point
  double secondX = 0, secondY = 0;      // line end
  double radius = 0;
  double startAngle = 0, endAngle = 0;  // degrees
  // An arc, circle or bulge in a plane seen at a slant: an ellipse, which this converter does not
  // cut.
  bool outOfPlane = false;
};

class DrawingReaderControl {
 public:
  void setFileName(const std::string& path) { fileName_ = path; }
  const std::string& fileName() const { return fileName_; }
  // Loads the file named last. A file that cannot be read leaves an empty drawing; the result
  // says whether it was read.
  bool load();
  // Why the last load() failed, in one line; empty after a good one.
  const std::string& problem() const { return problem_; }

  // Layers in table order; a drawing without a layer table lists the layers its entities use,
  // in order of first use.
  const std::vector<std::string>& layers() const { return layers_; }
  void setLayerHidden(size_t index, bool hidden);
  bool layerHidden(size_t index) const;
  // Entities of the drawing's model space in file order; block definitions are not listed.
  std::vector<DrawingEntity>& entities() { return entities_; }
  const std::vector<DrawingEntity>& entities() const { return entities_; }

  float xMin() const { return xMin_; }
  float xMax() const { return xMax_; }
  float yMin() const { return yMin_; }
  float yMax() const { return yMax_; }

  // The entity (numbered from 1) nearest to (x, y) within 1% of the drawing's size, 0 for none.
  long hitTest(float x, float y) const;

 private:
  std::string fileName_;
  std::string problem_;
  std::vector<std::string> layers_;
  std::vector<bool> hidden_;
  std::vector<DrawingEntity> entities_;
  float xMin_ = 0, xMax_ = 0, yMin_ = 0, yMax_ = 0;
};

// What loading a drawing shows on the page besides the rows.
struct DrawingSummary {
  bool loaded = false;  // the control could read the file
  int layerCount = 0;
  float xMin = 0, xMax = 0, yMin = 0, yMax = 0;
};

// Loads `path` into the control, captions and switches on the rows of its layers (a row each) and
// makes every entity visible.
DrawingSummary loadDrawing(DrawingReaderControl& control, const std::string& path, LayerRows& rows);

// The kinds of entity in the drawing that the built-in reader cuts and this converter cannot
// ("2 INSERT, 1 SPLINE, 1 ARC in a tilted plane"); empty when it converts the drawing whole.
// Entities in their own coordinate system are read through it as the built-in reader reads them:
// a mirrored (0, 0, -1) arc, circle or polyline is cut where CAD shows it.
std::string kindsNotConverted(const DrawingReaderControl& control);

// Writes the G-code of the reader-control converter: for each layer whose row
// is on, every entity of that layer, with the row's velocity and watts; counts the entities of
// each row in its Objects.
void convertWithReaderControl(const DrawingReaderControl& control, LayerRows& rows,
                              GcodeOutput& out);

}  // namespace vorn
