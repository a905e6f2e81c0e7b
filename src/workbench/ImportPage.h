// ImportPage - the "File import" page's behaviour without its window: the chosen drawing, the
// drawing-reader control holding it, a layer row for each of its layers, the converter choice,
// the cut order and placement, the extents and the preview of the last conversion. "Generate gcode" writes the program and hands it to the
// G-code page of the workbench, which re-reads it. The desktop page draws this model and
// forwards every operator event here.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "import/BuiltInConverter.h"
#include "import/DrawingReaderControl.h"
#include "import/ImportTypes.h"

namespace vorn {

class Notifier;
class Workbench;

// File dialog filters of " dxf File..." (numbered from 1 as the dialog numbers them).
inline constexpr int kFilterDxf = 1;
inline constexpr int kFilterDst = 2;

class ImportPage {
 public:
  ImportPage(Workbench& bench, Notifier& notifier);

  // " dxf File...": the dialog's choice and the filter it was made with. Empties the preview,
  // forgets the built-in converter's layers, clears the rows; a DXF choice is loaded at once.
  void chooseDrawing(const std::string& path, int filterIndex);
  // "...Re-read": loads the input path again, whatever its type.
  void reread();
  // "Generate gcode". The G-code page holds the new program afterwards. A program file that
  // exists and that this page did not write in this run is replaced only when
  // `confirmReplace` agrees; otherwise nothing is written and the outcome is Declined.
  GenerateOutcome generate();
  // Asked with the output path before an existing file is replaced; empty: replace.
  std::function<bool(const std::string& path)> confirmReplace;
  // True when the last generate() stopped because the operator kept the existing file.
  bool replaceDeclined = false;
  // The "Filter" toggle: on = reader-control converter. "Sort objects" follows it.
  void setFilter(bool on);
  void setSortObjects(bool on) { sortObjects = on; }
  // "Inner shapes first" (on) or the plain nearest-neighbour order of "Sort objects".
  void setInnerFirst(bool on);
  // "Place at origin": the drawing's lower-left corner goes to X0 Y0 (off: where it was drawn).
  void setPlaceAtOrigin(bool on);
  void setLoops(size_t row, int loops);
  // A row's on/off indicator: shows or hides the row's layer in the control.
  void setRowIndicator(size_t row, bool on);
  void setVelocity(size_t row, double value);
  void setWatts(size_t row, double value);

  // Mouse moved on the drawing, in drawing units: the status bar shows the position and the
  // entity under it. Returns the text shown.
  std::string mouseMoved(float x, float y);
  // Mouse pressed on the drawing: the entity there becomes the highlighted one.
  void mousePressed(float x, float y);

  // Fields the page shows.
  ImportState state;
  LayerRows rows = initialLayerRows();
  size_t selectedRow = 0;  // the row a materials-library recipe is applied to
  DrawingReaderControl control;
  std::string pathText;        // the path edit
  bool filterOn = false;       // "Filter": reader-control converter
  bool filterActive = false;   // the toggle can be switched once a DXF was chosen
  bool sortObjects = false;    // "Sort objects"
  bool innerFirst = true;      // "Inner shapes first": the sort's order
  bool placeAtOrigin = false;  // "Place at origin"
  bool sortEnabled = false;
  bool generateEnabled = true;
  bool rereadEnabled = false;
  int filterIndex = kFilterDxf;  // the file dialog's last filter
  int layerTotal = 0;            // layers in the reader control
  float xMin = 0, xMax = 0, yMin = 0, yMax = 0;
  bool inches = true;            // "Velocity Units:", changes no conversion
  std::string statusText;        // the last published status text
  // Where the job will sit on the table and whether it fits the travel from X0 Y0; what the
  // drawing holds that is not cut; the program's units.
  std::string placementText;
  bool offTravel = false;
  std::string skippedText;
  std::string unitsText;
  CutExtents drawnExtents;       // of the drawing's cuts, in the program's units
  PreviewLists preview;          // points of the built-in converter's path
  std::vector<DrawingLayer> builtInLayers;  // the built-in reader's layer table
  long highlighted = 0;          // entity chosen by clicking, from 1; 0 none
  // Goes up whenever the drawing or its layers' visibility change, so views know to redraw.
  uint64_t drawingRevision = 0;
  uint64_t previewRevision = 0;

 private:
  void clearRows(bool keepObjects);
  void clearPreview();
  void load(const std::string& path);
  void showStatus(const std::string& text);
  // The built-in reader's view of the drawing: rows, objects, extents, what is not cut. Gives
  // the reader's reason when it cannot read the drawing.
  std::string survey(const std::string& path);
  void updatePlacement();

  Workbench& bench_;
  Notifier& notifier_;
  std::set<std::string> writtenThisRun_;  // program files generate() wrote in this run
};

// One row of the entity list: "Type", "# Vertices", "Layer", "Visibal", "Description".
using EntityListRow = std::array<std::string, 5>;
std::vector<EntityListRow> EntityListRows(const DrawingReaderControl& control);

}  // namespace vorn
