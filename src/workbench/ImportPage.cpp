/*
 * Turns a chosen drawing into layer rows, extents and a G-code program for the import page.
 * chooseDrawing and reread reset the page and call load, which reads the file into the reader
 * control. With the built-in converter chosen, load also calls survey, whose rows, extents and
 * units replace the control's; updatePlacement then works out where the job sits on the table.
 * generate checks the output name and whether a file may be replaced, converts the drawing and
 * hands the program to the G-code page. The drawing and preview revision counters go up whenever
 * views must redraw.
 */
#include "workbench/ImportPage.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "core/Format.h"
#include "core/Notifier.h"
#include "config/MachineSettings.h"
#include "import/DrawingFile.h"
#include "workbench/Workbench.h"

namespace vorn {

namespace {
// The extension is lowered before the comparison, so "PART.DST" matches; a path with no extension
// gives an empty string and is not a stitch file.
bool isStitchFile(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  // The cast to unsigned char keeps std::tolower defined for bytes above 127.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".dst";
}
}  // namespace

ImportPage::ImportPage(Workbench& bench, Notifier& notifier)
    : bench_(bench), notifier_(notifier) {}

// Each row loses its caption and on/off state; object counts survive only with keepObjects, which
// reread uses so the last counts stay shown until load or a conversion replaces them.
void ImportPage::clearRows(bool keepObjects) {
  for (LayerRow& row : rows) {
    row.caption.clear();
    row.enabled = false;
    row.active = false;
    if (!keepObjects) row.objects = 0;
  }
}

// The revision goes up even when the preview was already empty, so views always drop the old path.
void ImportPage::clearPreview() {
  preview.clear();
  ++previewRevision;
}

// The text is kept for the page and also published on the status bar.
void ImportPage::showStatus(const std::string& text) {
  statusText = text;
  notifier_.statusText(text);
}

// The control's summary fills the extents first; survey may then overwrite them. survey must run
// before updatePlacement, because placement reads drawnExtents and unitsText, which are cleared
// here so a skipped or failed survey leaves no placement.
void ImportPage::load(const std::string& path) {
  const DrawingSummary summary = loadDrawing(control, path, rows);
  layerTotal = summary.layerCount;
  xMin = summary.xMin;
  xMax = summary.xMax;
  yMin = summary.yMin;
  yMax = summary.yMax;
  // Entity numbers belong to the drawing before, so no entity stays highlighted.
  highlighted = 0;
  skippedText.clear();
  unitsText.clear();
  drawnExtents = {};
  // Surveyed only with the built-in converter and only for files other than .dst.
  const bool surveyed = !filterOn && !isStitchFile(path);
  std::string reason = surveyed ? survey(path) : std::string();
  updatePlacement();
  ++drawingRevision;
  // The control has no text of its own for a file it cannot read; without one the operator
  // would see an empty drawing and no reason.
  if (isStitchFile(path)) {
    // The control reads DXF only; a stitch file gives it nothing to convert.
    showStatus(format("Stitch (.dst) drawings cannot be read: %s", path.c_str()));
  } else if (!summary.loaded && isSvgPath(path) &&
             (!reason.empty() || (!surveyed && !readDrawingText(path, &reason)))) {
    showStatus(reason);  // the SVG reader's own reason, naming the file
  } else if (!summary.loaded) {
    // Any other drawing the control could not read gets this plain text; a drawing that loaded
    // leaves the status as it was.
    showStatus(format("Cannot read the drawing %s", path.c_str()));
  }
}

// On failure returns the reader's problem and leaves the rows from loadDrawing alone; on success
// it returns an empty string after replacing rows, counts, layer total, extents, skipped and units
// text.
std::string ImportPage::survey(const std::string& path) {
  const DrawingSurvey found = surveyDrawing(path);
  if (!found.read) return found.problem;
  builtInLayers = found.layers;
  // The rows are the built-in reader's layers: every layer, the ones entities name as well.
  fillRowsFromLayers(rows, found.layers);
  for (size_t i = 0; i < rows.size(); ++i) {
    // Rows past the survey's object list get 0: with 3 rows and 2 counts, row 2 shows 0.
    rows[i].objects = i < found.objects.size() ? static_cast<int>(found.objects[i]) : 0;
  }
  layerTotal = static_cast<int>(found.layers.size());
  drawnExtents = found.extents;
  // Empty extents keep the control's own extents in xMin to yMax, though drawnExtents is still set
  // to them.
  if (!found.extents.empty) {
    xMin = static_cast<float>(found.extents.xMin);
    xMax = static_cast<float>(found.extents.xMax);
    yMin = static_cast<float>(found.extents.yMin);
    yMax = static_cast<float>(found.extents.yMax);
  }
  skippedText = found.skipped.empty() ? std::string() : "Not cut: " + skippedKinds(found.skipped);
  // Any other units code leaves unitsText empty; updatePlacement searches this text for "(G21)" to
  // choose millimetres.
  if (found.units.gcode == 21) unitsText = "Drawing in millimetres: the program is written in mm (G21)";
  if (found.units.gcode == 20) unitsText = "Drawing in inches: the program is written in inches (G20)";
  ++drawingRevision;
  return {};
}

// With "Place at origin" the box shifts so its lower-left corner is 0,0: X 2 to 7 becomes 0 to 5.
// The travel lengths are scaled by 25.4 for a millimetre program, so an X travel of 24 becomes
// 609.6; any edge below 0 or past the travel sets offTravel.
void ImportPage::updatePlacement() {
  placementText.clear();
  offTravel = false;
  if (drawnExtents.empty) return;
  CutExtents job = drawnExtents;
  if (placeAtOrigin) {
    job.xMax -= job.xMin;
    job.yMax -= job.yMin;
    job.xMin = job.yMin = 0;
  }
  const MachineSettings& settings = bench_.doc().settings();
  const double perInch = unitsText.find("(G21)") != std::string::npos ? 25.4 : 1;
  const double width = settings.axisLengthX * perInch, height = settings.axisLengthY * perInch;
  offTravel = job.xMin < 0 || job.yMin < 0 || job.xMax > width || job.yMax > height;
  placementText = format("Job on the table: X %.4f to %.4f, Y %.4f to %.4f", job.xMin, job.xMax,
                         job.yMin, job.yMax);
  // At the origin the job is simply too large; otherwise placing it at the origin is offered as
  // the remedy.
  if (offTravel) {
    placementText += placeAtOrigin
                         ? format("; larger than the travel (X %.4f, Y %.4f)", width, height)
                         : format("; beyond the travel from X0 Y0 (X 0 to %.4f, Y 0 to %.4f): "
                                  "\"Place at origin\" moves it to X0 Y0",
                                  width, height);
  }
}

// Only stored; the next generate reads it to choose the sort order.
void ImportPage::setInnerFirst(bool on) { innerFirst = on; }

// The placement text is recomputed at once, so the page shows the shifted box without a reload.
void ImportPage::setPlaceAtOrigin(bool on) {
  placeAtOrigin = on;
  updatePlacement();
}

void ImportPage::setLoops(size_t row, int loops) {
  // Loops are kept between 1 and 1000: 0 becomes 1, 5000 becomes 1000; a row past the end is
  // ignored.
  if (row < rows.size()) rows[row].loops = std::clamp(loops, 1, 1000);
}

// Every choice resets the page, but only a DXF filter loads the drawing now; for other filters the
// control keeps its earlier drawing, which generate reloads when the names differ.
void ImportPage::chooseDrawing(const std::string& path, int filter) {
  clearPreview();
  builtInLayers.clear();
  state.priorityCount = 0;
  pathText = path;
  state.inputPath = path;
  clearRows(false);
  filterIndex = filter;
  if (filter != kFilterDxf) return;
  // Once set here it is never cleared, so the toggle stays usable after later choices.
  filterActive = true;
  load(path);
  generateEnabled = true;
  rereadEnabled = true;
  // With the built-in converter chosen the ordering can run.
  sortEnabled = !filterOn;
}

// Unlike chooseDrawing, this loads state.inputPath whatever the filter and keeps the previous
// builtInLayers until load or generate replaces them.
void ImportPage::reread() {
  clearPreview();
  clearRows(true);
  load(state.inputPath);
  generateEnabled = true;
}

// Sorting belongs to the built-in converter, so it is enabled only with the filter off.
void ImportPage::setFilter(bool on) {
  filterOn = on;
  sortEnabled = !on;
}

void ImportPage::setRowIndicator(size_t row, bool on) {
  // Rows that are not active ignore the indicator; a row past the control's layer count changes
  // only its own flag.
  if (row >= rows.size() || !rows[row].active) return;
  rows[row].enabled = on;
  // Every row hides its own layer, the fifth as well: an indicator that is off must not show
  // a layer the next conversion leaves out.
  if (row < control.layers().size()) control.setLayerHidden(row, !on);
  ++drawingRevision;
}

void ImportPage::setVelocity(size_t row, double value) {
  if (row < rows.size()) rows[row].xyVelocity = value;
}

void ImportPage::setWatts(size_t row, double value) {
  if (row < rows.size()) rows[row].watts = value;
}

// Stops early, with a distinct outcome, when there is no output name, when the operator keeps an
// existing file, or when the reader control cannot convert the drawing. Only then does it convert.
GenerateOutcome ImportPage::generate() {
  replaceDeclined = false;
  const std::optional<OutputName> name = deriveOutputPath(state.inputPath, filterOn);
  if (name && name->readerControl && !filterOn) setFilter(true);  // a stitch drawing
  // With no output name the object counts are zeroed, so no counts from an earlier drawing remain.
  if (!name) {
    for (LayerRow& row : rows) row.objects = 0;
    return GenerateOutcome::NoOutputName;
  }
  // The error_code overload does not throw; when the check fails it reports no file and no
  // question is asked.
  std::error_code ignored;
  // Files written earlier in this run are replaced without asking, and an empty confirmReplace
  // replaces without asking.
  if (std::filesystem::exists(name->path, ignored) && !writtenThisRun_.count(name->path) &&
      confirmReplace && !confirmReplace(name->path)) {
    replaceDeclined = true;
    showStatus(format("Kept the existing %s; nothing was generated", name->path.c_str()));
    return GenerateOutcome::Declined;
  }

  if (filterOn && control.fileName() != state.inputPath) {
    // The control still holds an earlier drawing (a stitch file is not loaded when chosen):
    // converting that one under this drawing's name would write the wrong program.
    clearRows(false);
    load(state.inputPath);
  }
  if (filterOn) {
    if (const std::string kinds = kindsNotConverted(control); !kinds.empty()) {
      notifier_.messageBox("The drawing-reader control cannot convert what this drawing holds (" +
                           kinds + "); switch Filter to Home brew");
      return GenerateOutcome::UnreadableDrawing;
    }
  }
  if (!filterOn) {
    // The built-in conversion uses the layer table read afresh from the file, not the one from the
    // last survey.
    builtInLayers = readLayerTable(state.inputPath);
    // The laser path page shows the new program from its own origin.
    if (bench_.motion()) bench_.motion()->path.setRemoveOffsets(false);
  }

  ConvertOptions options;
  options.sortObjects = sortObjects;
  options.sortOrder = innerFirst ? SortOrder::InnerFirst : SortOrder::Nearest;
  options.placeAtOrigin = placeAtOrigin;
  // Only progress texts marked published reach the status bar.
  const ConvertProgress progress = [this](std::string_view text, bool published) {
    if (published) showStatus(std::string(text));
  };
  // The last argument runs the reader-control conversion with this page's control and rows.
  const GenerateResult result = generateProgram(
      state, rows, filterOn, options, preview, progress, std::nullopt,
      [this](GcodeOutput& out) { convertWithReaderControl(control, rows, out); });
  // The preview was handed to the conversion, so views redraw whatever the outcome.
  ++previewRevision;

  if (result.outcome == GenerateOutcome::CannotOpenOutput) {
    notifier_.messageBox(kTextCannotOpenGcode);
    return result.outcome;
  }
  if (result.outcome == GenerateOutcome::UnreadableDrawing) {
    notifier_.messageBox(result.reason);
    return result.outcome;
  }
  if (result.outcome == GenerateOutcome::NothingToCut) {
    notifier_.messageBox("Nothing to cut in this drawing; no gcode file written");
    return result.outcome;
  }
  // A failed conversion wrote nothing and left the program already there alone: it stays as
  // it was loaded.
  if (result.outcome == GenerateOutcome::NoOutputName ||
      result.outcome == GenerateOutcome::NeedsReaderControl ||
      result.outcome == GenerateOutcome::ConversionFailed) {
    return result.outcome;
  }
  // Recording the path lets the next generate replace this file without asking again.
  writtenThisRun_.insert(result.outputPath);
  if (!filterOn) {
    // Only the built-in converter returns object counts; with the filter on, the rows keep theirs.
    for (size_t i = 0; i < rows.size(); ++i) {
      rows[i].objects =
          i < result.convert.objects.size() ? static_cast<int>(result.convert.objects[i]) : 0;
    }
  }
  // The G-code page re-reads its job file, which is now the new program.
  bench_.gcodePage().openJobFile(result.outputPath);
  return result.outcome;
}

// hitTest numbers entities from 1; 0, a negative value or one past the list shows only the
// position. k = 3 reads entities[2].
std::string ImportPage::mouseMoved(float x, float y) {
  const long k = control.hitTest(x, y);
  std::string text;
  if (k <= 0 || static_cast<size_t>(k) > control.entities().size()) {
    text = format("X:%3.3f Y:%3.3f", x, y);
  } else {
    const DrawingEntity& e = control.entities()[static_cast<size_t>(k - 1)];
    text = format("X:%3.3f Y:%3.3f Entity ID: %2d, %s  Layer:'%s'\n", x, y, static_cast<int>(k),
                  e.typeName.c_str(), e.layerName.c_str());
  }
  notifier_.statusText(text);
  return text;
}

void ImportPage::mousePressed(float x, float y) {
  const long k = control.hitTest(x, y);
  // A press on empty drawing keeps the entity highlighted before.
  if (k <= 0) return;
  highlighted = k;
  ++drawingRevision;
}

// One row per entity, in the control's order; the vertex count and the visible flag are written as
// integers.
std::vector<EntityListRow> EntityListRows(const DrawingReaderControl& control) {
  std::vector<EntityListRow> list;
  list.reserve(control.entities().size());
  for (const DrawingEntity& e : control.entities()) {
    list.push_back({e.typeName, format("%d", static_cast<int>(e.vertices.size())), e.layerName,
                    format("%d", static_cast<int>(e.visible)), e.description});
  }
  return list;
}

}  // namespace vorn
