// Simulated controller throughput: command strings per second through ControllerLink,
// simulated seconds per CPU second of a long vector job, and the burn picture of a long job
// burned and saved (beside the same strokes drawn and saved with Qt's painter).
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QPen>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "controller/ControllerLink.h"
#include "core/Clock.h"
#include "sim/BurnPicture.h"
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

// The strokes of a long vector job at 200 dpi on a 32 in travel (a 6400 x 6400 picture):
// 1,000 blocks of 95 zigzag lines and a half circle of 160 servo-sample strokes each, a
// 1.6-pixel spot.
struct BurnJob {
  struct Stroke {
    double x0, y0, x1, y1;
  };
  static constexpr int kSide = 6400;
  static constexpr double kSpot = 1.6;
  std::vector<Stroke> strokes;

  BurnJob() {
    for (int block = 0; block < 1000; ++block) {
      const double x0 = 200 + (block % 100) * 50.0, y0 = 200 + (block / 100) * 50.0;
      for (int k = 0; k < 95; ++k) {
        strokes.push_back({x0 + k * 0.4, y0 + (k % 2) * 20.0, x0 + (k + 1) * 0.4, y0 + ((k + 1) % 2) * 20.0});
      }
      for (int k = 0; k < 160; ++k) {
        const double a = M_PI * k / 160, b = M_PI * (k + 1) / 160;
        strokes.push_back({x0 + 48 + 10 * std::cos(a), y0 + 10 * std::sin(a), x0 + 48 + 10 * std::cos(b),
                           y0 + 10 * std::sin(b)});
      }
    }
  }
  static std::string path() { return (std::filesystem::temp_directory_path() / "vorn_bench_burn.png").string(); }
};

void BM_BurnPicture(benchmark::State& state) {
  const BurnJob job;
  for (auto _ : state) {
    vorn::sim::BurnPicture picture(BurnJob::kSide, BurnJob::kSide);
    for (const auto& s : job.strokes) picture.burn(s.x0, s.y0, s.x1, s.y1, BurnJob::kSpot / 2);
    if (!picture.save(BurnJob::path())) state.SkipWithError("cannot save");
  }
  std::filesystem::remove(BurnJob::path());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * job.strokes.size()));
}
BENCHMARK(BM_BurnPicture)->Unit(benchmark::kMillisecond);

// The same picture drawn the way it once was: Qt's painter with a round-capped pen, saved by
// Qt's PNG writer.
void BM_BurnPictureQtPainterYardstick(benchmark::State& state) {
  const BurnJob job;
  for (auto _ : state) {
    QImage image(BurnJob::kSide, BurnJob::kSide, QImage::Format_Grayscale8);
    image.fill(255);
    {
      QPainter painter(&image);
      painter.setRenderHint(QPainter::Antialiasing, false);
      painter.setPen(QPen(QColor(0, 0, 0), BurnJob::kSpot, Qt::SolidLine, Qt::RoundCap));
      for (const auto& s : job.strokes) painter.drawLine(QPointF(s.x0, s.y0), QPointF(s.x1, s.y1));
    }
    if (!image.save(QString::fromStdString(BurnJob::path()), "PNG")) state.SkipWithError("cannot save");
  }
  std::filesystem::remove(BurnJob::path());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * job.strokes.size()));
}
BENCHMARK(BM_BurnPictureQtPainterYardstick)->Unit(benchmark::kMillisecond);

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
