// Picture loading and the raster page's picture side: formats, coordinates, gray level,
// read-out, preview, captions.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <functional>

#include "RasterFixtures.h"
#include "core/Notifier.h"
#include "raster/RasterPage.h"

namespace vorn {
namespace {

using test::encode;
using test::gifOf;
using test::grayImage;

// Writes the bytes into the temporary directory under `name` and returns the path. A failed open
// is only recorded as a test failure; the path is still returned.
std::string writeFile(const QTemporaryDir& dir, const char* name, const QByteArray& bytes) {
  const QString path = dir.filePath(name);
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  return path.toStdString();
}

// The expected values imply weights of 306, 601 and 117 for red, green and blue, which sum to
// 1024, with the result truncated. For example, 255 red gives 78030, and 78030 / 1024 is 76.2, so
// 76. White gives exactly 255.
TEST(PictureGray, WeightsRedGreenBlueAndTruncates) {
  struct Case {
    int r, g, b, gray;
  } cases[] = {
      {255, 0, 0, 76},   // 78030 / 1024 = 76.2
      {0, 255, 0, 149},  // 153255 / 1024 = 149.7
      {0, 0, 255, 29},   // 29835 / 1024 = 29.1
      {10, 20, 30, 18},  // 18580 / 1024 = 18.1
      {255, 255, 255, 255}, {150, 150, 150, 150},
  };
  // Each case is checked both through the static formula and through a loaded one-pixel picture,
  // so loading must use the same weights.
  for (const Case& c : cases) {
    EXPECT_EQ(Picture::grayOf(c.r, c.g, c.b), c.gray) << c.r << "," << c.g << "," << c.b;
    QImage image(1, 1, QImage::Format_RGB32);
    image.setPixel(0, 0, qRgb(c.r, c.g, c.b));
    EXPECT_EQ(test::pictureOf(image).gray(0, 0), c.gray);
  }
}

// The first row listed to grayImage is the bottom row. A loaded picture must report that row as y
// 0, whatever the file format's own row order is.
TEST(PictureLoad, EveryFormatReadsWithRowZeroAtTheBottom) {
  QTemporaryDir dir;
  // Top row dark (gray 10), bottom row light (gray 200), 3 x 2.
  const QImage rgb = grayImage({{200, 200, 200}, {10, 10, 10}});
  const QImage indexed = rgb.convertToFormat(QImage::Format_Indexed8);
  const QImage gray8 = rgb.convertToFormat(QImage::Format_Grayscale8);
  // Palette index 0 is dark. The first three indices form the top row, so the light row ends up at
  // y 0 like the other formats.
  const QByteArray gif = gifOf(3, 2, {qRgb(10, 10, 10), qRgb(200, 200, 200)}, {0, 0, 0, 1, 1, 1});

  struct Case {
    const char* name;  // the suffix says nothing: the content decides
    QByteArray bytes;
    int bpp;
  } cases[] = {
      {"colour.bmp", encode(rgb, "BMP"), 24},
      {"palette.gif", encode(indexed, "BMP"), 4},  // a BMP chosen as gif; Qt writes 4 bits
      {"gray.bmp", encode(gray8, "JPEG"), 8},
      {"colour.jpg", encode(rgb, "JPEG"), 24},
      {"picture.bmp", gif, 8},
      {"colour.gif", encode(rgb, "PNG"), 24},
      {"palette.png", encode(indexed, "PNG"), 8},
      {"gray.png", encode(gray8, "PNG"), 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Picture picture;
    // ASSERT inside the loop ends the whole test at the first file that fails to load, since the
    // checks after it would be meaningless.
    ASSERT_TRUE(picture.load(writeFile(dir, c.name, c.bytes)));
    EXPECT_EQ(picture.width(), 3);
    EXPECT_EQ(picture.height(), 2);
    EXPECT_EQ(picture.bitsPerPixel(), c.bpp);
    // JPEG is lossy: a few levels either way.
    EXPECT_NEAR(picture.gray(1, 0), 200, 4);
    EXPECT_NEAR(picture.gray(1, 1), 10, 4);
    // Column 3 lies past the width of 3, and an outside pixel reads as gray 0.
    EXPECT_EQ(picture.gray(3, 0), 0);  // outside
  }
}

// Loads from memory rather than from a file. A failed load is recorded but still returns the empty
// picture.
Picture fromBytes(const QByteArray& bytes) {
  Picture picture;
  EXPECT_TRUE(picture.loadFromData(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                   static_cast<size_t>(bytes.size())));
  return picture;
}

TEST(PictureLoad, InformationLine) {
  QImage image = grayImage({{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}});
  // 11811 dots per metre times 0.0254 is about 300 dpi, and 3937 gives 100 dpi.
  image.setDotsPerMeterX(11811);  // 300 dpi
  image.setDotsPerMeterY(3937);   // 100 dpi
  EXPECT_EQ(fromBytes(encode(image, "BMP")).infoText(),
            "W:4 H:3 Bpp:24 Xdpi: 300, Ydpi: 100, Layers: 0");
  EXPECT_EQ(fromBytes(encode(image, "JPEG")).infoText(),
            "W:4 H:3 Bpp:24 Xdpi: 300, Ydpi: 100, Layers: 0");

  // No resolution in the file: 96 dpi.
  QByteArray bmp = encode(image.convertToFormat(QImage::Format_Indexed8), "BMP");
  // Zeroes both 4-byte pixels-per-metre fields of the BMP info header, at file offsets 38 and 42.
  // The picture must then fall back to 96 dpi.
  bmp.replace(38, 8, QByteArray(8, '\0'));
  EXPECT_EQ(fromBytes(bmp).infoText(), "W:4 H:3 Bpp:4 Xdpi: 96, Ydpi: 96, Layers: 0");
  // A GIF carries no resolution, so it also reads as 96 dpi.
  const QByteArray gif = gifOf(2, 1, {qRgb(0, 0, 0), qRgb(9, 9, 9)}, {0, 1});
  EXPECT_EQ(fromBytes(gif).infoText(), "W:2 H:1 Bpp:8 Xdpi: 96, Ydpi: 96, Layers: 0");
}

TEST(PictureLoad, RefusesWhatIsNotAnEngravingPicture) {
  // Twenty bytes keep the BMP signature but cut the header short, so the format is recognised but
  // decoding fails.
  const QByteArray cut = encode(grayImage({{0, 0}, {0, 0}}), "BMP").left(20);
  const QByteArray png = encode(grayImage({{0, 0, 10}, {0, 0, 20}}), "PNG");
  const QByteArray svg("<svg xmlns='http://www.w3.org/2000/svg' width='2' height='2'/>");
  struct Case {
    QByteArray bytes;
    const char* problem;
  } cases[] = {
      {cut, "the BMP picture cannot be decoded"},
      {QByteArray("not a picture"), "not a BMP, JPEG, GIF or PNG picture"},
      {svg, "not a BMP, JPEG, GIF or PNG picture"},
      // A PNG cut short, by its end chunk only: its decoder refuses it.
      {png.left(png.size() - 12), "the PNG picture cannot be decoded"},
  };
  // Every refused input leaves the picture invalid, with the reason in problem().
  for (const Case& c : cases) {
    Picture picture;
    EXPECT_FALSE(picture.loadFromData(reinterpret_cast<const uint8_t*>(c.bytes.constData()),
                                      static_cast<size_t>(c.bytes.size())));
    EXPECT_FALSE(picture.isValid());
    EXPECT_EQ(picture.problem(), c.problem);
  }
}

TEST(PictureLoad, PngKeepsItsResolutionAndLaysTransparencyOnWhite) {
  // Bottom row: opaque black, clear black, half-clear black, opaque red; the top row white.
  QImage image(4, 2, QImage::Format_ARGB32);
  image.fill(qRgba(255, 255, 255, 255));
  image.setPixel(0, 1, qRgba(0, 0, 0, 255));
  image.setPixel(1, 1, qRgba(0, 0, 0, 0));
  image.setPixel(2, 1, qRgba(0, 0, 0, 128));
  image.setPixel(3, 1, qRgba(255, 0, 0, 255));
  image.setDotsPerMeterX(11811);  // 300 dpi
  image.setDotsPerMeterY(11811);
  const Picture picture = fromBytes(encode(image, "PNG"));
  EXPECT_TRUE(picture.hasAlpha());
  EXPECT_EQ(picture.infoText(), "W:4 H:2 Bpp:24 Xdpi: 300, Ydpi: 300, Layers: 0");
  EXPECT_EQ(picture.gray(0, 0), 0);
  EXPECT_EQ(picture.gray(1, 0), 255);                             // nothing there: white paper
  // Half-transparent black over white paper comes out as 127 on each channel before the gray
  // weighting.
  EXPECT_EQ(picture.gray(2, 0), Picture::grayOf(127, 127, 127));  // half of black over white
  EXPECT_EQ(picture.gray(3, 0), 76);
  EXPECT_EQ(picture.gray(1, 1), 255);
  // The read-out still shows the pixel as the file holds it.
  EXPECT_EQ(picture.color(1, 0).alpha, 0);
  EXPECT_EQ(picture.color(2, 0).alpha, 128);

  // A GIF's transparent colour is white paper too, whatever colour its palette gives it.
  const QByteArray gif =
      gifOf(2, 1, {qRgb(0, 0, 0), qRgb(0, 0, 0)}, {0, 1}, /*transparentIndex=*/1);
  const Picture clear = fromBytes(gif);
  EXPECT_EQ(clear.gray(0, 0), 0);
  EXPECT_EQ(clear.gray(1, 0), 255);
}

// Each output pixel averages the source area it covers. For example, the middle of three columns
// made from two covers half of each source pixel. A third of {30, 60, 90} averages to 60.
TEST(PictureResample, AreaAveragingKeepsEdgesAndProportions) {
  struct Case {
    const char* name;
    std::vector<int> row;  // one row of gray levels
    int columns;
    std::vector<int> expected;
  } cases[] = {
      {"same size", {0, 60, 255}, 3, {0, 60, 255}},
      {"halved", {0, 0, 255, 255}, 2, {0, 255}},
      {"halved, alternating", {0, 255, 0, 255}, 2, {128, 128}},
      {"one and a half", {0, 255}, 3, {0, 127, 255}},
      {"doubled", {0, 100, 255}, 6, {0, 0, 100, 100, 255, 255}},
      {"a third", {30, 60, 90, 0, 0, 0}, 2, {60, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Picture picture = test::pictureOf(grayImage({c.row}));
    const Picture scaled = picture.resampled(c.columns, 1);
    ASSERT_TRUE(scaled.isValid());
    ASSERT_EQ(scaled.width(), c.columns);
    std::vector<int> got;
    for (int x = 0; x < c.columns; ++x) got.push_back(scaled.gray(x, 0));
    EXPECT_EQ(got, c.expected);
  }

  // A vertical edge at 40 of 100 columns lands at 60 of 150, on every row; rows follow the
  // same scale, the bottom row staying the bottom row.
  std::vector<std::vector<int>> rows(10, std::vector<int>(100, 255));
  for (auto& row : rows)
    for (int c = 0; c < 40; ++c) row[static_cast<size_t>(c)] = 0;
  rows[0][99] = 0;  // a mark at the bottom right
  const Picture scaled = test::pictureOf(grayImage(rows)).resampled(150, 15);
  ASSERT_EQ(scaled.height(), 15);
  // Row 0 is skipped here; the bottom row is checked separately below.
  for (int y = 1; y < 15; ++y) {
    EXPECT_EQ(scaled.gray(59, y), 0) << y;
    EXPECT_EQ(scaled.gray(60, y), 255) << y;
  }
  EXPECT_LT(scaled.gray(149, 0), 128);
  EXPECT_EQ(scaled.gray(149, 14), 255);
}

TEST(PictureColor, PaletteIndexAndAlpha) {
  // GIF palette: 0 black, 1 red, 2 transparent green.
  const QByteArray gif = gifOf(2, 1, {qRgb(0, 0, 0), qRgb(255, 0, 0), qRgb(0, 255, 0)}, {1, 2}, 2);
  const Picture withAlpha = fromBytes(gif);
  EXPECT_EQ(withAlpha.paletteIndex(0, 0), 1);
  EXPECT_EQ(withAlpha.paletteIndex(1, 0), 2);
  EXPECT_TRUE(withAlpha.hasAlpha());
  EXPECT_EQ(withAlpha.color(0, 0).red, 255);
  EXPECT_EQ(withAlpha.color(0, 0).alpha, 255);
  EXPECT_EQ(withAlpha.color(1, 0).alpha, 0);
  EXPECT_EQ(withAlpha.color(1, 0).green, 255);

  // An 8-bit BMP keeps its palette order; the palette's reserved byte reads as alpha 0.
  QImage indexed(3, 1, QImage::Format_Indexed8);
  indexed.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(10, 20, 30)});
  indexed.setPixel(0, 0, 2);
  indexed.setPixel(1, 0, 0);
  indexed.setPixel(2, 0, 1);
  const Picture palette = fromBytes(encode(indexed, "BMP"));
  EXPECT_EQ(palette.paletteIndex(0, 0), 2);
  EXPECT_EQ(palette.paletteIndex(2, 0), 1);
  // Palette entry (10, 20, 30) weighs to 18.
  EXPECT_EQ(palette.gray(0, 0), 18);
  EXPECT_EQ(palette.color(0, 0).blue, 30);
  EXPECT_EQ(palette.color(0, 0).alpha, 0);

  // A colour picture has no palette: index 0, and no alpha channel: alpha 0.
  const Picture colour = test::pictureOf(grayImage({{40, 80}}));
  EXPECT_EQ(colour.paletteIndex(1, 0), 0);
  const PixelColor c = colour.color(1, 0);
  EXPECT_EQ(c.red, 80);
  EXPECT_EQ(c.alpha, 0);
}

// The page keeps references to the two pictures, the model, the clock and the notifier, so they
// are declared before it and outlive it.
class RasterPageTest : public ::testing::Test {
 protected:
  std::string write(const char* name, const QImage& image) {
    return writeFile(dir, name, encode(image, "BMP"));
  }

  QTemporaryDir dir;
  Picture picture;
  Picture engraved;
  RasterPageModel model;
  VirtualClock clock;
  RecordingNotifier notifier;
  RasterPage rasterPage{picture, engraved, model, clock, notifier};
};

// A failed choice still records the path and filter index, and clears the preview. The picture,
// its info line and the generation count stay those of the last good file, whether the file is
// broken or missing.
TEST_F(RasterPageTest, UnreadableFileKeepsThePreviousPicture) {
  ASSERT_TRUE(rasterPage.fileChosen(write("a.bmp", test::flatImage(4, 3, 0)), 1));
  EXPECT_EQ(model.infoLine, "W:4 H:3 Bpp:24 Xdpi: 100, Ydpi: 100, Layers: 0");
  EXPECT_EQ(model.currentLineMaximum, 3);
  rasterPage.preview();
  EXPECT_FALSE(model.plotX.empty());

  const std::string broken = writeFile(dir, "b.jpg", QByteArray("\xFF\xD8 broken", 9));
  EXPECT_FALSE(rasterPage.fileChosen(broken, 2));
  EXPECT_EQ(model.pathField, broken);
  EXPECT_EQ(model.fileFilterIndex, 2);
  EXPECT_TRUE(model.plotX.empty());
  EXPECT_EQ(model.infoLine, "W:4 H:3 Bpp:24 Xdpi: 100, Ydpi: 100, Layers: 0");
  EXPECT_EQ(model.pictureGeneration, 1);
  EXPECT_EQ(picture.width(), 4);
  EXPECT_FALSE(rasterPage.fileChosen((dir.path() + "/missing.bmp").toStdString(), 1));
  EXPECT_EQ(picture.width(), 4);
}

// The page draws the picture from page position (10, 100). Page y runs down from the picture's top
// row, and any position outside the picture shows a single space.
TEST_F(RasterPageTest, PixelReadoutMapsThePageToTheTopRow) {
  // 400 x 350, larger than the 300 x 300 window. Top-left pixel red, pixel (5, 3 from top) gray.
  QImage image = test::flatImage(400, 350, 255);
  image.setPixel(0, 0, qRgb(255, 0, 0));
  image.setPixel(5, 3, qRgb(100, 100, 100));
  ASSERT_TRUE(rasterPage.fileChosen(write("big.bmp", image), 1));

  struct Case {
    int pageX, pageY;
    const char* text;
  } cases[] = {
      {10, 100, "x: 0 y: 0 gray:76 idx: 0  RGBA: (255, 0, 0, 0)"},
      {15, 103, "x: 5 y: 3 gray:100 idx: 0  RGBA: (100, 100, 100, 0)"},
      {9, 100, " "},
      {10, 99, " "},
      {410, 100, " "},
      {10, 450, " "},
  };
  for (const Case& c : cases) {
    rasterPage.mouseMoved(c.pageX, c.pageY);
    EXPECT_EQ(notifier.statusTexts.back(), c.text) << c.pageX << "," << c.pageY;
  }
}

TEST_F(RasterPageTest, NoPictureNoReadoutNoPreview) {
  rasterPage.mouseMoved(20, 120);
  EXPECT_TRUE(notifier.statusTexts.empty());
  rasterPage.preview();
  EXPECT_EQ(rasterPage.previewPoints().count(), 0u);
  rasterPage.sizeChanged(3.7);
  // With no picture, 3.7 in still sets the readouts. The sweep rounds up to 4 in, and the axes
  // span 4 in at 150 ppi, which is 600.
  EXPECT_EQ(model.sizeReadout, "3.700 in wide");
  EXPECT_EQ(model.sweepReadout, "sweep: 4 in");
  EXPECT_EQ(model.axisXMax, 600);  // the line: 4 in at 150 ppi
  EXPECT_EQ(model.axisYMax, 600);
  EXPECT_EQ(model.axisZMin, -0.1);
  EXPECT_EQ(model.axisZMax, 1.0);
  rasterPage.thresholdChanged(99.9);
  // The threshold caption drops the fraction, so 99.9 shows 99.
  EXPECT_EQ(model.thresholdCaption, "pixel gray scale threshold: 99");
}

TEST_F(RasterPageTest, EveryReadoutShowsTheValueInUseAsControlsMove) {
  // 300 x 100 pixels: 2 in x 0.667 in at 150 ppi as loaded.
  model.countsPerInchX = 10000;
  model.countsPerInchY = 10000;
  ASSERT_TRUE(rasterPage.fileChosen(write("wide.bmp", test::flatImage(300, 100, 0)), 1));
  struct Case {
    const char* control;
    std::function<void()> move;
    std::string resolution, size, sweep, deltaY;
    int zigCounts, zagCounts, columns, rows;
  } cases[] = {
      {"as loaded", [] {}, "pixels per inch: 150", "2.000 x 0.667 in", "sweep: 2 in", "0.0066", 0,
       0, 300, 100},
      {"ppi 100", [&] { rasterPage.resolutionChanged(100); }, "pixels per inch: 100",
       "2.000 x 0.670 in", "sweep: 2 in", "0.0100", 0, 0, 200, 67},
      {"width 3.5 in", [&] { rasterPage.sizeChanged(3.5); }, "pixels per inch: 100",
       "3.500 x 1.170 in", "sweep: 4 in", "0.0100", 0, 0, 350, 117},
      {"x1 holdoff", [&] { rasterPage.zigHoldoffChanged(0.02); }, "pixels per inch: 100",
       "3.500 x 1.170 in", "sweep: 4 in", "0.0100", 200, 0, 350, 117},
      {"x2 holdoff", [&] { rasterPage.zagHoldoffChanged(0.004); }, "pixels per inch: 100",
       "3.500 x 1.170 in", "sweep: 4 in", "0.0100", 200, 40, 350, 117},
      {"millimetres", [&] { rasterPage.unitsChanged(Units::Millimetres); }, "pixels per inch: 100",
       "88.9 x 29.7 mm", "sweep: 4 in", "0.0100", 200, 40, 350, 117},
      {"width 50.8 mm", [&] { rasterPage.sizeEdited(50.8); }, "pixels per inch: 100",
       "50.8 x 17.0 mm", "sweep: 2 in", "0.0100", 200, 40, 200, 67},
      {"ppi 200", [&] { rasterPage.resolutionChanged(200); }, "pixels per inch: 200",
       "50.8 x 16.9 mm", "sweep: 2 in", "0.0050", 200, 40, 400, 133},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    c.move();
    EXPECT_EQ(model.resolutionCaption, c.resolution);
    EXPECT_EQ(model.sizeReadout, c.size);
    EXPECT_EQ(model.sweepReadout, c.sweep);
    EXPECT_EQ(format("%.4f", model.deltaYMove), c.deltaY);
    EXPECT_EQ(model.zigHoldoffCounts, c.zigCounts);
    EXPECT_EQ(model.zagHoldoffCounts, c.zagCounts);
    EXPECT_EQ(engraved.width(), c.columns);
    EXPECT_EQ(engraved.height(), c.rows);
    EXPECT_EQ(model.currentLineMaximum, c.rows);
    EXPECT_EQ(model.axisXMax, model.lineLength());
  }
  // The threshold's caption and the preview follow the slide; the preview counts the pixels
  // of the resampled picture.
  rasterPage.thresholdChanged(10);
  rasterPage.preview();
  EXPECT_EQ(model.thresholdCaption, "pixel gray scale threshold: 10");
  EXPECT_EQ(model.totalPixels, 400 * 133);
  rasterPage.resolutionChanged(50);
  // At 50 ppi the 2 in width is 100 columns and the height 33 rows. The preview already on show is
  // redone at that size.
  EXPECT_EQ(model.totalPixels, 100 * 33);  // the preview on show followed
}

// The threshold is truncated before comparing, and only gray strictly below it is selected. So
// 150.9 keeps 0, 149, 10 and 0, and 151 adds both 150s. Points come bottom row first, left to
// right.
TEST_F(RasterPageTest, PreviewSelectsGrayBelowTheTruncatedThreshold) {
  // Bottom row: 0, 149, 150, 151; top row: 255, 10, 150, 0.
  ASSERT_TRUE(
      rasterPage.fileChosen(write("p.bmp", grayImage({{0, 149, 150, 151}, {255, 10, 150, 0}})), 1));
  struct Case {
    double threshold;
    std::vector<PreviewPoint> points;  // row by row from the bottom
  } cases[] = {
      {0, {}},
      {150.9, {{0, 0, 0}, {149, 1, 0}, {10, 1, 1}, {0, 3, 1}}},
      {151, {{0, 0, 0}, {149, 1, 0}, {150, 2, 0}, {10, 1, 1}, {150, 2, 1}, {0, 3, 1}}},
  };
  for (const Case& c : cases) {
    clock.advance(std::chrono::microseconds(10));
    rasterPage.thresholdChanged(c.threshold);
    rasterPage.preview();
    const PreviewPoints& points = rasterPage.previewPoints();
    ASSERT_EQ(points.count(), c.points.size()) << c.threshold;
    EXPECT_EQ(model.totalPixels, static_cast<int>(c.points.size()));
    for (size_t i = 0; i < points.count(); ++i) {
      EXPECT_EQ(points[i].gray, c.points[i].gray);
      EXPECT_EQ(points[i].x, c.points[i].x);
      EXPECT_EQ(points[i].y, c.points[i].y);
      EXPECT_EQ(model.plotX[i], c.points[i].x);
      EXPECT_EQ(model.plotY[i], c.points[i].y);
      EXPECT_EQ(model.plotZ[i], -0.01);
    }
    EXPECT_TRUE(model.previewNote.empty());
  }
}

TEST_F(RasterPageTest, FullPointStoreStopsThePreviewAndSaysSo) {
  // 700 × 600 is 420,000 black pixels, and threshold 1 selects all of them. Only the point store's
  // capacity is kept and counted.
  ASSERT_TRUE(rasterPage.fileChosen(write("dark.bmp", test::flatImage(700, 600, 0)), 1));
  rasterPage.thresholdChanged(1);
  rasterPage.preview();
  EXPECT_EQ(rasterPage.previewPoints().count(), PreviewPoints::kCapacity);
  EXPECT_EQ(model.totalPixels, 400000);
  EXPECT_EQ(model.plotX.size(), PreviewPoints::kCapacity);
  EXPECT_EQ(model.previewNote, RasterPage::kPreviewFullNote);
  // The last point kept is the 400,000th pixel in row order.
  const PreviewPoint& last = rasterPage.previewPoints()[PreviewPoints::kCapacity - 1];
  // The 400,000th pixel has index 399999, which falls in row 571 at column 299.
  EXPECT_EQ(last.y, 399999 / 700);
  EXPECT_EQ(last.x, 399999 % 700);

  // A preview that fits clears the note again.
  rasterPage.thresholdChanged(0);
  rasterPage.preview();
  EXPECT_TRUE(model.previewNote.empty());
}

}  // namespace
}  // namespace vorn
