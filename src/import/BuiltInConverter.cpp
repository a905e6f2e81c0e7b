/*
 * Runs the built-in conversion of a drawing into a G-code program, and the steps around it.
 * generateProgram names the output, opens a replacement file beside it and writes the M06 frame.
 * It then hands the drawing to convertBuiltIn or to a caller-given reader-control converter, and
 * finally commits or abandons the replacement. convertBuiltIn reads the drawing's units and
 * converts the rows' inch values into them. For each cut priority it then scans, places, orders,
 * repeats and writes the cuts, rewinding the shared tokenizer between scans and releasing it after
 * the last. surveyDrawing runs one scan for the page before any conversion.
 */
#include "import/BuiltInConverter.h"

#include <fcntl.h>
#include <unistd.h>

#include <new>
#include <system_error>
#include <thread>

#include "import/DrawingFile.h"
#include "import/OutputReplacement.h"

namespace vorn {

namespace {

// Every return of convertBuiltIn passes through here. A null text keeps whatever status the scan
// or writer last set, but the status is published in every case.
ConvertResult finish(ConvertResult result, ConvertOutcome outcome, ConversionStatus& status,
                     const char* text) {
  result.outcome = outcome;
  if (text) status.set(text);
  status.publish();
  return result;
}

}  // namespace

// Looks the code up in the table; a code not listed leaves the defaults of no G20/G21, scale 1 and
// perInch 1. Example: code 2 gives G20 with scale 12 and perInch 1, and code 4 gives G21 with
// scale 1 and perInch 25.4.
ProgramUnits unitsOfDrawing(int insunits) {
  struct Unit {
    int code;
    int gcode;
    double scale;
  };
  static const Unit kUnits[] = {
      {1, 20, 1},       {2, 20, 12},       {3, 20, 63360},  {4, 21, 1},     {5, 21, 10},
      {6, 21, 1000},    {7, 21, 1e6},      {8, 20, 1e-6},   {9, 20, 1e-3},  {10, 20, 36},
      {11, 21, 1e-7},   {12, 21, 1e-6},    {13, 21, 1e-3},  {14, 21, 100},  {15, 21, 1e4},
      {16, 21, 1e5},
  };
  ProgramUnits units;
  for (const Unit& unit : kUnits) {
    if (unit.code != insunits) continue;
    units.gcode = unit.gcode;
    units.scale = unit.scale;
    units.perInch = unit.gcode == 21 ? 25.4 : 1;
  }
  return units;
}

ConvertResult convertBuiltIn(ImportState& state, const std::vector<DrawingLayer>& layers,
                             const std::vector<CutPriority>& priorities, const LayerRows& rows,
                             const ConvertOptions& options, GcodeOutput& out,
                             PreviewLists& preview, ConversionStatus& status,
                             DxfTokenizer* drawing) {
  ConvertResult result;
  status.set(kTextBeginConverting);
  preview.clear();
  WriterState writer;
  std::optional<DxfTokenizer> opened;
  // With no tokenizer from the caller the drawing is opened here, and `opened` keeps it alive
  // until the function returns.
  if (!drawing) {
    opened = openDrawing(state.inputPath);
    if (opened) drawing = &*opened;
  }
  DxfTokenizer* const in = drawing;
  if (!in) return finish(result, ConvertOutcome::InvalidFormat, status, kTextInvalidDxf);
  if (!out.isOpen()) return finish(result, ConvertOutcome::InvalidOutput, status, kTextInvalidOutput);

  // The scan takes the rows' enabled flags as a plain vector of bools, one per row.
  std::vector<bool> rowEnabled(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) rowEnabled[i] = rows[i].enabled;
  ScanCounters counters;
  EntityStore store(options.maxStoreRecords);
  // A cut needs ten bytes of the drawing at the least ("10\n0\n20\n0\n", a polyline vertex): a
  // drawing that is mostly long polylines fills this room without moving its records.
  store.reserve(in->size() / 10);
  // The units are read before any scan, because the scale, tolerance and every converted length
  // below depend on them.
  result.units = unitsOfDrawing(readDrawingUnits(*in));
  // The rows' and priorities' lengths are inches; a program in millimetres gets them in its own.
  const double perInch = result.units.perInch;
  std::vector<DrawingLayer> programLayers = layers;
  std::vector<CutPriority> programPriorities = priorities;
  LayerRows programRows = rows;
  // Example: with perInch 25.4, a row velocity of 10 becomes 254, and a depth step of 0.1 becomes
  // 2.54.
  if (perInch != 1) {
    for (DrawingLayer& layer : programLayers) {
      layer.depthStep = static_cast<float>(layer.depthStep * perInch);
      layer.depthOffset = static_cast<float>(layer.depthOffset * perInch);
    }
    for (CutPriority& priority : programPriorities) {
      priority.safeHeight = static_cast<float>(priority.safeHeight * perInch);
      priority.joinTolerance = static_cast<float>(priority.joinTolerance * perInch);
    }
    for (LayerRow& row : programRows) row.xyVelocity *= perInch;
  }
  // When the units code was not in the table, no unit word is written and the program runs in
  // whatever units the machine is set to.
  if (result.units.gcode != 0) out.text(result.units.gcode == 20 ? "G20\n" : "G21\n");
  ScanGeometry geometry;
  geometry.scale = result.units.scale;
  // This is a thousandth of an inch in program units, for example 0.0254 in a millimetre program.
  geometry.tolerance = 0.001 * perInch;
  try {
    for (size_t index = 0; index < programPriorities.size(); ++index) {
      const CutPriority& priority = programPriorities[index];
      // Priority numbers handed to the scan and the writer start at 1.
      const unsigned number = static_cast<unsigned>(index + 1);
      // The store holds one priority's cuts at a time, so each written block contains only its own
      // records.
      store.clear();
      const ScanOutcome scan = scanPriorityEntities(*in, number, programLayers, rowEnabled, store,
                                                    status, &counters, geometry);
      // The counters are copied after every scan, so an early return below still reports what has
      // been counted so far.
      result.skipped = counters.skipped;
      result.objects = counters.objects;
      result.tokensCut = in->tokensCut();
      result.namesCut = counters.namesCut;
      if (scan == ScanOutcome::InvalidFormat) {
        return finish(result, ConvertOutcome::InvalidFormat, status, nullptr);
      }
      if (scan == ScanOutcome::OutOfMemory) {
        return finish(result, ConvertOutcome::OutOfMemory, status, nullptr);
      }
      status.set(kTextRewinding);
      // Each priority scans the whole drawing from its start.
      in->rewind();
      // The last scan is done: the drawing's text is no longer needed while the cuts are
      // ordered and written.
      if (index + 1 == programPriorities.size()) in->release();
      const CutExtents drawn = extentsOf(store);
      result.drawn.add(drawn);
      // The smallest corner is moved to the origin. For example, with xMin 5 and yMin -2, every
      // record moves by (-5, +2). An empty store is not moved.
      if (options.placeAtOrigin && !drawn.empty) {
        moveRecords(store, -drawn.xMin, -drawn.yMin);
      }
      // After a move the extents are measured again rather than shifted, so the written extents
      // match the moved records.
      result.extents.add(options.placeAtOrigin ? extentsOf(store) : drawn);
      if (options.sortObjects) {
        if (options.sortOrder == SortOrder::Nearest) {
          orderEntities(store, static_cast<int>(index), priority.safeHeight, status);
        } else {
          orderInnerFirst(store, static_cast<int>(index), priority.safeHeight,
                          priority.joinTolerance, status);
        }
      }
      // Each layer's loop count comes from its row. A layer index outside the rows repeats its
      // shapes once.
      repeatShapes(
          store,
          [&programRows](int layer) {
            return layer >= 0 && static_cast<size_t>(layer) < programRows.size()
                       ? programRows[static_cast<size_t>(layer)].loops
                       : 1;
          },
          priority.joinTolerance);
      writePriorityBlock(out, store, programLayers, number, priority, programRows, options,
                         writer, preview, status);
      result.entities += store.size();
      // The output is checked after every block, so a failed write stops before the next priority
      // is scanned.
      if (out.failed()) {
        return finish(result, ConvertOutcome::InvalidOutput, status, kTextInvalidOutput);
      }
    }
  } catch (const std::bad_alloc&) {
    // An allocation failure anywhere in the scans, ordering or writing ends the conversion with
    // the out-of-memory text.
    return finish(result, ConvertOutcome::OutOfMemory, status, kTextOutOfMemory);
  }
  // Buffered text that cannot be flushed counts as a failed output even after every block was
  // written.
  if (!out.flush()) return finish(result, ConvertOutcome::InvalidOutput, status, kTextInvalidOutput);
  return finish(result, ConvertOutcome::Completed, status, nullptr);
}

DrawingSurvey surveyDrawing(const std::string& path) {
  DrawingSurvey survey;
  std::optional<DxfTokenizer> in = openDrawing(path, &survey.problem);
  // The problem text from openDrawing stays in the survey, and `read` stays false.
  if (!in) {
    // The page still gets its one row.
    survey.layers = {DrawingLayer{"0"}};
    return survey;
  }
  survey.read = true;
  survey.layers = readLayerTable(*in);
  survey.units = unitsOfDrawing(readDrawingUnits(*in));
  std::vector<bool> shown(survey.layers.size());
  for (size_t i = 0; i < shown.size(); ++i) {
    // Only layers that are neither frozen nor off take part in the scan, so the objects and
    // extents cover shown layers only.
    shown[i] = !survey.layers[i].frozen && !survey.layers[i].off;
  }
  ScanGeometry geometry;
  geometry.scale = survey.units.scale;
  geometry.tolerance = 0.001 * survey.units.perInch;
  EntityStore store;
  // This status is tied to no import state and no progress callback; the scan still needs one to
  // report into.
  ConversionStatus status(nullptr, {});
  ScanCounters counters;
  try {
    scanPriorityEntities(*in, 1, survey.layers, shown, store, status, &counters, geometry);
  } catch (const std::bad_alloc&) {
  }
  survey.objects = counters.objects;
  // The count vector is resized so every layer has exactly one entry, even when the scan filled
  // fewer or more.
  survey.objects.resize(survey.layers.size());
  survey.skipped = counters.skipped;
  survey.extents = extentsOf(store);
  return survey;
}

std::optional<OutputName> deriveOutputPath(const std::string& input, bool readerControl) {
  // Lower-casing covers ASCII letters only, and it is used both to find the extension and to build
  // the file name.
  std::string lower = input;
  for (char& ch : lower) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  OutputName name;
  size_t at = lower.find(".dxf");
  // A ".dxf" found before index 4 counts as none. Example: "/a/drawing.DXF" gives 10, and the
  // result becomes "/a/drawing.gcode".
  if (at == std::string::npos || at < 4) at = isSvgPath(lower) ? lower.size() - 4 : at;
  std::string replacement;
  if (at != std::string::npos && at >= 4) {
    name.readerControl = readerControl;
    replacement = readerControl ? ".dgcode" : ".gcode";
  } else {
    at = lower.find(".dst");
    // A ".dst" drawing always goes to the reader-control converter, whatever the argument says.
    if (at == std::string::npos || at < 4) return std::nullopt;
    name.readerControl = true;
    replacement = ".dgcode";
  }
  // Lower-case the file name only: the program lands in the drawing's own folder.
  const size_t slash = input.rfind('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  std::string path = input.substr(0, nameStart) + lower.substr(nameStart);
  // Only the four characters of the matched extension are replaced; anything after them is kept.
  name.path = path.substr(0, at) + replacement + path.substr(at + 4);
  return name;
}

void fillRowsFromLayers(LayerRows& rows, const std::vector<DrawingLayer>& layers) {
  // There may be more rows than layers. Rows beyond the layers get an empty caption and are
  // disabled and inactive.
  ensureLayerRows(rows, layers.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const bool present = i < layers.size();
    rows[i].caption = present ? layers[i].name : std::string();
    // Frozen and switched-off layers are not cut unless the operator switches them on.
    rows[i].enabled = present && !layers[i].frozen && !layers[i].off;
    rows[i].active = present;
  }
}

GenerateResult generateProgram(ImportState& state, LayerRows& rows, bool readerControl,
                               const ConvertOptions& options, PreviewLists& preview,
                               const ConvertProgress& progress,
                               const std::optional<std::string>& outputOverride,
                               const std::function<void(GcodeOutput&)>& readerControlConverter,
                               DxfTokenizer* drawing) {
  GenerateResult result;
  std::optional<OutputName> name = deriveOutputPath(state.inputPath, readerControl);
  // Zeroed before anything else, because the reader-control converter counts its cuts into these
  // fields.
  for (LayerRow& row : rows) row.objects = 0;
  // The override names the output only when no name could be derived, and the readerControl
  // argument then decides the converter.
  if (!name && outputOverride) name = OutputName{*outputOverride, readerControl};
  if (!name) {
    result.outcome = GenerateOutcome::NoOutputName;
    return result;
  }
  if (name->readerControl && !readerControlConverter) {
    result.outcome = GenerateOutcome::NeedsReaderControl;
    return result;
  }
  // An SVG document is read (drawn by Qt and written as DXF text) once, here, and the reading
  // handed on, unless the caller read it already.
  std::optional<DxfTokenizer> opened;
  // When the reader-control converter will run, the text read here is not used, but an unreadable
  // SVG is still refused before any output file exists.
  if (isSvgPath(state.inputPath) && !drawing) {
    std::optional<std::string> text = readDrawingText(state.inputPath, &result.reason);
    if (!text) {
      result.outcome = GenerateOutcome::UnreadableDrawing;  // and no empty program left behind
      return result;
    }
    if (!name->readerControl) {
      opened.emplace(std::move(*text));
      drawing = &*opened;
    }
  }
  // An override wins over the derived path even when a name was derived.
  result.outputPath = outputOverride ? *outputOverride : name->path;
  state.outputPath = result.outputPath;

  OutputReplacement replacement(result.outputPath);
  if (!replacement.problem().empty()) {
    result.outcome = GenerateOutcome::CannotOpenOutput;
    result.reason = replacement.problem();
    return result;
  }
  GcodeOutput out = GcodeOutput::create(replacement.writePath());
  if (!out.isOpen()) {
    result.outcome = GenerateOutcome::CannotOpenOutput;
    return result;
  }
  ConversionStatus status(&state, progress);
  preview.clear();
  // The frame is written whether or not the conversion succeeds, so a failed program still ends
  // with M05 and a move to X0 Y0.
  out.write("M06\n");
  bool converted = true;
  if (name->readerControl) {
    readerControlConverter(out);
  } else {
    std::vector<DrawingLayer> layers =
        drawing ? readLayerTable(*drawing) : readLayerTable(state.inputPath);
    state.layerCount = static_cast<int>(layers.size());
    // A single default priority record, so the whole drawing is converted as one block.
    std::vector<CutPriority> priorities(1);
    state.priorityCount = static_cast<int>(priorities.size());
    result.convert =
        convertBuiltIn(state, layers, priorities, rows, options, out, preview, status, drawing);
    converted = result.convert.outcome == ConvertOutcome::Completed;
  }
  out.write("M05\n");
  out.write("G00 X0 Y0\n");
  if (!out.close()) {
    // Whatever the conversion said, the program did not reach the disk.
    status.set(kTextInvalidOutput);
    status.publish();
    result.convert.outcome = ConvertOutcome::InvalidOutput;
    converted = false;
  }
  // The built-in converter reports its records, while the reader-control converter's cuts are
  // counted from the rows it incremented.
  size_t cuts = result.convert.entities;
  if (name->readerControl) {
    cuts = 0;
    for (const LayerRow& row : rows) cuts += static_cast<size_t>(row.objects);
  }
  if (converted && cuts == 0) {
    // Nothing to cut: no program, and none already there is replaced by an empty one.
    replacement.abandon();
    result.outcome = GenerateOutcome::NothingToCut;
    return result;
  }
  result.outcome = converted ? GenerateOutcome::Converted : GenerateOutcome::ConversionFailed;
  if (converted) {
    // The program replaced is let go on a thread of its own: the system takes a while to free
    // a large file's memory and disk space, and nobody needs to wait for that.
    const int replaced = replacement.replacesExisting()
                             ? ::open(result.outputPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)
                             : -1;
    // Only a whole program takes the final name: a part of one (cut short by the drawing or
    // by a full disk) would run as if it were all.
    const bool committed = replacement.commit();
    if (replaced >= 0) {
      try {
        std::thread([replaced] { ::close(replaced); }).detach();
      } catch (const std::system_error&) {
        ::close(replaced);
      }
    }
    if (!committed) {
      status.set(kTextInvalidOutput);
      status.publish();
      result.convert.outcome = ConvertOutcome::InvalidOutput;
      result.outcome = GenerateOutcome::ConversionFailed;
    }
  } else {
    replacement.abandon();
    // The flag is read after abandoning, and records whether a program already stood under the
    // output path.
    result.keptExisting = replacement.replacesExisting();
  }
  return result;
}

}  // namespace vorn
