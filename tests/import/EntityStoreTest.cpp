// The entity store: depth passes, cut start and end points, and the cut ordering, with the fast
// ordering checked against the plain quadratic search on random drawings full of ties.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

#include "core/LargeTable.h"
#include "import/EntityStore.h"

namespace vorn {
namespace {

constexpr double kPi = 3.14159265358979323846;

CutEntity Line(double x1, double y1, double z1, double x2, double y2, double z2) {
  CutEntity e;
  e.kind = kKindLine;
  e.x1 = x1, e.y1 = y1, e.z1 = z1, e.x2 = x2, e.y2 = y2, e.z2 = z2;
  return e;
}

CutEntity Arc(double cx, double cy, double z, double r, double start, double end) {
  CutEntity e;
  e.kind = kKindArc;
  e.x1 = cx, e.y1 = cy, e.z1 = z, e.radius = r, e.startAngle = start, e.endAngle = end;
  return e;
}

CutEntity Point(double x, double y, double z) {
  CutEntity e;
  e.kind = kKindPoint;
  e.x1 = x, e.y1 = y, e.z1 = z;
  return e;
}

TEST(AppendEntity, DeepEntitiesBecomeOnePassPerStep) {
  struct Case {
    const char* what;
    CutEntity entity;
    std::vector<std::pair<double, double>> depths;  // z1, z2 of each record
  };
  const Case cases[] = {
      {"-0.6 in steps of 0.25", Line(0, 0, -0.6, 1, 0, -0.6),
       {{-0.25, -0.25}, {-0.5, -0.5}, {-0.6, -0.6}}},
      {"exactly two steps", Line(0, 0, -0.5, 1, 0, -0.5), {{-0.25, -0.25}, {-0.5, -0.5}}},
      {"one step deep stays one record", Line(0, 0, -0.25, 1, 0, -0.25), {{-0.25, -0.25}}},
      {"above the surface", Line(0, 0, 0.3, 1, 0, 0.3), {{0.3, 0.3}}},
      {"a sloped line only has its deeper end raised", Line(0, 0, 0, 1, 0, -0.6),
       {{0, -0.25}, {0, -0.5}, {0, -0.6}}},
      {"an arc's depth is its z1", Arc(0, 0, -0.3, 1, 0, 1), {{-0.25, 0}, {-0.3, 0}}},
      {"a point", Point(0, 0, -0.3), {{-0.25, 0}, {-0.3, 0}}},
  };
  DrawingLayer layer;
  for (const Case& c : cases) {
    EntityStore store;
    ASSERT_TRUE(appendEntity(store, c.entity, layer));
    ASSERT_EQ(store.size(), c.depths.size()) << c.what;
    for (size_t i = 0; i < c.depths.size(); ++i) {
      EXPECT_DOUBLE_EQ(store.records()[i].z1, c.depths[i].first) << c.what << " record " << i;
      EXPECT_DOUBLE_EQ(store.records()[i].z2, c.depths[i].second) << c.what << " record " << i;
    }
  }
}

TEST(AppendEntity, ComparesInSinglePrecision) {
  // -0.25000000001 is -0.25 as a single float, so it is not a step deeper.
  EntityStore store;
  ASSERT_TRUE(appendEntity(store, Line(0, 0, -0.25000000001, 1, 0, 0), DrawingLayer{}));
  EXPECT_EQ(store.size(), 1u);
  // Steps of 0.1 land on the single-float multiples of 0.1.
  DrawingLayer fine;
  fine.depthStep = 0.1f;
  ASSERT_TRUE(appendEntity(store, Line(0, 0, -0.25, 1, 0, -0.25), fine));
  ASSERT_EQ(store.size(), 4u);
  EXPECT_EQ(store.records()[1].z1, static_cast<double>(-(1 * 0.1f)));
  EXPECT_EQ(store.records()[2].z1, static_cast<double>(-(2 * 0.1f)));
}

TEST(AppendEntity, FullStoreFails) {
  EntityStore store(2);
  EXPECT_FALSE(appendEntity(store, Line(0, 0, -1, 1, 0, -1), DrawingLayer{}));
  EXPECT_EQ(store.size(), 2u);
}

TEST(CutPoints, FollowTheDirection) {
  const CutEntity line = Line(1, 2, 3, 4, 5, 6);
  const CutEntity arc = Arc(1, 1, -0.5, 2, 0, kPi / 2);
  const CutEntity point = Point(7, 8, 9);
  struct Case {
    CutEntity entity;
    int forward;
    CutPoint start, end;
  };
  const Case cases[] = {
      {line, 1, {1, 2, 3}, {4, 5, 6}},     {line, 0, {4, 5, 6}, {1, 2, 3}},
      {arc, 1, {3, 1, -0.5}, {1, 3, -0.5}}, {arc, 0, {1, 3, -0.5}, {3, 1, -0.5}},
      {point, 1, {7, 8, 9}, {7, 8, 9}},    {point, 0, {7, 8, 9}, {7, 8, 9}},
  };
  for (const Case& c : cases) {
    CutEntity e = c.entity;
    e.forward = c.forward;
    const CutPoint s = cutStartPoint(e), t = cutEndPoint(e);
    SCOPED_TRACE(::testing::Message() << "kind " << e.kind << " forward " << e.forward);
    EXPECT_NEAR(s.x, c.start.x, 1e-12);
    EXPECT_NEAR(s.y, c.start.y, 1e-12);
    EXPECT_NEAR(s.z, c.start.z, 1e-12);
    EXPECT_NEAR(t.x, c.end.x, 1e-12);
    EXPECT_NEAR(t.y, c.end.y, 1e-12);
    EXPECT_NEAR(t.z, c.end.z, 1e-12);
  }
}

using Ordering = void (*)(EntityStore&, int, float, ConversionStatus&);

struct OrderResult {
  std::vector<CutEntity> records;
  std::vector<std::string> published;
  std::string finalText;
};

OrderResult Order(Ordering ordering, const std::vector<CutEntity>& records) {
  EntityStore store;
  store.assign(records);
  OrderResult result;
  ImportState state;
  ConversionStatus status(&state, [&result](std::string_view text, bool published) {
    if (published) result.published.emplace_back(text);
  });
  ordering(store, 0, 0.2f, status);
  result.records = store.records();
  result.finalText = status.text();
  return result;
}

// The order's records by their x1 (the tests give every record a distinct x1 tag) and directions.
std::vector<std::pair<double, int>> Tour(const std::vector<CutEntity>& records) {
  std::vector<std::pair<double, int>> tour;
  for (const CutEntity& e : records) tour.emplace_back(e.x1, e.forward);
  return tour;
}

class OrderEntitiesTest : public ::testing::TestWithParam<Ordering> {};

TEST_P(OrderEntitiesTest, GreedyTourWithItsTieRules) {
  struct Case {
    const char* what;
    std::vector<CutEntity> records;
    std::vector<std::pair<double, int>> tour;
  };
  const Case cases[] = {
      {"a lone line is cut from its nearer end", {Line(5, 0, 0, 1, 0, 0)}, {{5, 0}}},
      {"a line with equally far ends is cut reversed", {Line(-3, 0, 0, 3, 0, 0)}, {{-3, 0}}},
      {"equally near candidates: the later one wins",
       {Line(2, 0, 0, 9, 9, 0), Line(0, 2, 0, 9, 8, 0)},
       {{0, 1}, {2, 0}}},
      {"nearest first, each from the end of the last",
       {Line(10, 0, 0, 11, 0, 0), Line(3, 0, 0, 1, 0, 0), Line(3.5, 0, 0, 9, 0, 0)},
       {{3, 0}, {3.5, 1}, {10, 1}}},
      {"points always get direction 0", {Point(2, 0, 0), Point(1, 0, 0)}, {{1, 0}, {2, 0}}},
      {"shallower depth pass first: the reference stays at the safe height",
       {Line(1, 0, -0.5, 2, 0, -0.5), Line(1.000001, 0, -0.25, 2, 0, -0.25)},
       {{1.000001, 1}, {1, 0}}},
  };
  for (const Case& c : cases) {
    const OrderResult result = Order(GetParam(), c.records);
    EXPECT_EQ(Tour(result.records), c.tour) << c.what;
  }
}

TEST_P(OrderEntitiesTest, StatusTexts) {
  std::vector<CutEntity> records;
  for (int i = 0; i < 250; ++i) records.push_back(Point(i, 0, 0));
  const OrderResult result = Order(GetParam(), records);
  EXPECT_EQ(result.published,
            (std::vector<std::string>{"Optimizing Prio. 1, 40% Complete",
                                      "Optimizing Prio. 1, 80% Complete"}));
  EXPECT_EQ(result.finalText, "Opt prio 0, entity 249 \r\n");
}

INSTANTIATE_TEST_SUITE_P(FastAndPlain, OrderEntitiesTest,
                         ::testing::Values(&orderEntities, &orderEntitiesQuadratic));

bool SameRecords(const std::vector<CutEntity>& a, const std::vector<CutEntity>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const CutEntity &x = a[i], &y = b[i];
    const double xs[] = {x.x1, x.y1, x.z1, x.x2, x.y2, x.z2, x.radius, x.startAngle, x.endAngle};
    const double ys[] = {y.x1, y.y1, y.z1, y.x2, y.y2, y.z2, y.radius, y.startAngle, y.endAngle};
    if (x.kind != y.kind || x.layer != y.layer || x.forward != y.forward) return false;
    if (std::memcmp(xs, ys, sizeof xs) != 0) return false;
  }
  return true;
}

// Drawings on a coarse grid, so that many ends coincide or lie equally far away, with depth passes
// and repeated entities.
std::vector<CutEntity> RandomDrawing(std::mt19937& rng, size_t count, int grid) {
  std::uniform_int_distribution<int> coord(-grid, grid), kind(0, 9), depth(0, 3);
  std::vector<CutEntity> records;
  EntityStore store(10 * count);
  DrawingLayer layer;
  while (store.size() < count) {
    const double z = -0.25 * depth(rng);
    CutEntity e;
    const int k = kind(rng);
    if (k < 5) {
      e = Line(coord(rng), coord(rng), z, coord(rng), coord(rng), z);
    } else if (k < 8) {
      const double quarter = kPi / 2;
      e = Arc(coord(rng), coord(rng), z, 1 + depth(rng), quarter * depth(rng),
              quarter * depth(rng));
    } else {
      e = Point(coord(rng), coord(rng), z);
    }
    e.layer = depth(rng);
    appendEntity(store, e, layer);
    if (k == 9) {
      const CutEntity repeated = store.records()[store.size() / 2];
      store.push(repeated);
    }
  }
  return store.records();
}

// The same with polylines among the other records: walks over the grid, some closed, some stored
// walked backward or marked backward, so that runs share their points with one another and with
// the other records' ends, and many ends are equally near.
std::vector<CutEntity> RandomDrawingWithPolylines(std::mt19937& rng, size_t count, int grid) {
  std::uniform_int_distribution<int> coord(-grid, grid), length(1, 40), step(-1, 1), way(0, 3);
  std::vector<CutEntity> records = RandomDrawing(rng, count / 2, grid);
  while (records.size() < count) {
    const double z = -0.25 * std::uniform_int_distribution<int>(0, 2)(rng);
    std::vector<std::pair<double, double>> walk = {{coord(rng), coord(rng)}};
    for (int n = length(rng); n > 0; --n) {
      const auto [x, y] = walk.back();
      walk.emplace_back(std::clamp<double>(x + step(rng), -grid, grid),
                        std::clamp<double>(y + step(rng), -grid, grid));
    }
    if (way(rng) == 0) walk.push_back(walk.front());
    const int how = way(rng);  // 0, 1: as walked; 2: stored from its far end; 3: marked backward
    std::vector<CutEntity> sides;
    for (size_t i = 0; i + 1 < walk.size(); ++i) {
      sides.push_back(Line(walk[i].first, walk[i].second, z, walk[i + 1].first, walk[i + 1].second, z));
      sides.back().layer = how;
      if (how == 3) sides.back().forward = 0;
    }
    if (how == 2) {
      // Each side stored from its far end, the last first: the store keeps it as a run walked
      // backward.
      std::reverse(sides.begin(), sides.end());
      for (CutEntity& side : sides) {
        std::swap(side.x1, side.x2);
        std::swap(side.y1, side.y2);
      }
    }
    // Somewhere among the records, not always at the end.
    const size_t at = std::uniform_int_distribution<size_t>(0, records.size())(rng);
    records.insert(records.begin() + static_cast<std::ptrdiff_t>(at), sides.begin(), sides.end());
  }
  return records;
}

// The store keeps runs of joined lines as points; whatever it is given comes back bit for bit:
// chains walked forward and backward, ends that differ only in the sign of zero, lines that carry
// arc fields, other kinds between, cut short and moved. Checked against a plain list.
TEST(EntityStore, GivesBackEveryRecordAsItWasGiven) {
  std::mt19937 rng(29);
  std::uniform_int_distribution<int> pick(0, 11), coord(-3, 3), layer(0, 1);
  for (int trial = 0; trial < 40; ++trial) {
    EntityStore store;
    std::vector<CutEntity> model;
    double x = 0, y = 0;
    for (int i = 0; i < 400; ++i) {
      const int k = pick(rng);
      CutEntity e;
      if (k < 4) {  // joins the line before, forward
        e = Line(x, y, 0, coord(rng), coord(rng), 0);
      } else if (k < 6) {  // joins it walked backward: ends where the one before started
        const CutEntity before = model.empty() ? Line(0, 0, 0, 1, 1, 0) : model.back();
        e = Line(coord(rng), coord(rng), 0, before.x1, before.y1, before.z1);
        e.forward = before.forward;
      } else if (k == 6) {
        e = Line(-0.0, y, 0, coord(rng), coord(rng), 0);  // 0 and -0 are not the same end
      } else if (k == 7) {
        e = Line(x, y, 0, coord(rng), coord(rng), -0.5);
        e.radius = 0.5;  // arc fields a line does not use, kept
      } else if (k == 8) {
        e = Arc(coord(rng), coord(rng), 0, 1, 0, kPi);
      } else if (k == 9) {
        e = Point(coord(rng), coord(rng), 0);
      } else {
        e = Line(x, y, 0, coord(rng), coord(rng), 0);
        e.forward = 0;
      }
      if (k == 11) e.layer = layer(rng);
      if (k == 1) e.z1 = -0.0;
      ASSERT_TRUE(store.push(e));
      model.push_back(e);
      x = e.x2;
      y = e.y2;
    }
    ASSERT_TRUE(SameRecords(store.records(), model)) << "trial " << trial;
    const size_t kept = std::uniform_int_distribution<size_t>(0, model.size())(rng);
    store.truncate(kept);
    model.resize(kept);
    for (int i = 0; i < 50; ++i) {
      const CutEntity e = Line(x, y, 0, coord(rng), coord(rng), 0);
      ASSERT_TRUE(store.push(e));
      model.push_back(e);
      x = e.x2;
      y = e.y2;
    }
    store.move(0.1, -0.3);
    for (CutEntity& e : model) {
      e.x1 += 0.1;
      e.y1 += -0.3;
      if (e.kind == kKindLine) {
        e.x2 += 0.1;
        e.y2 += -0.3;
      }
    }
    ASSERT_TRUE(SameRecords(store.records(), model)) << "trial " << trial << " after a cut at " << kept;
    // Read out of order as well.
    for (int i = 0; i < 100; ++i) {
      const size_t at = std::uniform_int_distribution<size_t>(0, model.size() - 1)(rng);
      ASSERT_TRUE(SameRecords({store.at(at)}, {model[at]})) << "record " << at;
    }
  }
}

// A long polyline, and the same polyline after the ordering has walked it backward, takes one
// point per vertex, not a record per side.
TEST(EntityStore, APolylineTakesOnePointPerVertex) {
  constexpr size_t kVertices = 100000;
  std::vector<double> xs(kVertices);
  for (size_t i = 0; i < kVertices; ++i) xs[i] = static_cast<double>(i) * 0.01;
  EntityStore store;
  for (size_t i = 0; i + 1 < kVertices; ++i) {
    ASSERT_TRUE(store.push(Line(xs[i], std::sin(xs[i]), 0, xs[i + 1], std::sin(xs[i + 1]), 0)));
  }
  const size_t perVertex = 3 * sizeof(double);
  EXPECT_LE(store.memoryUse(), 2 * perVertex * kVertices + 4096);
  // Started at the far end, the tour runs back along it.
  ConversionStatus status(nullptr, {});
  orderEntitiesFrom(store, 0, 0, 1e6, 0, status);
  const CutEntity first = store.at(0);
  EXPECT_EQ(first.forward, 0);
  EXPECT_EQ(first.x2, xs.back());
  EXPECT_LE(store.memoryUse(), 2 * perVertex * kVertices + 4096);
}

TEST(OrderEntities, MatchesThePlainSearchOnRandomDrawings) {
  std::mt19937 rng(20261216);
  const struct {
    size_t count;
    int grid;
    bool polylines;
  } sizes[] = {{20, 2, false},   {300, 3, false},  {2000, 5, false}, {4000, 40, false},
               {3000, 1000, false}, {40, 2, true}, {500, 3, true},   {3000, 6, true},
               {4000, 30, true}};
  for (const auto& size : sizes) {
    for (int round = 0; round < 3; ++round) {
      const std::vector<CutEntity> drawing =
          size.polylines ? RandomDrawingWithPolylines(rng, size.count, size.grid)
                         : RandomDrawing(rng, size.count, size.grid);
      if (size.polylines) {
        // Most records start where the one before ended: runs whose points are shared ends.
        size_t joined = 0;
        for (size_t i = 1; i < drawing.size(); ++i) {
          const CutEntity &a = drawing[i - 1], &b = drawing[i];
          joined += a.kind == kKindLine && b.kind == kKindLine && a.x2 == b.x1 && a.y2 == b.y1;
        }
        ASSERT_GT(joined, drawing.size() / 3);
      }
      const OrderResult fast = Order(&orderEntities, drawing);
      const OrderResult plain = Order(&orderEntitiesQuadratic, drawing);
      EXPECT_TRUE(SameRecords(fast.records, plain.records))
          << size.count << " records on a grid of " << size.grid
          << (size.polylines ? " with polylines" : "") << ", round " << round;
      EXPECT_EQ(fast.published, plain.published);
      EXPECT_EQ(fast.finalText, plain.finalText);
    }
  }
}

// Records that come stored backward start and end their cuts where cutStartPoint and
// cutEndPoint say for that direction; the tour from them must still be the plain search's.
TEST(OrderEntities, RecordsStoredBackwardMatchThePlainSearch) {
  std::mt19937 rng(99);
  for (int grid : {3, 40}) {
    std::vector<CutEntity> drawing = RandomDrawing(rng, 1500, grid);
    for (size_t i = 0; i < drawing.size(); i += 3) drawing[i].forward = 0;
    const OrderResult fast = Order(&orderEntities, drawing);
    const OrderResult plain = Order(&orderEntitiesQuadratic, drawing);
    EXPECT_TRUE(SameRecords(fast.records, plain.records)) << "grid " << grid;
  }
}

// Hundreds of circles, each either well inside another or well apart from it, under one frame
// round them all: every circle is cut before each circle that holds it, all of one depth before
// the next shallower one, the depths counted here from the circles' own geometry. The shapes are
// many and of every size, so that the search for the shapes around a shape cannot miss one by
// looking only near it.
TEST(OrderInnerFirst, EveryShapeBeforeTheShapesAroundIt) {
  struct Circle {
    double x, y, r;
  };
  std::mt19937 rng(20261217);
  std::uniform_real_distribution<double> at(0, 1000), unit(0, 1);
  std::vector<Circle> circles = {{500, 500, 1000}};
  // Inside with room to spare: the ordering sees a circle as a polygon of 16 corners.
  const auto inside = [](const Circle& a, const Circle& b) {
    return std::hypot(a.x - b.x, a.y - b.y) + a.r < 0.95 * b.r - 0.5;
  };
  const auto apart = [](const Circle& a, const Circle& b) {
    return std::hypot(a.x - b.x, a.y - b.y) > a.r + b.r + 0.5;
  };
  while (circles.size() < 500) {
    Circle c{at(rng), at(rng), 1 + 120 * std::pow(unit(rng), 3)};
    if (unit(rng) < 0.4) {
      // Inside one that is there already.
      const Circle host = circles[std::uniform_int_distribution<size_t>(0, circles.size() - 1)(rng)];
      c.r = host.r * (0.1 + 0.5 * unit(rng));
      const double room = 0.9 * host.r - c.r, angle = 2 * kPi * unit(rng), d = room * unit(rng);
      c.x = host.x + d * std::cos(angle);
      c.y = host.y + d * std::sin(angle);
    }
    bool fits = true;
    for (const Circle& other : circles) {
      fits = fits && (inside(c, other) || inside(other, c) || apart(c, other));
    }
    if (fits) circles.push_back(c);
  }
  EntityStore store;
  for (const Circle& c : circles) ASSERT_TRUE(store.push(Arc(c.x, c.y, 0, c.r, 0, 2 * kPi)));
  ConversionStatus status(nullptr, {});
  orderInnerFirst(store, 0, 0.2f, 0.001, status);
  ASSERT_EQ(store.size(), circles.size());
  int last = INT32_MAX;
  for (const CutEntity& e : store.records()) {
    int depth = 0;
    const Circle self{e.x1, e.y1, e.radius};
    for (const Circle& other : circles) depth += inside(self, other) ? 1 : 0;
    EXPECT_LE(depth, last) << "circle at (" << e.x1 << ", " << e.y1 << ") of radius " << e.radius;
    last = depth;
  }
  EXPECT_EQ(last, 0);  // the frame, last
}

// A table keeps its values whether it is small (ordinary memory) or large (2 MiB pages), and
// through growing from one to the other.
TEST(LargeTable, KeepsItsValuesAcrossTheLargePageSize) {
  LargeTable<uint32_t> table;
  const size_t large = 3 * LargePageAllocator<uint32_t>::kPage / sizeof(uint32_t) + 5;
  for (uint32_t i = 0; i < large; ++i) table.push_back(i * 2654435761u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(table.data()) % LargePageAllocator<uint32_t>::kPage, 0u);
  bool same = true;
  for (uint32_t i = 0; i < large; ++i) same = same && table[i] == i * 2654435761u;
  EXPECT_TRUE(same);
  table.resize(10);
  table.shrink_to_fit();
  EXPECT_EQ(table.back(), 9 * 2654435761u);
  LargeTable<double> zeros(large);
  EXPECT_EQ(zeros.front(), 0.0);
  EXPECT_EQ(zeros.back(), 0.0);
}

TEST(OrderEntities, NotANumberFallsBackToThePlainSearch) {
  std::mt19937 rng(7);
  std::vector<CutEntity> drawing = RandomDrawing(rng, 200, 4);
  drawing[17].x2 = std::nan("");
  drawing[40].y1 = INFINITY;
  const OrderResult fast = Order(&orderEntities, drawing);
  const OrderResult plain = Order(&orderEntitiesQuadratic, drawing);
  EXPECT_TRUE(SameRecords(fast.records, plain.records));
}

}  // namespace
}  // namespace vorn
