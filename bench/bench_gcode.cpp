// Load and preview of a one-million-line G-code program (G00, G01 and G02 mixed), as the
// G-code page does them, and the one-reading survey "vorn info" makes of it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/Clock.h"
#include "core/Format.h"
#include "gcode/GcodePreview.h"
#include "gcode/GcodeProgram.h"
#include "gcode/GcodeRunner.h"
#include "gcode/ProgramCheck.h"
#include "gcode/ProgramSurvey.h"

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
      for (int k = 1; k <= 95; ++k)
        std::fprintf(f, "G01 X%.4f Y%.4f\n", x0 + k * 0.01, y0 + (k % 2) * 0.5);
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

// What the G-code page does with a program it opens (and "vorn info" did before it had the
// survey): load the list, preview it into the stores, check it for the runner.
void BM_LoadPreviewAndCheck(benchmark::State& state) {
  const std::string& path = programPath();
  StandaloneInterpreterHost host;
  GcodeInterpreter interpreter(host);
  PreviewStores stores;
  for (auto _ : state) {
    GcodeProgram program;
    program.loadFile(path);
    GcodeModal modal;
    benchmark::DoNotOptimize(previewProgram(program, interpreter, modal, stores).listLines);
    benchmark::DoNotOptimize(
        checkProgram(program, host.inputs, interpreter.offsets(), vorn::Units::Inches,
                     {250, 250, 1})
            .totalMotion);
  }
}
BENCHMARK(BM_LoadPreviewAndCheck)->Unit(benchmark::kMillisecond);

// The same figures as "vorn info" finds them: one reading, each line parsed once, nothing kept.
void BM_InfoSurvey(benchmark::State& state) {
  const std::string& path = programPath();
  StandaloneInterpreterHost host;
  ProgramSurvey survey;
  for (auto _ : state) {
    surveyProgramFile(path, {host, {}, {250, 250, 1}}, survey);
    benchmark::DoNotOptimize(survey.check.totalMotion);
  }
  state.counters["lines"] = double(survey.listLines);
  state.counters["issues"] = double(survey.check.issueCount);
}
BENCHMARK(BM_InfoSurvey)->Unit(benchmark::kMillisecond);

// The yardstick of loading: reading the file and counting its lines, as "wc -l" does.
void BM_CountLinesYardstick(benchmark::State& state) {
  const std::string& path = programPath();
  std::vector<char> chunk(size_t{1} << 16);
  size_t lines = 0;
  for (auto _ : state) {
    lines = 0;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    size_t got;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), f)) > 0) {
      for (const char* p = chunk.data(), *end = p + got;
           (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p))));
           ++p) {
        ++lines;
      }
    }
    std::fclose(f);
    benchmark::DoNotOptimize(lines);
  }
  state.counters["lines"] = double(lines);
}
BENCHMARK(BM_CountLinesYardstick)->Unit(benchmark::kMillisecond);

// A controller that accepts everything and always has its whole segment buffer free, with a
// panel that never reports motion: every tick reads its full budget of lines.
class QuietHost final : public RunnerHost {
 public:
  vorn::VirtualClock virtualClock;
  size_t commands = 0;
  void sendCommand(const std::string& text) override {
    ++commands;
    response_ = text == "LM?" ? "511\r\n:" : ":";
  }
  vorn::Outcome query(const std::string& text) override {
    sendCommand(text);
    return vorn::Outcome::done();
  }
  std::string lastResponse() const override { return response_; }
  void logWrite(const std::string&, const std::string&) override {}
  vorn::Clock& clock() override { return virtualClock; }
  bool armed() const override { return true; }
  void setLaser(bool) override {}
  void showLaserOn() override {}
  double xyVelocitySlide() const override { return 1; }
  void showRunSwitch(bool) override {}
  void showPaused(bool) override {}
  void showMessage(const std::string&) override {}
  void showProgress(double, const std::string&) override {}
  void showRunTime(const std::string&) override {}
  PositionReadouts positionReadouts() const override { return {}; }
  void jogSpeedSetup() override {}
  RunnerMachine machine() const override { return {}; }
  RunnerConstraints constraints() const override { return {}; }
  void showGcodeZ(double) override {}
  void stopOnFault(const std::string&) override {}
  InterpreterInputs interpreterInputs() const override { return {}; }
  vorn::Units units() const override { return vorn::Units::Inches; }
  void setUnits(vorn::Units) override {}
  void setXYVelocitySlide(double) override {}
  void setLaserPowerKnob(double) override {}
  void setZRange(float) override {}

 private:
  std::string response_;
};

// CPU time of one status tick while streaming the million-line program (up to 90 lines, their
// log lines and captions, and the batches they complete).
void BM_RunTick(benchmark::State& state) {
  GcodeProgram program;
  program.loadFile(programPath());
  QuietHost host;
  GcodeRunner runner(host, program);
  size_t ticks = 0, lines = 0;
  for (auto _ : state) {
    const int before = runner.working().linesProcessed;
    const RunState after = runner.runTick(false);
    lines += size_t(std::max(0, runner.working().linesProcessed - before));
    if (after == RunState::Idle) {
      state.PauseTiming();
      runner.startRun();
      runner.runTick(false);
      state.ResumeTiming();
    }
    ++ticks;
  }
  // The program's rapids hold a tick each, so this stays well below the budget of 90.
  state.counters["lines_per_tick"] = double(lines) / double(std::max<size_t>(ticks, 1));
}
BENCHMARK(BM_RunTick)->Unit(benchmark::kMicrosecond);

}  // namespace
