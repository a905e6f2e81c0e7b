// Simulated controller throughput: command strings per second through ControllerLink, and
// simulated seconds per CPU second of a long vector job.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <string>

#include "controller/ControllerLink.h"
#include "core/Clock.h"
#include "sim/SimLibrary.h"

namespace {

void BM_CommandsThroughLink(benchmark::State& state) {
  vorn::VirtualClock clock;
  vorn::sim::SimLibrary library(clock);
  vorn::ControllerLink link(library);
  link.controllerNumber = 1;
  link.open();
  const char* commands[] = {"LM?", "SP 20000,20000;VS20000,20000", "VP 1000,2000", "MG _TPX", "TC 1"};
  char response[128];
  size_t i = 0;
  for (auto _ : state) {
    link.command(commands[i++ % 5], response, sizeof response);
    if (i % 400 == 0) link.command("CSS", response, sizeof response);  // keep the buffer from filling
    benchmark::DoNotOptimize(response);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_CommandsThroughLink);

// A job of 500 segments (lines and arcs) at 1 in/s; counters report simulated seconds per
// CPU second.
void BM_LongVectorJob(benchmark::State& state) {
  double simulated = 0;
  for (auto _ : state) {
    vorn::VirtualClock clock;
    vorn::sim::SimController sim(clock);
    sim.command("CAS;VM XY;VS 20000;VA 256000;VD 256000");
    for (int i = 0; i < 250; ++i) {
      sim.command("VP " + std::to_string(2000 * (i % 50)) + "," + std::to_string(1000 * (i / 50)));
      sim.command("CR 2000,0,90");
    }
    sim.command("VE;BGS");
    int64_t start = clock.now().count();
    while (sim.sequenceActive(0)) clock.advance(std::chrono::milliseconds(100));
    simulated += static_cast<double>(clock.now().count() - start) * 1e-6;
  }
  state.counters["simulated_s_per_cpu_s"] = benchmark::Counter(simulated, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LongVectorJob)->Unit(benchmark::kMillisecond);

}  // namespace
