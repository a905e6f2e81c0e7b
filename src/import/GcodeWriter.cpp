#include "import/GcodeWriter.h"

#include <locale.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <utility>

#include "core/Angles.h"
#include "core/Format.h"

namespace vorn {

GcodeOutput GcodeOutput::create(const std::string& path) {
  GcodeOutput out;
  out.file_ = std::fopen(path.c_str(), "w");
  out.owned_ = out.file_ != nullptr;
  if (out.file_) {
    // The output's own buffer gathers the lines; the stream passes its pieces straight on.
    std::setvbuf(out.file_, nullptr, _IONBF, 0);
    out.buffer_ = std::make_unique<char[]>(kBufferSize);
  }
  return out;
}

GcodeOutput GcodeOutput::borrow(FILE* file) {
  GcodeOutput out;
  out.file_ = file;
  if (file) out.buffer_ = std::make_unique<char[]>(kBufferSize);
  return out;
}

GcodeOutput::GcodeOutput(GcodeOutput&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)),
      owned_(std::exchange(other.owned_, false)),
      failed_(other.failed_),
      libraryDigits_(other.libraryDigits_),
      buffer_(std::move(other.buffer_)),
      used_(std::exchange(other.used_, 0)) {}

GcodeOutput& GcodeOutput::operator=(GcodeOutput&& other) noexcept {
  if (this != &other) {
    close();
    file_ = std::exchange(other.file_, nullptr);
    owned_ = std::exchange(other.owned_, false);
    failed_ = other.failed_;
    libraryDigits_ = other.libraryDigits_;
    buffer_ = std::move(other.buffer_);
    used_ = std::exchange(other.used_, 0);
  }
  return *this;
}

GcodeOutput::~GcodeOutput() { close(); }

bool GcodeOutput::drain() {
  if (used_ > 0 && std::fwrite(buffer_.get(), 1, used_, file_) != used_) failed_ = true;
  used_ = 0;
  return !failed_;
}

bool GcodeOutput::room(size_t n) {
  if (!file_) {
    failed_ = true;
    return false;
  }
  if (kBufferSize - used_ < n) drain();
  return true;
}

void GcodeOutput::write(std::string_view text) {
  if (!room(text.size() < kBufferSize ? text.size() : 0)) return;
  if (text.size() >= kBufferSize) {
    drain();
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) failed_ = true;
    return;
  }
  std::memcpy(buffer_.get() + used_, text.data(), text.size());
  used_ += text.size();
}

GcodeOutput& GcodeOutput::character(char c) {
  if (room(1)) buffer_[used_++] = c;
  return *this;
}

namespace {

constexpr uint64_t kPowersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000};

// "00", "01", ... "99": two digits at a time.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The decimal digits of `whole`; numbers below 10,000 (a drawing's coordinates, mostly) without
// a loop.
char* writeWhole(char* at, uint64_t whole) {
  if (whole < 10) {
    *at = static_cast<char>('0' + whole);
    return at + 1;
  }
  if (whole < 100) {
    std::memcpy(at, kDigitPairs + 2 * whole, 2);
    return at + 2;
  }
  if (whole < 1000) {
    *at = static_cast<char>('0' + whole / 100);
    std::memcpy(at + 1, kDigitPairs + 2 * (whole % 100), 2);
    return at + 3;
  }
  if (whole < 10000) {
    std::memcpy(at, kDigitPairs + 2 * (whole / 100), 2);
    std::memcpy(at + 2, kDigitPairs + 2 * (whole % 100), 2);
    return at + 4;
  }
  return std::to_chars(at, at + 24, whole).ptr;
}

// "%.<Decimals>f" of `value` for finite values below 2^44 in magnitude, from the exact binary
// value: value = m * 2^-s, so value * 10^d = m * 10^d / 2^s, rounded to the nearest integer and
// ties to even, as the C library rounds. Writes at `at` and returns the end; nullptr when the
// value is out of this range. The decimals are a constant, so that dividing by 10^d is a
// multiplication.
template <int Decimals>
char* exactFixed(char* at, double value) {
  constexpr uint64_t scale = kPowersOfTen[Decimals];
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
  if (biased - 1023 >= 44) return nullptr;  // too large here (or not finite)
  const uint64_t m = biased == 0 ? fraction : fraction | (uint64_t{1} << 52);
  const int shift = biased == 0 ? 1074 : 1075 - biased;  // value = m * 2^-shift, shift > 0 here
  uint64_t q = 0;
  if (shift < 128) {
    const unsigned __int128 product = static_cast<unsigned __int128>(m) * scale;
    q = static_cast<uint64_t>(product >> shift);
    const unsigned __int128 rest = product & ((static_cast<unsigned __int128>(1) << shift) - 1);
    const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
    if (rest > half || (rest == half && (q & 1) != 0)) ++q;
  }  // else: m * 10^d < 2^73 lies below half of 2^shift, the value rounds to 0
  if (bits >> 63) *at++ = '-';
  at = writeWhole(at, q / scale);
  if constexpr (Decimals > 0) {
    *at++ = '.';
    uint64_t digits = q % scale;
    char* const end = at + Decimals;
    char* p = end;
    for (int i = Decimals; i >= 2; i -= 2) {
      p -= 2;
      std::memcpy(p, kDigitPairs + 2 * (digits % 100), 2);
      digits /= 100;
    }
    if constexpr (Decimals % 2 != 0) *--p = static_cast<char>('0' + digits);
    at = end;
  }
  return at;
}

