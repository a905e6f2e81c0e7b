// Raster engraving: building one line text at the longest line (5 in x 200 ppi, N = 1000),
// for colour and palette pictures, the threshold preview over a picture of a million pixels,
// and a whole engraving on the simulated controller (machine time on the virtual clock, CPU
// time of the program and the simulation together).
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QImage>
#include <chrono>
#include <random>
#include <string_view>

#include "core/Clock.h"
#include "core/Notifier.h"
#include "raster/RasterPage.h"
#include "raster/RasterEngraver.h"
#include "raster/RasterLine.h"
#include "sim/SimController.h"

namespace {

vorn::Picture noisePicture(int width, int height, bool palette) {
  QImage image(width, height, QImage::Format_RGB32);
  std::mt19937 rng(7);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int g = static_cast<int>(rng() % 256);
      image.setPixel(x, y, qRgb(g, g, g));
    }
  if (palette) image = image.convertToFormat(QImage::Format_Indexed8);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "BMP");
  vorn::Picture picture;
  picture.loadFromData(reinterpret_cast<const uint8_t*>(bytes.constData()),
                       static_cast<size_t>(bytes.size()));
  return picture;
}

void BM_RasterLine(benchmark::State& state) {
  const bool palette = state.range(0) != 0;
  const vorn::Picture picture = noisePicture(1000, 1000, palette);
  vorn::RasterLine line;
  const vorn::RasterLine::Params params{1000, 1000, 150, false};
  int row = 0;
  bool zig = true;
  for (auto _ : state) {
    benchmark::DoNotOptimize(line.build(picture, row, zig, params));
    benchmark::DoNotOptimize(line.text());
    row = (row + 1) % 1000;
    zig = !zig;
  }
  state.SetItemsProcessed(state.iterations() * 1000);  // elements
  state.SetLabel(palette ? "8-bit palette" : "24-bit colour");
}
BENCHMARK(BM_RasterLine)->Arg(0)->Arg(1);

void BM_Preview(benchmark::State& state) {
  vorn::Picture picture = noisePicture(1000, 1000, false);
  vorn::RasterPageModel model;
  vorn::VirtualClock clock;
  vorn::RecordingNotifier notifier;
  vorn::Picture engraved;
  vorn::RasterPage rasterPage(picture, engraved, model, clock, notifier);
  rasterPage.resolutionChanged(200);
  rasterPage.sizeChanged(5);         // 1000 columns at 200 ppi: the picture at its own size
  rasterPage.thresholdChanged(100);  // about 390,000 points of the million
  for (auto _ : state) {
    rasterPage.preview();
    benchmark::DoNotOptimize(model.totalPixels);
  }
  state.SetItemsProcessed(state.iterations() * 1000000);  // pixels
}
BENCHMARK(BM_Preview)->Unit(benchmark::kMillisecond);

// The panel's side of an engraving over the simulated controller.
class SimHost : public vorn::RasterHost {
 public:
  SimHost(vorn::sim::SimController& sim, vorn::VirtualClock& clock) : sim_(sim), clock_(clock) {}
  void sendCommand(const std::string& text) override { sim_.command(text); }
  vorn::LineDownloadResult downloadArray(const char* name, uint16_t first, uint16_t last,
                                         const char* data, uint32_t bytes) override {
    vorn::LineDownloadResult result;
    result.status =
        sim_.arrayDownload(name, first, last, std::string_view(data, bytes), &result.written);
    // Only a busy controller (-1) is tried again; the measure needs no other distinction.
    if (result.status == -1) result.outcome = vorn::LineDownload::Busy;
    return result;
  }
  void logLine(const std::string&) override {}
  vorn::Clock& clock() override { return clock_; }
  float countsPerInchX() const override { return 20000; }
  float countsPerInchY() const override { return 20000; }
  bool rasterActive() const override { return active; }
  void setRasterActive(bool on) override { active = on; }
  std::string startRefusal() const override { return {}; }
  void markRunStart() override {}
  void showLaser(bool) override {}
  void goToXYHome() override { sim_.command("PA 0,0;BGXY"); }
  bool active = false;

 private:
  vorn::sim::SimController& sim_;
  vorn::VirtualClock& clock_;
};

// A full engraving of a picture of `state.range(0)` pixels square at 5 in wide: N = 5 in x
// (pixels / 5) ppi, every row a line.
void BM_EngraveOnSimulator(benchmark::State& state) {
  const int pixels = static_cast<int>(state.range(0));
  const vorn::Picture picture = noisePicture(pixels, pixels, false);
  double machineSeconds = 0;
  int lines = 0;
  for (auto _ : state) {
    vorn::VirtualClock clock;
    vorn::sim::SimConfig config;
    config.transcriptLinesKept = 0;
    vorn::sim::SimController sim(clock, config);
    sim.downloadProgram(VORN_SOURCE_DIR "/share/vesta5.dmc");
    sim.command("XQ#AUTO");
    clock.advance(std::chrono::seconds(1));
    const auto start = clock.now();
    SimHost host(sim, clock);
    vorn::RasterPageModel model;
    model.setSweep(5);
    model.setResolution(pixels / 5.0);
    vorn::RasterEngraver engraver(host, picture, model);
    engraver.runChanged(true);
    while (host.active) {
      clock.advance(std::chrono::milliseconds(100));
      engraver.sendNextLine(vorn::RasterEngraver::busyFrom((sim.axisStatus(0) & 0x8000) != 0,
                                                           (sim.axisStatus(1) & 0x8000) != 0,
                                                           sim.generalStatus()));
    }
    machineSeconds = std::chrono::duration<double>(clock.now() - start).count();
    lines = engraver.job().row;
  }
  state.counters["machine_s"] = machineSeconds;
  state.counters["lines"] = lines;
}
BENCHMARK(BM_EngraveOnSimulator)->Arg(250)->Arg(1000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
