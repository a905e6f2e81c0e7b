// Fuzz target: the built-in DXF reader over arbitrary bytes - layer table, one priority scan with
// every row on, the ordering and the writer into a scratch stream. Must neither crash nor hang; the
// store is kept small (2000 records) so that runaway depths end as "out of memory" quickly.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "import/DxfReader.h"
#include "import/GcodeWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorn;
  DxfTokenizer in(std::string(reinterpret_cast<const char*>(data), size));
  std::vector<DrawingLayer> layers = readLayerTable(in);
  EntityStore store(2000);
  ImportState state;
  ConversionStatus status(&state, {});
  const ScanOutcome outcome =
      scanPriorityEntities(in, 1, layers, {true, true, true, true, true}, store, status);
  if (outcome != ScanOutcome::Completed) return 0;
  orderEntities(store, 0, 0.2f, status);
  FILE* sink = std::fopen("/dev/null", "w");
  if (!sink) return 0;
  GcodeOutput out = GcodeOutput::borrow(sink);
  LayerRows rows = initialLayerRows();
  static PreviewLists preview;
  WriterState writer;
  writePriorityBlock(out, store, layers, 1, CutPriority{}, rows, ConvertOptions{}, writer, preview,
                     status);
  out.close();
  std::fclose(sink);
  return 0;
}
