// BuiltInConverter - turns a DXF drawing into a G-code program with the built-in reader: one
// scan, optional cut ordering and one written block per cut priority, inside the program frame
// ("M06" … "M05", "G00 X0 Y0") that "Generate gcode" writes. Takes the page's row settings as
// plain data, so the import page and the command line run exactly the same conversion.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "import/DxfReader.h"
#include "import/GcodeWriter.h"
#include "import/ImportTypes.h"

namespace vorn {

enum class ConvertOutcome { Completed, InvalidFormat, OutOfMemory, InvalidOutput };

// The units of a drawing's program, from the drawing's $INSUNITS.
struct ProgramUnits {
  int gcode = 0;       // 20 (inches) or 21 (millimetres) written at the start; 0: none
  double scale = 1;    // drawing units to program units
  double perInch = 1;  // program units in an inch: the rows' values are in inches
};
ProgramUnits unitsOfDrawing(int insunits);

struct ConvertResult {
  ConvertOutcome outcome = ConvertOutcome::Completed;
  size_t entities = 0;   // records written, depth passes included, all priorities
  size_t tokensCut = 0;  // tokens longer than 99 characters, cut
  size_t namesCut = 0;   // entity layer names longer than 31 characters, cut
  std::map<std::string, size_t> skipped;  // what was found and not cut, by kind
  ProgramUnits units;
  CutExtents extents;   // of the cuts as written, in the program's units
  CutExtents drawn;     // of the cuts where the drawing has them (before any placement)
  std::vector<size_t> objects;  // entities cut, by layer
};

// What loading a drawing shows before anything is converted: its layers, the entities that
// give cuts on each, what is not cut, its units and the extents of its cuts on the layers that
// are shown (in the program's units, where the drawing has them).
struct DrawingSurvey {
  bool read = false;
  std::string problem;  // why the drawing could not be read
  std::vector<DrawingLayer> layers;
  std::vector<size_t> objects;
  std::map<std::string, size_t> skipped;
  ProgramUnits units;
  CutExtents extents;
};
DrawingSurvey surveyDrawing(const std::string& path);

// Converts state.inputPath (DXF or SVG) into `out` for every priority record in order. Publishes the final
// status text to `state`. `out` must be open; nothing is converted otherwise. `drawing`, when
// given, is state.inputPath already read (openDrawing), so that the file is read only once; its
// text is let go after the last scan, so the conversion spends it.
ConvertResult convertBuiltIn(ImportState& state, const std::vector<DrawingLayer>& layers,
                             const std::vector<CutPriority>& priorities, const LayerRows& rows,
                             const ConvertOptions& options, GcodeOutput& out,
                             PreviewLists& preview, ConversionStatus& status,
                             DxfTokenizer* drawing = nullptr);

// The program's path for a drawing: the input path with the first ".dxf" (else a closing
// ".svg", else the first ".dst") from index 4 on replaced by ".gcode" (built-in converter) or ".dgcode" (reader-control
// converter, always for ".dst"). The file name is lower-cased; the folders keep their case,
// since folders here are case-sensitive. Nothing when the path has neither extension.
struct OutputName {
  std::string path;
  bool readerControl = false;  // the program must be written by the reader-control converter
};
std::optional<OutputName> deriveOutputPath(const std::string& input, bool readerControl);

// Sets each row's caption to its layer's name and switches on the rows that have a layer, as
// loading a drawing does on the page.
void fillRowsFromLayers(LayerRows& rows, const std::vector<DrawingLayer>& layers);

enum class GenerateOutcome {
  Converted,           // the program is complete
  ConversionFailed,    // the file is framed but the conversion ended with a failure text
  NoOutputName,        // the drawing's path has neither ".dxf" nor ".dst": nothing done
  CannotOpenOutput,    // "Cannot open gcode file!": nothing converted
  NeedsReaderControl,  // the reader-control converter is required but none was given
  Declined,            // the operator chose to keep an existing program file: nothing written
  UnreadableDrawing,   // an SVG document that cannot be read or holds nothing: nothing done
  NothingToCut,        // the drawing converted to no cut at all: nothing written
};

struct GenerateResult {
  GenerateOutcome outcome = GenerateOutcome::Converted;
  ConvertResult convert;
  std::string outputPath;
  std::string reason;  // UnreadableDrawing: why, naming the file; CannotOpenOutput: a refused path
  bool keptExisting = false;  // failed: the program already under outputPath was left alone
};

// Writes the program for state.inputPath as "Generate gcode" does: names and creates the output
// (or uses `outputOverride`), frames it, converts with the built-in reader (or with
// `readerControlConverter` when `readerControl` is set or the drawing is a ".dst"). Sets every
// row's Objects to 0. With an override any drawing path will do. The program is written beside
// its name and renamed into place when complete; a failed conversion leaves its framed part
// only where no program stood before, and a drawing with nothing to cut writes nothing. The
// final status text is in state.statusText. `drawing`, when given, is the drawing already read
// (the built-in converter then reads no file).
GenerateResult generateProgram(ImportState& state, LayerRows& rows, bool readerControl,
                               const ConvertOptions& options, PreviewLists& preview,
                               const ConvertProgress& progress,
                               const std::optional<std::string>& outputOverride = std::nullopt,
                               const std::function<void(GcodeOutput&)>& readerControlConverter = {},
                               DxfTokenizer* drawing = nullptr);

}  // namespace vorn
