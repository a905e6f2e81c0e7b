// Load and preview of a one-million-line G-code program (G00, G01 and G02 mixed), as the
// G-code page and "vorn info" do them.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "gcode/GcodePreview.h"
#include "gcode/GcodeProgram.h"

namespace {

using namespace vorn::gcode;

// Every 100 lines: a rapid to the next cell, 96 cuts, and 2 quarter arcs.
const std::string& programPath() {
  static const std::string path = [] {
    auto p = std::filesystem::temp_directory_path() / "vorn_bench_1m.gcode";
    std::FILE* f = std::fopen(p.c_str(), "wb");
    for (int block = 0; block < 10000; ++block) {
      const double x0 = (block % 100) * 2.0, y0 = (block / 100) * 2.0;
      std::fprintf(f, "G00 X%.4f Y%.4f\n", x0, y0);
      std::fprintf(f, "G01 Z-0.0100 F2.00\n");
      for (int k = 1; k <= 95; ++k) std::fprintf(f, "G01 X%.4f Y%.4f\n", x0 + k * 0.01, y0 + (k % 2) * 0.5);
      std::fprintf(f, "G02 X%.4f Y%.4f I0.0000 J-0.2500\n", x0 + 1.2, y0 + 0.25);
      std::fprintf(f, "G03 X%.4f Y%.4f I0.2500 J0.0000\n", x0 + 1.45, y0 + 0.5);
      std::fprintf(f, "G00 Z0.2000\n");
    }
    std::fclose(f);
    return p.string();
  }();
  return path;
}

void BM_LoadProgram(benchmark::State& state) {
  const std::string& path = programPath();
  GcodeProgram program;
  for (auto _ : state) {
    program.loadFile(path);
    benchmark::DoNotOptimize(program.size());
  }
  state.counters["lines"] = double(program.size());
  state.counters["MB_held"] = double(program.bytesHeld()) / 1e6;
}
BENCHMARK(BM_LoadProgram)->Unit(benchmark::kMillisecond);

void BM_PreviewProgram(benchmark::State& state) {
  GcodeProgram program;
  program.loadFile(programPath());
  StandaloneInterpreterHost host;
  GcodeInterpreter interpreter(host);
  GcodeModal modal;
  PreviewStores stores;
  PreviewResult r;
  for (auto _ : state) {
    r = previewProgram(program, interpreter, modal, stores);
    benchmark::DoNotOptimize(r.feedPointsStored);
  }
  state.counters["feed_points"] = double(r.feedPointsStored);
  state.counters["feed_dropped"] = double(r.feedPointsDropped);
}
BENCHMARK(BM_PreviewProgram)->Unit(benchmark::kMillisecond);

void BM_LoadAndPreview(benchmark::State& state) {
  const std::string& path = programPath();
  StandaloneInterpreterHost host;
  GcodeInterpreter interpreter(host);
  PreviewStores stores;
  for (auto _ : state) {
    GcodeProgram program;
    program.loadFile(path);
    GcodeModal modal;
    benchmark::DoNotOptimize(previewProgram(program, interpreter, modal, stores).listLines);
  }
}
BENCHMARK(BM_LoadAndPreview)->Unit(benchmark::kMillisecond);

}  // namespace
