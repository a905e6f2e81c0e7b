// Fuzz target: the drawing-reader control (dxflib) over arbitrary bytes - the bytes become a
// drawing file, the control loads it and, when it could be read, the reader-control converter
// writes its program with every layer row on. Must neither crash nor hang.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "import/DrawingReaderControl.h"
#include "import/GcodeWriter.h"

namespace {

// One scratch drawing per process, rewritten for every input; removed when the process ends.
struct ScratchDrawing {
  std::string path = (std::filesystem::temp_directory_path() /
                      ("vorn-fuzz-dxf-control-" + std::to_string(getpid()) + ".dxf"))
                         .string();
  ~ScratchDrawing() { std::remove(path.c_str()); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorn;
  static ScratchDrawing drawing;
  FILE* file = std::fopen(drawing.path.c_str(), "wb");
  if (!file) return 0;
  const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
  if (std::fclose(file) != 0 || !written) return 0;

  DrawingReaderControl control;
  LayerRows rows = initialLayerRows();
  if (!loadDrawing(control, drawing.path, rows).loaded) return 0;
  // The program itself is of no interest here; only writing it must go well.
  FILE* sink = std::fopen("/dev/null", "w");
  if (!sink) return 0;
  {
    GcodeOutput out = GcodeOutput::borrow(sink);
    convertWithReaderControl(control, rows, out);
    out.close();
  }
  std::fclose(sink);
  return 0;
}
