/*
 * Test drawings are built as text, one group code or value per line, with an entity's groups
 * wrapped in an ENTITIES section and, optionally, a layer table ahead of it. ScanText runs the
 * layer-table reader and then the priority-1 entity scan over one in-memory tokenizer, collecting
 * the records, counters and every status text. Convert saves the text as a scratch .dxf, fills the
 * rows from its layers, lets the caller adjust them, runs generateProgram and reads the written
 * program back.
 */
#include "ImportTestSupport.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/Format.h"

namespace vorn::test {

std::string Lines(std::initializer_list<std::string_view> lines) {
  std::string out;
  for (std::string_view line : lines) {
    out.append(line);
    out.push_back('\n');
  }
  return out;
}

std::string EntitiesOnly(const std::string& body) {
  return Lines({"0", "SECTION", "2", "ENTITIES"}) + body + Lines({"0", "ENDSEC", "0", "EOF"});
}

std::string WithLayers(const std::vector<std::string>& layers, const std::string& body) {
  std::string out = Lines({"0", "SECTION", "2", "TABLES", "0", "TABLE", "2", "LAYER"});
  for (const std::string& name : layers) out += Lines({"0", "LAYER", "2", name, "70", "0"});
  out += Lines({"0", "ENDTAB", "0", "ENDSEC"});
  return out + EntitiesOnly(body);
}

std::string Entity(std::string_view name, std::string_view layer,
                   std::initializer_list<std::pair<int, double>> groups) {
  std::string out = Lines({"0", name, "8", layer});
  // %.17g writes each double so that it reads back exactly, so the reader gets the value given.
  for (const auto& [code, value] : groups) out += format("%d\n%.17g\n", code, value);
  return out;
}

std::string FixturePath(const std::string& name) {
  return std::string(VORN_SOURCE_DIR) + "/tests/fixtures/import/" + name;
}

std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

Scan ScanText(const std::string& text, std::vector<bool> rowEnabled) {
  Scan scan;
  DxfTokenizer in(text);
  // Both reads use the same tokenizer in turn: the layer table first, then the entities.
  scan.layers = readLayerTable(in);
  // With no rows given, one enabled row is assumed for each layer read.
  if (rowEnabled.empty()) rowEnabled.assign(scan.layers.size(), true);
  EntityStore store;
  ConversionStatus status(nullptr, [&scan](std::string_view t, bool) {
    scan.statusTexts.emplace_back(t);
  });
  scan.outcome = scanPriorityEntities(in, 1, scan.layers, rowEnabled, store, status, &scan.counters);
  scan.records = store.records();
  scan.status = status.text();
  return scan;
}

Program Convert(const std::string& text, const std::function<void(LayerRows&)>& adjust,
                ConvertOptions options) {
  LayerRows rows = initialLayerRows();
  ScratchDir dir;
  Program program;
  program.state.inputPath = dir.write("drawing.dxf", text);
  fillRowsFromLayers(rows, readLayerTable(program.state.inputPath));
  if (adjust) adjust(rows);
  program.result =
      generateProgram(program.state, rows, false, options, program.preview, ConvertProgress{});
  // No output path was given, so the program's name comes from the drawing's. It is read from
  // result.outputPath while `dir` is still in scope.
  program.lines = ReadLines(program.result.outputPath);
  return program;
}

}  // namespace vorn::test
