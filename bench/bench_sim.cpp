// Simulated controller throughput: command strings per second through ControllerLink, and
// simulated seconds per CPU second of a long vector job.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <string>

#include "controller/ControllerLink.h"
#include "core/Clock.h"
#include "sim/SimLibrary.h"
#include "sim/SimServer.h"
#include "controller/TcpLibrary.h"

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

// Round trips over loopback TCP to a simulator served as a network controller.
void BM_TcpRoundTrip(benchmark::State& state) {
  vorn::SystemClock clock;
  vorn::sim::SimController sim(clock);
  vorn::sim::SimServer server(sim);
  std::string error;
  if (!server.start("127.0.0.1", 0, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  vorn::TcpLibrary library("127.0.0.1", server.port());
  vorn::DmcHandle handle = -1;
  if (library.open(1, 0, &handle) != 0) {
    state.SkipWithError("cannot connect");
    return;
  }
  char response[128];
  for (auto _ : state) {
    library.command(handle, "MG _TPX", response, sizeof response);
    benchmark::DoNotOptimize(response);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  library.close(handle);
  server.stop();
}
BENCHMARK(BM_TcpRoundTrip)->UseRealTime();

}  // namespace
