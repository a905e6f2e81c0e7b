// The program's numbers come from a formatter of its own; they must be exactly the digits the C
// library's "%.Nf" gives, number by number and over the whole program of a large drawing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "ImportTestSupport.h"
#include "import/BuiltInConverter.h"

namespace vorn {
namespace {

// Everything written to `out` by `write`, through an in-memory stream.
template <typename Write>
std::string Written(bool libraryDigits, Write write) {
  // open_memstream allocates and grows the buffer itself, and `data` and `size` are only settled
  // once the stream is flushed or closed. That is why the text is copied only after fclose.
  char* data = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&data, &size);
  {
    // The inner scope ends `out` before the stream is closed and read, so everything `out` wrote
    // has reached the stream before the buffer is copied.
    GcodeOutput out = GcodeOutput::borrow(stream);
    // false selects the program's own formatter and true the C library's digits; every test here
    // writes the same values both ways and compares the bytes.
    out.useLibraryDigits(libraryDigits);
    write(out);
    EXPECT_TRUE(out.close());
  }
  std::fclose(stream);
  std::string text(data, size);
  // The buffer from open_memstream belongs to the caller and is released with free once it has
  // been copied into `text`.
  std::free(data);
  return text;
}

TEST(FastDigits, EveryNumberAsTheLibraryWritesIt) {
  // Hand-picked edge cases: signed zeros, exact binary halves such as 0.5 and 0.03125, a value
  // just below a rounding boundary (0.000049999), tiny and huge magnitudes, both infinities, NaNs
  // of both signs and the smallest subnormal.
  std::vector<double> values = {0.0, -0.0, 0.5, -0.5, 0.00005, -0.00005, 0.00015, 0.000049999,
                                1e-300, -1e-300, 2.5e15, 1e22, -1e300, 1.7976931348623157e308,
                                0.03125, 0.0625, 1.00005, 123456.78125, -999.99995,
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN(),
                                -std::numeric_limits<double>::quiet_NaN(),
                                std::numeric_limits<double>::denorm_min()};
  // A fixed seed gives the same values on every run, so a mismatch can be reproduced.
  std::mt19937_64 rng(20261216);
  // Values at every scale, values on exact binary ties of the last decimal, and raw bit patterns.
  std::uniform_real_distribution<double> mantissa(-1, 1);
  // ldexp scales a mantissa in (-1, 1) by 2^-20 to 2^20; for example 0.75 with exponent 3 gives
  // 6.0. The values therefore span about twelve decimal orders.
  std::uniform_int_distribution<int> exponent(-20, 20);
  std::uniform_int_distribution<long long> ticks(-100000000, 100000000);
  for (int i = 0; i < 60000; ++i) {
    values.push_back(std::ldexp(mantissa(rng), exponent(rng)));
    // An integer over 32 has at most five binary fraction bits. For example 3/32 = 0.09375 lies
    // exactly halfway between 0.0937 and 0.0938 at four decimals.
    values.push_back(static_cast<double>(ticks(rng)) / 32.0);  // ties at 3 and 4 decimals
    // Multiples of 1e-4 plus 5e-5 sit near the midpoint of the fourth decimal. Floating-point
    // error puts each one slightly above or below it, which tests the direction of rounding.
    values.push_back(static_cast<double>(ticks(rng)) * 1e-4 + 5e-5);
    double raw;
    // Random 64-bit patterns reach every exponent, including subnormals, infinities and NaNs with
    // payloads.
    const uint64_t bits = rng();
    std::memcpy(&raw, &bits, sizeof raw);
    values.push_back(raw);
  }
  for (int decimals : {2, 3, 4}) {
    const auto write = [&](GcodeOutput& out) {
      for (double v : values) out.fixed(v, decimals).character('\n');
    };
    const std::string fast = Written(false, write);
    const std::string library = Written(true, write);
    // The ASSERT on the sizes ends the test on a length mismatch before the long string comparison
    // runs.
    ASSERT_EQ(fast.size(), library.size()) << decimals;
    // EXPECT_TRUE on == keeps a failure from printing two multi-megabyte strings, while the
    // streamed text still names the decimals.
    EXPECT_TRUE(fast == library) << "decimals " << decimals;
  }
  const auto integers = [](GcodeOutput& out) {
    // The 64-bit minimum is written as -9223372036854775807 - 1 because the literal
    // 9223372036854775808 does not fit a long long.
    for (long long v : {0LL, -1LL, 7LL, 2147483647LL, -2147483648LL, -9223372036854775807LL - 1})
      out.integer(v).character('\n');
  };
  EXPECT_EQ(Written(false, integers), Written(true, integers));
}

// A drawing of `count` random entities of every kind the reader takes, on five layers, some
// cut in depth passes, with coordinates that fall on rounding ties as well as anywhere.
std::string RandomDrawing(size_t count, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> at(-400, 400), size(0.01, 40), angle(-720, 720),
      bulge(-1.5, 1.5);
  std::uniform_int_distribution<int> kind(0, 9), layer(0, 4), tie(-80000, 80000);
  // About three coordinates in ten (kind 0 to 2 of 0 to 9) are multiples of 1/32 between -2500 and
  // 2500, which can fall on ties. The rest lie anywhere in [-400, 400).
  auto coordinate = [&] { return kind(rng) < 3 ? tie(rng) / 32.0 : at(rng); };
  std::string body;
  char line[640];
  for (size_t made = 0; made < count; ++made) {
    const std::string name = "L" + std::to_string(layer(rng));
    const double x = coordinate(), y = coordinate(), s = size(rng);
    // One entity in ten gets a depth of -0.37 at both ends, so the layers' depth steps apply to
    // it.
    const double z = kind(rng) == 0 ? -0.37 : 0.0;
    // kind % 5 folds 0..9 evenly. Lines get two chances in five, and arcs, circles and polylines
    // one each.
    switch (kind(rng) % 5) {
      case 0:
      case 1:
        // %.17g writes enough digits for each double to read back as the same value, so the reader
        // sees exactly the tie coordinates drawn here.
        std::snprintf(line, sizeof line,
                      "0\nLINE\n8\n%s\n10\n%.17g\n20\n%.17g\n30\n%.17g\n11\n%.17g\n21\n%.17g\n31\n%.17g\n",
                      name.c_str(), x, y, z, coordinate(), coordinate(), z);
        break;
      case 2:
        std::snprintf(line, sizeof line,
                      "0\nARC\n8\n%s\n10\n%.17g\n20\n%.17g\n30\n%.17g\n40\n%.17g\n50\n%.17g\n51\n%.17g\n",
                      name.c_str(), x, y, z, s, angle(rng), angle(rng));
        break;
      case 3:
        std::snprintf(line, sizeof line, "0\nCIRCLE\n8\n%s\n10\n%.17g\n20\n%.17g\n30\n%.17g\n40\n%.17g\n",
                      name.c_str(), x, y, z, s);
        break;
      default:
        // A closed three-vertex polyline, whose bulge belongs to the first side, from (x, y) to (x
        // + s, y).
        std::snprintf(line, sizeof line,
                      "0\nLWPOLYLINE\n8\n%s\n90\n3\n70\n1\n10\n%.17g\n20\n%.17g\n42\n%.17g\n"
                      "10\n%.17g\n20\n%.17g\n10\n%.17g\n20\n%.17g\n",
                      name.c_str(), x, y, bulge(rng), x + s, y, x, y + s);
        break;
    }
    body += line;
  }
  return test::WithLayers({"L0", "L1", "L2", "L3", "L4"}, body);
}

TEST(FastDigits, LargeRandomDrawingGivesTheSameProgramByteForByte) {
  test::ScratchDir dir;
  ImportState state;
  state.inputPath = dir.write("random.dxf", RandomDrawing(6000, 77));
  std::vector<DrawingLayer> layers = readLayerTable(state.inputPath);
  ASSERT_EQ(layers.size(), 5u);
  // Each layer gets a different float depth step, 0.1f to 0.5f. Float steps are not exact
  // decimals, so the depths written depend on rounding.
  for (size_t i = 0; i < layers.size(); ++i) layers[i].depthStep = 0.1f * static_cast<float>(i + 1);
  layers[3].depthAxis = 'W';
  LayerRows rows = initialLayerRows();
  fillRowsFromLayers(rows, layers);
  // 1/3 has an endless decimal expansion, and 2.675 is stored just below 2.675. Both are values
  // whose two-decimal digits hinge on exact rounding.
  rows[2].watts = 1.0 / 3.0;
  rows[4].xyVelocity = 2.675;
  // Both object orders are compared, since sorting changes which coordinates are written and in
  // what sequence.
  for (bool sort : {false, true}) {
    ConvertOptions options;
    options.sortObjects = sort;
    options.liftExtraAxes = true;
    // Indexed by the bool: [0] holds the program's own digits and [1] the library's.
    std::string programs[2];
    for (bool libraryDigits : {false, true}) {
      // Each run gets a fresh preview and status, so the two runs start alike.
      PreviewLists preview;
      ConversionStatus status(&state, {});
      const std::vector<CutPriority> priorities(2);
      programs[libraryDigits] = Written(libraryDigits, [&](GcodeOutput& out) {
        const ConvertResult result =
            convertBuiltIn(state, layers, priorities, rows, options, out, preview, status);
        EXPECT_EQ(result.outcome, ConvertOutcome::Completed);
      });
    }
    // Checks that the drawing really yields more than five million bytes, so the comparison covers
    // a great many numbers.
    EXPECT_GT(programs[0].size(), 5000000u) << "a large program";
    EXPECT_EQ(programs[0].size(), programs[1].size()) << "sorted " << sort;
    EXPECT_TRUE(programs[0] == programs[1]) << "sorted " << sort;
  }
}

}  // namespace
}  // namespace vorn
