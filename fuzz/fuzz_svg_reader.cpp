// Fuzz target: the SVG reader over arbitrary bytes, and the DXF text it makes through the
// built-in reader's layer table and scan. Must neither crash nor hang.
#include <cstddef>
#include <cstdint>
#include <string>

#include "import/DxfReader.h"
#include "import/SvgReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorn;
  const SvgReadResult read =
      readSvgData(std::string(reinterpret_cast<const char*>(data), size), "fuzz.svg");
  if (!read.drawing) return 0;
  DxfTokenizer in(svgDrawingToDxf(*read.drawing));
  const std::vector<DrawingLayer> layers = readLayerTable(in);
  EntityStore store(20000);
  ConversionStatus status(nullptr, {});
  scanPriorityEntities(in, 1, layers, {true, true, true, true, true}, store, status);
  return 0;
}
