// Helpers of the import tests: drawings written as text, scratch folders, conversions of a
// drawing text into program lines.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "import/BuiltInConverter.h"
#include "support/ScratchDir.h"

namespace vorn::test {

// Joins group codes and values, one per line.
std::string Lines(std::initializer_list<std::string_view> lines);
// A drawing with only an ENTITIES section holding `body`.
std::string EntitiesOnly(const std::string& body);
// A drawing with a layer table of `layers` and an ENTITIES section holding `body`.
std::string WithLayers(const std::vector<std::string>& layers, const std::string& body);
// An entity: "0", its name, "8", its layer, then the code/value pairs given.
std::string Entity(std::string_view name, std::string_view layer,
                   std::initializer_list<std::pair<int, double>> groups);

std::string FixturePath(const std::string& name);
std::vector<std::string> ReadLines(const std::string& path);

struct Scan {
  ScanOutcome outcome;
  std::vector<CutEntity> records;
  std::vector<DrawingLayer> layers;
  std::string status;
  std::vector<std::string> statusTexts;  // every text set, in order
  ScanCounters counters;
};
// Reads the layer table of `text` and scans it for priority 1 with the rows given.
// Without rows given every layer's row is on.
Scan ScanText(const std::string& text, std::vector<bool> rowEnabled = {});

struct Program {
  GenerateResult result;
  ImportState state;
  std::vector<std::string> lines;
  PreviewLists preview;
};
// Runs Generate on `text` saved as a .dxf, with the rows filled from its layers.
// `adjust` changes the rows after they were filled.
Program Convert(const std::string& text, const std::function<void(LayerRows&)>& adjust = {},
                ConvertOptions options = {});

}  // namespace vorn::test