char* exactFixed(char* at, double value, int decimals) {
  switch (decimals) {
    case 0: return exactFixed<0>(at, value);
    case 1: return exactFixed<1>(at, value);
    case 2: return exactFixed<2>(at, value);
    case 3: return exactFixed<3>(at, value);
    case 4: return exactFixed<4>(at, value);
    case 5: return exactFixed<5>(at, value);
    default: return exactFixed<6>(at, value);
  }
}

}  // namespace

GcodeOutput& GcodeOutput::fixed(double value, int decimals) {
  // The longest "%.Nf" of a double: 309 digits, the sign, the point and the decimals.
  constexpr size_t kLongest = 320;
  if (decimals < 0 || decimals > 6) decimals = 6;
  if (libraryDigits_) {
    print("%.*f", decimals, value);
    return *this;
  }
  if (!room(kLongest)) return *this;
  char* at = buffer_.get() + used_;
  char* end = exactFixed(at, value, decimals);
  if (!end) end = std::to_chars(at, at + kLongest, value, std::chars_format::fixed, decimals).ptr;
  used_ += static_cast<size_t>(end - at);
  return *this;
}

GcodeOutput& GcodeOutput::integer(long long value) {
  constexpr size_t kLongest = 24;
  if (libraryDigits_) {
    print("%lld", value);
    return *this;
  }
  if (!room(kLongest)) return *this;
  char* at = buffer_.get() + used_;
  const std::to_chars_result done = std::to_chars(at, at + kLongest, value);
  used_ += static_cast<size_t>(done.ptr - at);
  return *this;
}

namespace {

// Programs always use '.', whatever the operator's locale says (the desktop program takes the
// operator's locale at start-up).
locale_t programLocale() {
  static locale_t locale = newlocale(LC_ALL_MASK, "C", nullptr);
  return locale;
}

}  // namespace

