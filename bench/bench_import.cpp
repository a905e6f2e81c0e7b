// Drawing import: a whole conversion with "Sort objects" of generated drawings, and the cut
// ordering alone, the k-d tree ordering against the plain quadratic search.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <dxflib/dl_creationadapter.h>
#include <dxflib/dl_dxf.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <string>

#include "import/BuiltInConverter.h"

namespace {

using namespace vorn;

// A drawing of `count` entities scattered over 500 x 500 units: lines, arcs, circles and
// four-vertex polylines, some cut deeper than one step.
std::string GenerateDrawing(size_t count) {
  std::mt19937 rng(1234);
  std::uniform_real_distribution<double> at(0, 500), size(0.5, 5), angle(0, 360);
  std::uniform_int_distribution<int> kind(0, 9);
  std::string text = "0\nSECTION\n2\nENTITIES\n";
  char line[512];
  size_t made = 0;
  while (made < count) {
    const double x = at(rng), y = at(rng), s = size(rng);
    const double z = kind(rng) == 0 ? -0.4 : 0.0;
    const int k = kind(rng);
    if (k < 5) {
      std::snprintf(line, sizeof line, "0\nLINE\n8\n0\n10\n%.4f\n20\n%.4f\n30\n%.2f\n11\n%.4f\n21\n%.4f\n31\n%.2f\n",
                    x, y, z, x + s, y + s / 2, z);
      made += 1;
    } else if (k < 7) {
      std::snprintf(line, sizeof line, "0\nARC\n8\n0\n10\n%.4f\n20\n%.4f\n30\n%.2f\n40\n%.4f\n50\n%.1f\n51\n%.1f\n",
                    x, y, z, s, angle(rng), angle(rng));
      made += 1;
    } else if (k < 9) {
      std::snprintf(line, sizeof line, "0\nCIRCLE\n8\n0\n10\n%.4f\n20\n%.4f\n30\n%.2f\n40\n%.4f\n", x, y,
                    z, s);
      made += 1;
    } else {
      std::snprintf(line, sizeof line,
                    "0\nLWPOLYLINE\n8\n0\n90\n4\n70\n1\n10\n%.4f\n20\n%.4f\n10\n%.4f\n20\n%.4f\n42\n0.5\n"
                    "10\n%.4f\n20\n%.4f\n10\n%.4f\n20\n%.4f\n",
                    x, y, x + s, y, x + s, y + s, x, y + s);
      made += 4;
    }
    text += line;
  }
  return text + "0\nENDSEC\n0\nEOF\n";
}

std::string WriteDrawing(size_t count) {
  const std::string path = "/tmp/vorn-bench-import-" + std::to_string(getpid()) + "-" +
                           std::to_string(count) + ".dxf";
  FILE* file = std::fopen(path.c_str(), "w");
  const std::string text = GenerateDrawing(count);
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
  return path;
}

// The whole conversion as "vorn convert" runs it: the drawing read once, its layers, the scan,
// the ordering when sorted (second argument 1: inner shapes first, 2: the nearest-neighbour tour
// alone) and the program written to a file.
void BM_Convert(benchmark::State& state) {
  const std::string drawing = WriteDrawing(static_cast<size_t>(state.range(0)));
  const std::string program = drawing.substr(0, drawing.size() - 4) + ".gcode";
  ConvertOptions options;
  options.sortObjects = state.range(1) != 0;
  options.sortOrder = state.range(1) == 2 ? SortOrder::Nearest : SortOrder::InnerFirst;
  PreviewLists preview;
  size_t entities = 0;
  for (auto _ : state) {
    ImportState import;
    import.inputPath = drawing;
    std::optional<DxfTokenizer> read = DxfTokenizer::open(drawing);
    LayerRows rows = initialLayerRows();
    fillRowsFromLayers(rows, readLayerTable(*read));
    const GenerateResult result =
        generateProgram(import, rows, false, options, preview, {}, program, {}, &*read);
    if (result.outcome != GenerateOutcome::Converted) state.SkipWithError("conversion failed");
    entities = result.convert.entities;
  }
  state.counters["records"] = static_cast<double>(entities);
  state.counters["MB_out"] = static_cast<double>(std::filesystem::file_size(program)) / 1e6;
  std::remove(drawing.c_str());
  std::remove(program.c_str());
}
BENCHMARK(BM_Convert)
    ->Args({1000, 1})->Args({10000, 1})->Args({100000, 1})->Args({100000, 2})->Args({100000, 0})
    ->Unit(benchmark::kMillisecond);

// The yardstick: dxflib reading the same drawing and only counting what it finds.
struct CountingReader : DL_CreationAdapter {
  long entities = 0;
  void addLine(const DL_LineData&) override { ++entities; }
  void addArc(const DL_ArcData&) override { ++entities; }
  void addCircle(const DL_CircleData&) override { ++entities; }
  void addPolyline(const DL_PolylineData&) override { ++entities; }
  void addVertex(const DL_VertexData&) override { ++entities; }
};

void BM_DxflibCountYardstick(benchmark::State& state) {
  const std::string drawing = WriteDrawing(static_cast<size_t>(state.range(0)));
  long entities = 0;
  for (auto _ : state) {
    CountingReader reader;
    DL_Dxf dxf;
    if (!dxf.in(drawing, &reader)) state.SkipWithError("dxflib cannot read the drawing");
    entities = reader.entities;
  }
  state.counters["entities_and_vertices"] = static_cast<double>(entities);
  std::remove(drawing.c_str());
}
BENCHMARK(BM_DxflibCountYardstick)->Arg(100000)->Unit(benchmark::kMillisecond);

// One coordinate written as "%.4f" by the program's own digits (0) and by the C library (1).
void BM_WriteNumber(benchmark::State& state) {
  FILE* sink = std::fopen("/dev/null", "w");
  GcodeOutput out = GcodeOutput::borrow(sink);
  out.useLibraryDigits(state.range(0) != 0);
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> at(-500, 500);
  std::vector<double> values(4096);
  for (double& v : values) v = at(rng);
  size_t i = 0;
  for (auto _ : state) out.fixed(values[i++ & 4095], 4).character('\n');
  out.close();
  std::fclose(sink);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_WriteNumber)->Arg(0)->Arg(1);

// The store a scan of the drawing leaves, ready to be ordered.
EntityStore ScannedStore(size_t count) {
  DxfTokenizer in(GenerateDrawing(count));
  const std::vector<DrawingLayer> layers = readLayerTable(in);
  EntityStore store;
  ConversionStatus status(nullptr, {});
  scanPriorityEntities(in, 1, layers, {true, true, true, true, true}, store, status);
  return store;
}

template <void (*Ordering)(EntityStore&, int, float, ConversionStatus&)>
void BM_Order(benchmark::State& state) {
  const EntityStore scanned = ScannedStore(static_cast<size_t>(state.range(0)));
  ConversionStatus status(nullptr, {});
  for (auto _ : state) {
    state.PauseTiming();
    EntityStore store = scanned;
    state.ResumeTiming();
    Ordering(store, 0, 0.2f, status);
    benchmark::DoNotOptimize(store.size());
  }
  state.counters["records"] = static_cast<double>(scanned.size());
}
BENCHMARK(BM_Order<orderEntities>)
    ->Name("BM_OrderFast")
    ->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)
    ->Unit(benchmark::kMillisecond);
// Inner shapes first: the containment of every shape and the tour of each depth.
void orderInnerFirstJoined(EntityStore& store, int priorityIndex, float safeHeight,
                           ConversionStatus& status) {
  orderInnerFirst(store, priorityIndex, safeHeight, 0.001, status);
}
BENCHMARK(BM_Order<orderInnerFirstJoined>)
    ->Name("BM_OrderInnerFirst")
    ->Arg(10000)->Arg(100000)
    ->Unit(benchmark::kMillisecond);

// The quadratic search needs minutes for 100,000 entities; it stops at 10,000.
BENCHMARK(BM_Order<orderEntitiesQuadratic>)
    ->Name("BM_OrderQuadratic")
    ->Arg(1000)->Arg(10000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
