// The burn picture: a stroke burns exactly the pixels whose centres lie within the spot's radius
// of it, clipped to the picture; it agrees with Qt's round-capped pen everywhere but at the pen's
// very edge; and it reads back from its PNG file pixel for pixel.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "sim/BurnPicture.h"

namespace vorn::sim::test {
namespace {

struct Stroke {
  double x0, y0, x1, y1;
};

// How far the centre of pixel (x, y) lies from the stroke.
double distanceToCentre(const Stroke& s, int x, int y) {
  const double px = x + 0.5, py = y + 0.5;
  const double dx = s.x1 - s.x0, dy = s.y1 - s.y0;
  const double length2 = dx * dx + dy * dy;
  double t = length2 > 0 ? ((px - s.x0) * dx + (py - s.y0) * dy) / length2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(px - (s.x0 + t * dx), py - (s.y0 + t * dy));
}

// Every pixel inside the border is burned when its centre is nearer than the radius to a stroke
// and blank when it is farther; `slack` leaves the pixels at the edge to rounding.
void expectBurnedWithin(const BurnPicture& picture, const std::vector<Stroke>& strokes,
                        double radius, double slack = 1e-9) {
  int wrong = 0;
  for (int y = 1; y < picture.height() - 1; ++y) {
    for (int x = 1; x < picture.width() - 1; ++x) {
      double nearest = 1e300;
      for (const Stroke& s : strokes) nearest = std::min(nearest, distanceToCentre(s, x, y));
      if (std::fabs(nearest - radius) <= slack) continue;
      const bool burned = picture.pixel(x, y) == BurnPicture::kBurned;
      if (burned != (nearest < radius) && ++wrong <= 5) {
        ADD_FAILURE() << "pixel " << x << "," << y << " is " << (burned ? "burned" : "blank")
                      << " at " << nearest << " px from the strokes, radius " << radius;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST(BurnPicture, BlankWithABorderAndRefusedOutOfReach) {
  const BurnPicture picture(7, 5);
  ASSERT_FALSE(picture.isNull());
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 7; ++x) {
      const bool edge = x == 0 || y == 0 || x == 6 || y == 4;
      EXPECT_EQ(picture.pixel(x, y), edge ? BurnPicture::kBorder : BurnPicture::kBlank) << x << "," << y;
    }
  }
  for (auto [w, h] : {std::pair{0.0, 5.0}, {5.0, 0.5}, {1e5, 1e5}, {NAN, 5.0}}) {
    EXPECT_TRUE(BurnPicture(w, h).isNull()) << w << " x " << h;
  }
}

TEST(BurnPicture, StrokesBurnThePixelsWithinTheSpotsRadius) {
  const std::vector<std::pair<const char*, Stroke>> cases = {
      {"dot", {20.3, 18.7, 20.3, 18.7}},
      {"across", {3.2, 10.5, 36.9, 10.5}},
      {"down", {12.0, 2.2, 12.0, 37.4}},
      {"steep", {30.1, 35.6, 28.4, 4.3}},
      {"diagonal backward", {37.0, 3.0, 2.5, 36.0}},
      {"shorter than a pixel", {15.42, 22.61, 15.57, 22.48}},
      {"leaves the picture", {-8.0, 20.0, 52.0, 27.0}},
      {"wholly outside", {-30.0, -30.0, -20.0, -25.0}},
  };
  for (const double radius : {0.5, 0.8, 2.6}) {
    for (const auto& [name, stroke] : cases) {
      SCOPED_TRACE(std::string(name) + ", radius " + std::to_string(radius));
      BurnPicture picture(40, 40);
      picture.burn(stroke.x0, stroke.y0, stroke.x1, stroke.y1, radius);
      expectBurnedWithin(picture, {stroke}, radius);
    }
  }
}

// Generated strokes of every direction and length, many of them leaving the picture, with
// spots from a fraction of a pixel to several: each burns exactly what the distance says.
TEST(BurnPicture, GeneratedStrokesBurnThePixelsWithinTheSpotsRadius) {
  std::mt19937 random(23);
  std::uniform_real_distribution<double> end(-15, 55), radius(0.2, 4.5);
  for (int i = 0; i < 300; ++i) {
    Stroke stroke{end(random), end(random), end(random), end(random)};
    if (i % 5 == 0) {  // short ones, like the servo samples of an arc
      stroke.x1 = stroke.x0 + (end(random) - 20) / 40;
      stroke.y1 = stroke.y0 + (end(random) - 20) / 40;
    }
    const double r = radius(random);
    SCOPED_TRACE(::testing::Message() << "stroke " << i << ": " << stroke.x0 << "," << stroke.y0
                                      << " to " << stroke.x1 << "," << stroke.y1 << ", radius " << r);
    BurnPicture picture(40, 40);
    picture.burn(stroke.x0, stroke.y0, stroke.x1, stroke.y1, r);
    expectBurnedWithin(picture, {stroke}, r);
  }
}

TEST(BurnPicture, UnreadableStrokesBurnNothingAndFarEndsAreCutOff) {
  BurnPicture picture(20, 20);
  const BurnPicture blank(20, 20);
  const double inf = INFINITY;
  for (const Stroke& s : std::vector<Stroke>{{NAN, 5, 6, 7}, {5, 5, inf, 5}, {-inf, 3, 4, 3}}) {
    picture.burn(s.x0, s.y0, s.x1, s.y1, 1.0);
  }
  picture.burn(5, 5, 9, 9, 0);
  picture.burn(5, 5, 9, 9, NAN);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) EXPECT_EQ(picture.pixel(x, y), blank.pixel(x, y)) << x << "," << y;
  // Ends far outside: the row through the picture, and nothing else.
  picture.burn(1e7, 10.5, -3e7, 10.5, 0.7);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 20; ++x) {
      const uint8_t expected = y == 10 ? BurnPicture::kBurned : blank.pixel(x, y);
      EXPECT_EQ(picture.pixel(x, y), expected) << x << "," << y;
    }
  }
}

// Random strokes drawn with the pen the picture was once drawn with (QPainter, round caps, no
// antialiasing) and burned here: a pixel may differ only where its centre lies at the pen's edge,
// where Qt's flattened round cap and its fixed-point edges decide.
TEST(BurnPicture, AgreesWithQtsRoundCappedPenButAtTheEdge) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> at(-5, 125), step(-4, 4);
  const double width = 1.6, radius = width / 2;
  std::vector<Stroke> strokes;
  for (int i = 0; i < 400; ++i) {
    const double x = at(random), y = at(random);
    const bool tiny = i % 2 == 0;  // like the servo samples of an arc
    const double dx = tiny ? step(random) / 10 : step(random) * 8, dy = tiny ? step(random) / 10 : step(random) * 8;
    strokes.push_back({x, y, x + dx, y + dy});
  }
  BurnPicture picture(120, 120);
  QImage image(120, 120, QImage::Format_Grayscale8);
  image.fill(BurnPicture::kBlank);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(QColor(0, 0, 0), width, Qt::SolidLine, Qt::RoundCap));
    for (const Stroke& s : strokes) {
      painter.drawLine(QPointF(s.x0, s.y0), QPointF(s.x1, s.y1));
      picture.burn(s.x0, s.y0, s.x1, s.y1, radius);
    }
  }
  int differing = 0, burned = 0;
  for (int y = 1; y < 119; ++y) {
    for (int x = 1; x < 119; ++x) {
      const bool here = picture.pixel(x, y) == BurnPicture::kBurned;
      burned += here;
      if (here == (qGray(image.pixel(x, y)) < 128)) continue;
      ++differing;
      double nearest = 1e300;
      for (const Stroke& s : strokes) nearest = std::min(nearest, distanceToCentre(s, x, y));
      EXPECT_NEAR(nearest, radius, 0.2) << "pixel " << x << "," << y;
    }
  }
  EXPECT_GT(burned, 1000);
  EXPECT_LT(differing, burned / 20) << "the two differ only along the edge";
}

TEST(BurnPicture, SavedPictureReadsBackPixelForPixel) {
  BurnPicture picture(301, 77);
  picture.burn(10, 10, 290, 60, 3);
  picture.burn(150, 38, 150, 38, 9);
  const std::string path = std::string(VORN_BINARY_DIR) + "/burn_picture_test.png";
  ASSERT_TRUE(picture.save(path));
  const QImage image(QString::fromStdString(path));
  std::filesystem::remove(path);
  ASSERT_EQ(image.format(), QImage::Format_Grayscale8);
  ASSERT_EQ(image.width(), 301);
  ASSERT_EQ(image.height(), 77);
  int mismatches = 0;
  for (int y = 0; y < 77; ++y)
    for (int x = 0; x < 301; ++x) mismatches += image.constScanLine(y)[x] != picture.pixel(x, y);
  EXPECT_EQ(mismatches, 0);

  EXPECT_FALSE(picture.save("/nonexistent-dir/x.png"));
  EXPECT_FALSE(BurnPicture().save(path));
  EXPECT_FALSE(std::filesystem::exists(path)) << "nothing is left behind by a refused save";
}

}  // namespace
}  // namespace vorn::sim::test
