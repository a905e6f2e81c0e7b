// vorn convert - turns a DXF or SVG drawing into a G-code program headless, exactly as the import
// page's "Generate gcode" does, with the page's initial row settings unless told otherwise.
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "cli/MaterialOption.h"
#include "core/InputFile.h"
#include "import/BuiltInConverter.h"
#include "import/DrawingFile.h"
#include "import/DrawingReaderControl.h"
#include "config/MachineSettings.h"
#include "core/MachineOptions.h"
#include "workbench/RecipeApply.h"

namespace {

using vorn::cli::fail;

// "12" → 12: a row number, one per layer of the drawing.
std::optional<size_t> parseRowIndex(const std::string& text, size_t rowCount) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  size_t index = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    index = index * 10 + static_cast<size_t>(c - '0');
  }
  if (index >= rowCount) return std::nullopt;
  return index;
}

std::string rowRange(size_t rowCount) {
  return rowCount <= 1 ? std::string("0") : "0 to " + std::to_string(rowCount - 1);
}

std::optional<double> parseNumber(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text.c_str(), &end);
  if (*end != '\0' || errno == ERANGE || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::string withoutLineEnd(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// The one line on standard error for a conversion that did not complete.
int conversionFailed(const vorn::ImportState& state, const vorn::GenerateResult& result) {
  const std::string why = withoutLineEnd(state.statusText);
  return fail("the conversion of '" + state.inputPath + "' failed" +
                  (why.empty() ? std::string() : " (" + why + ")") + "; " + result.outputPath +
                  (result.keptExisting ? " was left as it was" : " was not written"),
              1);
}

// A drawing kept where it was drawn may lie where the machine cannot go from X0 Y0.
void warnOffTravel(const vorn::CommandLineArgs& args, const vorn::ConvertResult& convert) {
  if (convert.extents.empty) return;
  vorn::MachineOptions machine;
  vorn::MachineSettings settings;
  if (vorn::readMachineOptions(args, machine).empty()) {
    const vorn::SettingsReadResult read = vorn::readSettingsFile(machine.paths().settingsFile, settings);
    if (read.outcome.ok()) settings = read.contents.values;
  }
  const double perInch = convert.units.perInch;
  const vorn::CutExtents& box = convert.extents;
  const double width = settings.axisLengthX * perInch, height = settings.axisLengthY * perInch;
  if (box.xMin >= 0 && box.yMin >= 0 && box.xMax <= width && box.yMax <= height) return;
  std::fprintf(stderr,
               "vorn: warning: the drawing lies at X %.4f to %.4f, Y %.4f to %.4f, beyond the "
               "travel from X0 Y0 (X 0 to %.4f, Y 0 to %.4f); --place origin moves its "
               "lower-left corner to X0 Y0\n",
               box.xMin, box.xMax, box.yMin, box.yMax, width, height);
}

int runConvert(const std::vector<std::string>& argv) {
  // "-o OUT" is the one short option; take it out before the long options are read.
  std::vector<std::string> rest;
  std::optional<std::string> output;
  for (size_t i = 0; i < argv.size(); ++i) {
    if (argv[i] == "-o") {
      if (i + 1 >= argv.size()) return fail("-o needs a value");
      output = argv[++i];
    } else if (argv[i].size() > 2 && argv[i].compare(0, 2, "-o") == 0) {
      output = argv[i].substr(2);
    } else {
      rest.push_back(argv[i]);
    }
  }
  vorn::CommandLineArgs args(rest, {"sort"});
  if (!args.error().empty()) return fail(args.error());
  std::vector<std::string> known = vorn::machineOptionNames();
  known.insert(known.end(),
               {"reader", "sort", "sort-order", "place", "row", "row-off", "output", "material"});
  const auto unknown = args.unknown(known);
  if (!unknown.empty()) return fail("unknown option " + unknown.front());
  if (args.positional().size() != 1) return fail("convert needs one drawing: convert DRAWING [-o OUT]");
  if (auto longOutput = args.value("output")) output = *longOutput;
  if (output && output->empty()) return fail("-o needs a value");

  const std::string reader = args.valueOr("reader", "builtin");
  if (reader != "builtin" && reader != "control") {
    return fail("--reader must be builtin or control, not '" + reader + "'");
  }

  const vorn::Outcome readable = vorn::checkInputFile(args.positional().front());
  if (!readable.ok()) {
    return fail(readable.reason());
  }
  vorn::ImportState state;
  // The page always holds the drawing's full path; the output name is derived from it.
  std::error_code pathError;
  const std::filesystem::path full = std::filesystem::absolute(args.positional().front(), pathError);
  state.inputPath = pathError ? args.positional().front() : full.lexically_normal().string();
  vorn::LayerRows rows = vorn::initialLayerRows();
  // A stitch drawing always goes to the reader-control converter, as on the page.
  const std::optional<vorn::OutputName> derived = vorn::deriveOutputPath(state.inputPath, false);
  const bool useControl = reader == "control" || (derived && derived->readerControl);
  // The rows of a loaded drawing: one per layer, switched on, captioned with the layer's name.
  vorn::DrawingReaderControl control;
  bool drawingRead = true;
  // The built-in converter works from this one read of the file.
  std::optional<vorn::DxfTokenizer> drawing;
  if (useControl) {
    drawingRead = vorn::loadDrawing(control, state.inputPath, rows).loaded;
    // Nothing is written for a drawing the control could not read whole.
    if (!drawingRead) return fail("the drawing-reader control cannot read it: " + control.problem(), 1);
    // Nor one it would convert only in part.
    if (const std::string kinds = vorn::kindsNotConverted(control); !kinds.empty()) {
      return fail("the drawing-reader control cannot convert what '" + state.inputPath +
                      "' holds (" + kinds + "); the built-in reader (--reader builtin) does",
                  1);
    }
  } else {
    drawing = vorn::openDrawing(state.inputPath);
    vorn::fillRowsFromLayers(rows, drawing ? vorn::readLayerTable(*drawing)
                                           : vorn::readLayerTable(state.inputPath));
  }
  std::string materialError;
  if (const auto recipe = vorn::cli::RecipeFromOption(args, materialError)) {
    for (vorn::LayerRow& row : rows) {
      if (row.enabled) vorn::ApplyRecipeToRow(row, *recipe);
    }
  } else if (!materialError.empty()) {
    return fail(materialError);
  }
  for (const std::string& given : args.values("row")) {
    const size_t eq = given.find('=');
    const size_t comma = given.find(',', eq == std::string::npos ? 0 : eq);
    const size_t second = comma == std::string::npos ? comma : given.find(',', comma + 1);
    std::optional<size_t> index;
    std::optional<double> velocity, watts, loops = 1.0;
    if (eq != std::string::npos && comma != std::string::npos) {
      index = parseRowIndex(given.substr(0, eq), rows.size());
      velocity = parseNumber(given.substr(eq + 1, comma - eq - 1));
      watts = parseNumber(given.substr(comma + 1, second == std::string::npos
                                                      ? std::string::npos
                                                      : second - comma - 1));
      if (second != std::string::npos) loops = parseNumber(given.substr(second + 1));
    }
    const bool loopsSound = loops && *loops >= 1 && *loops <= 1000 && *loops == std::floor(*loops);
    if (!index || !velocity || !watts || !loopsSound) {
      return fail("--row needs I=VELOCITY,WATTS[,LOOPS] with I from " + rowRange(rows.size()) +
                  " and LOOPS from 1 to 1000, not '" + given + "'");
    }
    rows[*index].xyVelocity = *velocity;
    rows[*index].watts = *watts;
    rows[*index].loops = static_cast<int>(*loops);
  }
  for (const std::string& given : args.values("row-off")) {
    const std::optional<size_t> index = parseRowIndex(given, rows.size());
    if (!index) return fail("--row-off needs a row from " + rowRange(rows.size()) + ", not '" + given + "'");
    rows[*index].enabled = false;
  }

  vorn::ConvertOptions options;
  options.sortObjects = args.has("sort");
  if (auto order = args.value("sort-order")) {
    if (*order == "nearest") {
      options.sortOrder = vorn::SortOrder::Nearest;
    } else if (*order == "inner-first") {
      options.sortOrder = vorn::SortOrder::InnerFirst;
    } else {
      return fail("--sort-order must be inner-first or nearest, not '" + *order + "'");
    }
    options.sortObjects = true;
  }
  const std::string place = args.valueOr("place", "drawing");
  if (place != "drawing" && place != "origin") {
    return fail("--place must be drawing or origin, not '" + place + "'");
  }
  options.placeAtOrigin = place == "origin";
  const bool showProgress = isatty(STDERR_FILENO) == 1;
  bool progressShown = false;
  const vorn::ConvertProgress progress = [&](std::string_view text, bool) {
    if (!showProgress) return;
    std::fprintf(stderr, "\r%-60.60s", withoutLineEnd(std::string(text)).c_str());
    std::fflush(stderr);
    progressShown = true;
  };

  vorn::PreviewLists preview;
  const auto readerControlConverter = [&control, &rows](vorn::GcodeOutput& out) {
    vorn::convertWithReaderControl(control, rows, out);
  };
  const vorn::GenerateResult result = vorn::generateProgram(
      state, rows, useControl, options, preview, progress, output, readerControlConverter,
      drawing ? &*drawing : nullptr);
  if (progressShown) std::fprintf(stderr, "\r%-60s\r", "");

  switch (result.outcome) {
    case vorn::GenerateOutcome::NoOutputName:
      return fail("'" + state.inputPath + "' is neither a .dxf, .svg nor .dst drawing; give -o OUT");
    case vorn::GenerateOutcome::UnreadableDrawing:
      return fail(result.reason);
    case vorn::GenerateOutcome::NeedsReaderControl:  // never: the converter is given
      return fail("no reader-control converter");
    case vorn::GenerateOutcome::Declined:  // never: the command asks no question
      return fail("the existing program was kept");
    case vorn::GenerateOutcome::NothingToCut: {
      const std::string found = vorn::skippedKinds(result.convert.skipped);
      return fail("nothing to cut in '" + state.inputPath + "': " +
                      (found.empty() ? std::string("no entities found")
                                     : "found only what is not cut (" + found + ")") +
                      "; " + result.outputPath + " was not written",
                  1);
    }
    case vorn::GenerateOutcome::CannotOpenOutput:
      if (!result.reason.empty()) return fail(result.reason, 1);
      std::fprintf(stderr, "vorn: %s (%s)\n", vorn::kTextCannotOpenGcode, result.outputPath.c_str());
      return 1;
    case vorn::GenerateOutcome::Converted:
    case vorn::GenerateOutcome::ConversionFailed:
      break;
  }
  const vorn::ConvertResult& convert = result.convert;
  if (convert.tokensCut > 0) {
    std::fprintf(stderr, "vorn: warning: %zu token(s) longer than 99 characters were cut\n",
                 convert.tokensCut);
  }
  if (convert.namesCut > 0) {
    std::fprintf(stderr, "vorn: warning: %zu layer name(s) longer than 31 characters were cut\n",
                 convert.namesCut);
  }
  if (preview.dropped > 0) {
    std::fprintf(stderr, "vorn: note: %zu preview point(s) beyond %zu left out of the preview\n",
                 preview.dropped, vorn::PreviewLists::kCapacity);
  }
  if (useControl) {
    // The reader-control converter has no status texts; it counts entities per row.
    size_t entities = 0;
    for (const vorn::LayerRow& row : rows) entities += static_cast<size_t>(row.objects);
    if (!state.statusText.empty()) std::printf("%s\n", withoutLineEnd(state.statusText).c_str());
    if (result.outcome != vorn::GenerateOutcome::Converted) {
      std::printf("%zu entities converted; %s %s\n", entities, result.outputPath.c_str(),
                  result.keptExisting ? "was left as it was" : "was not written");
      return conversionFailed(state, result);
    }
    std::printf("%zu entities written to %s\n", entities, result.outputPath.c_str());
    if (!drawingRead) {
      std::fprintf(stderr, "vorn: the drawing-reader control could not read '%s'\n",
                   state.inputPath.c_str());
      return 1;
    }
    return 0;
  }
  std::printf("%s\n", withoutLineEnd(state.statusText).c_str());
  if (!convert.skipped.empty()) {
    std::printf("not cut: %s\n", vorn::skippedKinds(convert.skipped).c_str());
  }
  if (convert.units.gcode != 0) {
    std::printf("program in %s (G%d), as the drawing's units say\n",
                convert.units.gcode == 21 ? "millimetres" : "inches", convert.units.gcode);
  }
  if (!options.placeAtOrigin) warnOffTravel(args, convert);
  if (result.outcome == vorn::GenerateOutcome::Converted) {
    std::printf("%zu entities written to %s\n", convert.entities, result.outputPath.c_str());
    return 0;
  }
  std::printf("%zu entities converted; %s %s\n", convert.entities, result.outputPath.c_str(),
              result.keptExisting ? "was left as it was" : "was not written");
  return conversionFailed(state, result);
}

}  // namespace

VORN_CLI_COMMAND("convert",
                 "convert DRAWING [-o OUT] [--reader builtin|control] [--sort] "
                 "[--sort-order inner-first|nearest] [--place drawing|origin] "
                 "[--material NAME] [--row I=VELOCITY,WATTS[,LOOPS]]... [--row-off I]",
                 "turn a DXF or SVG drawing into a G-code program", runConvert);
