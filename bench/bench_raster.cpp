// Raster engraving: building one line text at the longest line (5 in x 200 ppi, N = 1000),
// for colour and palette pictures, and the threshold preview over a picture of a million pixels.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QImage>

#include <random>

#include "core/Clock.h"
#include "core/Notifier.h"
#include "raster/Digitizer.h"
#include "raster/RasterLine.h"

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
  vorn::DigitizerModel model;
  vorn::VirtualClock clock;
  vorn::RecordingNotifier notifier;
  vorn::Digitizer digitizer(picture, model, clock, notifier);
  digitizer.thresholdChanged(100);  // about 390,000 points of the million
  for (auto _ : state) {
    digitizer.preview();
    benchmark::DoNotOptimize(model.totalPixels);
  }
  state.SetItemsProcessed(state.iterations() * 1000000);  // pixels
}
BENCHMARK(BM_Preview)->Unit(benchmark::kMillisecond);

}  // namespace
