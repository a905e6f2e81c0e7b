// Picture loading and the raster page's picture side: formats, coordinates, gray level,
// read-out, preview, captions.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "RasterFixtures.h"
#include "core/Notifier.h"
#include "raster/RasterPage.h"

namespace vorn {
namespace {

using test::encode;
using test::gifOf;
using test::grayImage;

std::string writeFile(const QTemporaryDir& dir, const char* name, const QByteArray& bytes) {
  const QString path = dir.filePath(name);
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  return path.toStdString();
}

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
  for (const Case& c : cases) {
    EXPECT_EQ(Picture::grayOf(c.r, c.g, c.b), c.gray) << c.r << "," << c.g << "," << c.b;
    QImage image(1, 1, QImage::Format_RGB32);
    image.setPixel(0, 0, qRgb(c.r, c.g, c.b));
    EXPECT_EQ(test::pictureOf(image).gray(0, 0), c.gray);
  }
}

TEST(PictureLoad, EveryFormatReadsWithRowZeroAtTheBottom) {
  QTemporaryDir dir;
  // Top row dark (gray 10), bottom row light (gray 200), 3 x 2.
  const QImage rgb = grayImage({{200, 200, 200}, {10, 10, 10}});
  const QImage indexed = rgb.convertToFormat(QImage::Format_Indexed8);
  const QImage gray8 = rgb.convertToFormat(QImage::Format_Grayscale8);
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Picture picture;
    ASSERT_TRUE(picture.load(writeFile(dir, c.name, c.bytes)));
    EXPECT_EQ(picture.width(), 3);
    EXPECT_EQ(picture.height(), 2);
    EXPECT_EQ(picture.bitsPerPixel(), c.bpp);
    // JPEG is lossy: a few levels either way.
    EXPECT_NEAR(picture.gray(1, 0), 200, 4);
    EXPECT_NEAR(picture.gray(1, 1), 10, 4);
    EXPECT_EQ(picture.gray(3, 0), 0);  // outside
  }
}

Picture fromBytes(const QByteArray& bytes) {
  Picture picture;
  EXPECT_TRUE(picture.loadFromData(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                   static_cast<size_t>(bytes.size())));
  return picture;
}

TEST(PictureLoad, InformationLine) {
  QImage image = grayImage({{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}});
  image.setDotsPerMeterX(11811);  // 300 dpi
  image.setDotsPerMeterY(3937);   // 100 dpi
  EXPECT_EQ(fromBytes(encode(image, "BMP")).infoText(),
            "W:4 H:3 Bpp:24 Xdpi: 300, Ydpi: 100, Layers: 0");
  EXPECT_EQ(fromBytes(encode(image, "JPEG")).infoText(),
            "W:4 H:3 Bpp:24 Xdpi: 300, Ydpi: 100, Layers: 0");

  // No resolution in the file: 96 dpi.
  QByteArray bmp = encode(image.convertToFormat(QImage::Format_Indexed8), "BMP");
  bmp.replace(38, 8, QByteArray(8, '\0'));
  EXPECT_EQ(fromBytes(bmp).infoText(), "W:4 H:3 Bpp:4 Xdpi: 96, Ydpi: 96, Layers: 0");
  const QByteArray gif = gifOf(2, 1, {qRgb(0, 0, 0), qRgb(9, 9, 9)}, {0, 1});
  EXPECT_EQ(fromBytes(gif).infoText(), "W:2 H:1 Bpp:8 Xdpi: 96, Ydpi: 96, Layers: 0");
}

TEST(PictureLoad, RefusesWhatIsNotAnEngravingPicture) {
  const QByteArray png = encode(grayImage({{0, 0}}), "PNG");
  const QByteArray cut = encode(grayImage({{0, 0}, {0, 0}}), "BMP").left(20);
  for (const QByteArray& bytes : {png, cut, QByteArray("not a picture")}) {
    Picture picture;
    EXPECT_FALSE(picture.loadFromData(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                      static_cast<size_t>(bytes.size())));
    EXPECT_FALSE(picture.isValid());
  }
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

class RasterPageTest : public ::testing::Test {
 protected:
  std::string write(const char* name, const QImage& image) {
    return writeFile(dir, name, encode(image, "BMP"));
  }

  QTemporaryDir dir;
  Picture picture;
  RasterPageModel model;
  VirtualClock clock;
  RecordingNotifier notifier;
  RasterPage rasterPage{picture, model, clock, notifier};
};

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
  rasterPage.widthChanged(3.7);
  EXPECT_EQ(model.widthCaption, "H & W: 3");
  EXPECT_EQ(model.axisXMax, 450);
  EXPECT_EQ(model.axisYMax, 450);
  EXPECT_EQ(model.axisZMin, -0.1);
  EXPECT_EQ(model.axisZMax, 1.0);
  rasterPage.thresholdChanged(99.9);
  EXPECT_EQ(model.thresholdCaption, "pixel gray scale threshold: 99");
}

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
  ASSERT_TRUE(rasterPage.fileChosen(write("dark.bmp", test::flatImage(700, 600, 0)), 1));
  rasterPage.thresholdChanged(1);
  rasterPage.preview();
  EXPECT_EQ(rasterPage.previewPoints().count(), PreviewPoints::kCapacity);
  EXPECT_EQ(model.totalPixels, 400000);
  EXPECT_EQ(model.plotX.size(), PreviewPoints::kCapacity);
  EXPECT_EQ(model.previewNote, RasterPage::kPreviewFullNote);
  // The last point kept is the 400,000th pixel in row order.
  const PreviewPoint& last = rasterPage.previewPoints()[PreviewPoints::kCapacity - 1];
  EXPECT_EQ(last.y, 399999 / 700);
  EXPECT_EQ(last.x, 399999 % 700);

  // A preview that fits clears the note again.
  rasterPage.thresholdChanged(0);
  rasterPage.preview();
  EXPECT_TRUE(model.previewNote.empty());
}

}  // namespace
}  // namespace vorn
