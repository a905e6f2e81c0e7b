// Picture loading from arbitrary bytes (BMP, JPEG, GIF through QImage and our own header
// reading), then everything the engraving reads from a picture: info line, pixels, a zig and
// a zag line.
#include <cstddef>
#include <cstdint>

#include "raster/Picture.h"
#include "raster/RasterLine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vorn::Picture picture;
  if (!picture.loadFromData(data, size)) return 0;
  (void)picture.infoText();
  const int w = picture.width(), h = picture.height();
  const int xs[] = {-1, 0, w / 2, w - 1, w};
  const int ys[] = {-1, 0, h / 2, h - 1, h};
  for (int x : xs)
    for (int y : ys) {
      (void)picture.gray(x, y);
      (void)picture.paletteIndex(x, y);
      (void)picture.color(x, y);
    }
  vorn::RasterLine line;
  const vorn::RasterLine::Params params{150, w < 150 ? w : 150, 150, false};
  line.build(picture, 0, true, params);
  line.build(picture, h - 1, false, params);
  return 0;
}