void GcodeOutput::print(const char* fmt, ...) {
  if (!file_) {
    failed_ = true;
    return;
  }
  const locale_t previous = uselocale(programLocale());
  char line[512];
  va_list args;
  va_start(args, fmt);
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(line, sizeof line, fmt, args);
  va_end(args);
  if (length < 0) {
    failed_ = true;
  } else if (static_cast<size_t>(length) < sizeof line) {
    write(std::string_view(line, static_cast<size_t>(length)));
  } else {
    std::string longer(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(longer.data(), longer.size(), fmt, again);
    write(std::string_view(longer.data(), static_cast<size_t>(length)));
  }
  va_end(again);
  uselocale(previous);
}

bool GcodeOutput::flush() {
  if (!file_) return !failed_;
  drain();
  if (std::fflush(file_) != 0 || std::ferror(file_)) failed_ = true;
  return !failed_;
}

bool GcodeOutput::close() {
  if (!file_) return !failed_;
  flush();
  if (owned_ && std::fclose(file_) != 0) failed_ = true;
  file_ = nullptr;
  owned_ = false;
  buffer_.reset();
  return !failed_;
}

void PreviewLists::clear() {
  std::fill(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(count), 0.0);
  std::fill(y.begin(), y.begin() + static_cast<std::ptrdiff_t>(count), 0.0);
  std::fill(travel.begin(), travel.begin() + static_cast<std::ptrdiff_t>(count), 0);
  count = 0;
  dropped = 0;
}

void PreviewLists::add(double px, double py, bool byRapid) {
  if (count >= x.size() || count >= y.size() || count >= travel.size()) {
    ++dropped;
    return;
  }
  x[count] = px;
  y[count] = py;
  travel[count] = byRapid ? 1 : 0;
  ++count;
}

namespace {

constexpr double kHundredth = 0.009999999776482582;  // 0.01 as a single float

// "G01 X<x> Y<y>", both with four decimals: the cut to a point.
void writeCut(GcodeOutput& out, double x, double y) {
  out.text("G01 X").fixed(x, 4).text(" Y").fixed(y, 4).character('\n');
}

// Writes an arc as 101 points, 100 straight cuts, from the cut's start to its end.
void writeArc(GcodeOutput& out, const CutEntity& e, PreviewLists& preview) {
  const float a = static_cast<float>(e.startAngle * kSingleDegreesPerRadian);
  double b = e.endAngle * kSingleDegreesPerRadian;
  if (b < a) b += 360;
  const float step = static_cast<float>(std::fabs(b - a) * kHundredth);
  for (int j = 0; j <= 100; ++j) {
    const double degrees = e.forward ? a + j * static_cast<double>(step)
                                     : b - j * static_cast<double>(step);
    const double radians = degrees * kSingleRadiansPerDegree;
    const double x = e.x1 + e.radius * std::cos(radians);
    const double y = e.y1 + e.radius * std::sin(radians);
    writeCut(out, x, y);
    preview.add(x, y);
  }
}

}  // namespace

void writePriorityBlock(GcodeOutput& out, const EntityStore& store,
                        const std::vector<DrawingLayer>& layers, unsigned priorityNumber,
                        const CutPriority& priority, const LayerRows& rows,
                        const ConvertOptions& options, WriterState& writer, PreviewLists& preview,
                        ConversionStatus& status) {
  static const DrawingLayer kNoLayer{};
  static const LayerRow kNoRow{};
  const size_t n = store.size();
  const double safeHeight = priority.safeHeight;
  const double joinTolerance = priority.joinTolerance;
  CutPoint c;
  char axis = 'Z';
  for (size_t t = 0; t < n; ++t) {
    const CutEntity r = store.at(t);
    const bool known = r.layer >= 0 && static_cast<size_t>(r.layer) < layers.size();
    const DrawingLayer& layer = known ? layers[static_cast<size_t>(r.layer)] : kNoLayer;
    const bool hasRow = r.layer >= 0 && static_cast<size_t>(r.layer) < rows.size();
    const LayerRow& row = hasRow ? rows[static_cast<size_t>(r.layer)] : kNoRow;
    const CutPoint s = cutStartPoint(r);
    const CutPoint e = cutEndPoint(r);
    if (t == 0) {
      c = s;
      axis = layer.depthAxis;
    }
    if ((t + 1) % 100 == 0) {
      const long long percent = 100LL * static_cast<long long>(t + 1) / static_cast<long long>(n);
      status.set(format("Writing Priority. %u, %d%% Complete", priorityNumber,
                        static_cast<int>(percent)));
      status.publish();
    }
    const double gx = s.x - c.x, gy = s.y - c.y;
    const double gap = std::sqrt(gx * gx + gy * gy);
    const bool continues =
        t > 0 && gap <= joinTolerance && r.kind != kKindPoint && layer.depthAxis == axis;
    if (!continues) {
      if (t == 0) {
        if (writer.firstBlock) {
          writer.firstBlock = false;
        } else {
          out.text(" 1 G00 Z").fixed(safeHeight, 4).character('\n');
          if (options.liftExtraAxes) {
            out.text("2 G00 W").fixed(safeHeight, 4).character('\n');
            out.text("3 G00 A").fixed(safeHeight, 4).character('\n');
            out.text("4 G00 C").fixed(safeHeight, 4).character('\n');
          }
        }
      } else if (layer.depthAxis == axis) {
        out.text("G00 ").character(axis).fixed(safeHeight, 4).character('\n');
      } else {
        out.text("5 G00 ").character(axis).fixed(safeHeight, 4).character('\n');
        axis = layer.depthAxis;
      }
      out.text("G00 X").fixed(s.x, 4).text(" Y").fixed(s.y, 4).character('\n');
      preview.add(s.x, s.y, true);
      // The caption ends at its first NUL, as a C string would.
      out.text("// (layer ").integer(r.layer).text(", '")
          .text(std::string_view(row.caption.c_str()))
          .text("')\n");
      // "%2.2f": never shorter than two characters anyway.
      out.character('P').fixed(row.watts, 2).character('\n');
      out.character('F').fixed(row.xyVelocity, 2).character('\n');
      out.text("G01 ").character(layer.depthAxis).fixed(s.z, 4).character('\n');
    }
    // A short gap inside the join tolerance, or a new depth, is bridged with a cut.
    const bool newDepth = std::fabs(s.z - c.z) > 0.0001;
    if ((0.0001 < gap && gap <= joinTolerance) || newDepth) {
      if (newDepth) {
        out.text("G01 X").fixed(s.x, 3).text(" Y").fixed(s.y, 3).character(' ');
        out.character(layer.depthAxis).fixed(s.z, 4).character('\n');
      } else {
        out.text("G01 X").fixed(s.x, 3).text(" Y").fixed(s.y, 3).character('\n');
      }
    }
    c = e;
    if (r.kind == kKindLine) {
      preview.add(e.x, e.y);
      writeCut(out, e.x, e.y);
    } else if (r.kind == kKindArc) {
      writeArc(out, r, preview);
    }
  }
  if (n > 0) {
    out.text("G00 Z").fixed(safeHeight, 4).character('\n');
    out.text("G00 X0.0 Y0.0\n");
    out.text("M05\n");
  }
}

}  // namespace vorn
