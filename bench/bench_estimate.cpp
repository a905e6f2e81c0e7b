// The time estimate of a one-million-line G-code program: the whole run made on a private
// simulated controller on a virtual clock, as "vorn info" and the G-code page make it (the same
// program as "vorn run" is measured on in bench/cli_figures.sh).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "workbench/JobEstimate.h"

namespace {

const std::string& programPath() {
  static const std::string path = [] {
    auto p = std::filesystem::temp_directory_path() / "vorn_bench_estimate_1m.gcode";
    std::FILE* f = std::fopen(p.c_str(), "wb");
    for (int block = 0; block * 100 < 1000000; ++block) {
      const double x0 = 1 + (block % 100) * 0.25, y0 = 1 + (block / 100 % 100) * 0.25;
      std::fprintf(f, "G00 X%.4f Y%.4f\nG01 Z-0.0100 F2.00\n", x0, y0);
      for (int k = 1; k <= 95; ++k)
        std::fprintf(f, "G01 X%.4f Y%.4f\n", x0 + k * 0.002, y0 + (k % 2) * 0.1);
      std::fprintf(f, "G02 X%.4f Y%.4f I0.0000 J-0.0500\n", x0 + 0.24, y0 + 0.05);
      std::fprintf(f, "G03 X%.4f Y%.4f I0.0500 J0.0000\n", x0 + 0.19, y0 + 0.1);
      std::fprintf(f, "G00 Z0.2000\n");
    }
    std::fclose(f);
    return p.string();
  }();
  return path;
}

void BM_EstimateMillionLines(benchmark::State& state) {
  vorn::EstimateSetup setup;
  setup.dataDir = VORN_SOURCE_DIR "/share";
  setup.timing.armed = true;
  vorn::Estimate estimate;
  for (auto _ : state) {
    estimate = vorn::estimateProgram(programPath(), setup);
    if (!estimate.ok) state.SkipWithError(estimate.problem.c_str());
  }
  state.counters["machine_s"] = double(estimate.machineMs) / 1000;
  state.counters["timeline_points"] = double(estimate.timeline.size());
}
BENCHMARK(BM_EstimateMillionLines)->Unit(benchmark::kSecond)->Iterations(1)->MeasureProcessCPUTime();

}  // namespace
