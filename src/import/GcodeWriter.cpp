#include "import/GcodeWriter.h"

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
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
    out.buffer_ = std::make_unique_for_overwrite<char[]>(kBufferSize);
    out.capacity_ = kBufferSize;
    struct stat info {};
    out.writeBack_ = ::fstat(::fileno(out.file_), &info) == 0 && S_ISREG(info.st_mode);
  }
  return out;
}

GcodeOutput GcodeOutput::borrow(FILE* file) {
  GcodeOutput out;
  out.file_ = file;
  if (file) {
    out.buffer_ = std::make_unique_for_overwrite<char[]>(kBufferSize);
    out.capacity_ = kBufferSize;
  }
  return out;
}

GcodeOutput GcodeOutput::gathering(size_t reserve) {
  GcodeOutput out;
  out.gathering_ = true;
  out.capacity_ = std::max<size_t>(reserve, 1024);
  out.buffer_ = std::make_unique_for_overwrite<char[]>(out.capacity_);
  return out;
}

GcodeOutput::GcodeOutput(GcodeOutput&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)),
      owned_(std::exchange(other.owned_, false)),
      failed_(other.failed_),
      libraryDigits_(other.libraryDigits_),
      gathering_(std::exchange(other.gathering_, false)),
      writeBack_(std::exchange(other.writeBack_, false)),
      buffer_(std::move(other.buffer_)),
      capacity_(std::exchange(other.capacity_, 0)),
      used_(std::exchange(other.used_, 0)),
      written_(std::exchange(other.written_, 0)),
      writtenBack_(std::exchange(other.writtenBack_, 0)) {}

GcodeOutput& GcodeOutput::operator=(GcodeOutput&& other) noexcept {
  if (this != &other) {
    close();
    file_ = std::exchange(other.file_, nullptr);
    owned_ = std::exchange(other.owned_, false);
    failed_ = other.failed_;
    libraryDigits_ = other.libraryDigits_;
    gathering_ = std::exchange(other.gathering_, false);
    writeBack_ = std::exchange(other.writeBack_, false);
    buffer_ = std::move(other.buffer_);
    capacity_ = std::exchange(other.capacity_, 0);
    used_ = std::exchange(other.used_, 0);
    written_ = std::exchange(other.written_, 0);
    writtenBack_ = std::exchange(other.writtenBack_, 0);
  }
  return *this;
}

GcodeOutput::~GcodeOutput() { close(); }

bool GcodeOutput::drain() {
  put(buffer_.get(), used_);
  used_ = 0;
  return !failed_;
}

void GcodeOutput::put(const char* data, size_t size) {
  if (size == 0) return;
  if (std::fwrite(data, 1, size, file_) != size) failed_ = true;
  written_ += size;
  // The disk starts on what is written while the rest is made, so that the program is on the disk
  // soon after its last line instead of some seconds later (the conversion waits for that).
  constexpr size_t kWriteBackBytes = size_t{8} << 20;
  if (writeBack_ && written_ - writtenBack_ >= kWriteBackBytes) {
    ::sync_file_range(::fileno(file_), static_cast<off_t>(writtenBack_),
                      static_cast<off_t>(written_ - writtenBack_), SYNC_FILE_RANGE_WRITE);
    writtenBack_ = written_;
  }
}

bool GcodeOutput::makeRoom(size_t n) {
  if (gathering_) {
    const size_t capacity = std::max(2 * capacity_, used_ + n);
    std::unique_ptr<char[]> larger = std::make_unique_for_overwrite<char[]>(capacity);
    std::memcpy(larger.get(), buffer_.get(), used_);
    buffer_ = std::move(larger);
    capacity_ = capacity;
    return true;
  }
  if (!file_) {
    failed_ = true;
    return false;
  }
  drain();
  return true;
}

void GcodeOutput::write(std::string_view text) {
  if (file_ && text.size() >= kBufferSize) {
    drain();
    put(text.data(), text.size());
    return;
  }
  if (!isOpen()) {
    failed_ = true;
    return;
  }
  if (!room(text.size())) return;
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
  if (!isOpen()) {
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
  capacity_ = used_ = 0;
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

// What every record of a block is written with.
struct Block {
  const std::vector<DrawingLayer>& layers;
  const LayerRows& rows;
  size_t size;  // records
  double safeHeight;
  double joinTolerance;
  bool liftExtraAxes;
  bool liftFirst;  // the block follows another: its first cut starts with a lift

  const DrawingLayer& layer(int index) const {
    static const DrawingLayer kNoLayer{};
    return index >= 0 && static_cast<size_t>(index) < layers.size()
               ? layers[static_cast<size_t>(index)]
               : kNoLayer;
  }
  const LayerRow& row(int index) const {
    static const LayerRow kNoRow{};
    return index >= 0 && static_cast<size_t>(index) < rows.size() ? rows[static_cast<size_t>(index)]
                                                                   : kNoRow;
  }
};

// Where the preview points of a run of records go: from index `at` of the lists on, as far as
// they have room. Parts written side by side fill separate stretches of the lists.
struct PreviewStretch {
  PreviewStretch(PreviewLists& lists, size_t at)
      : x(lists.x.data()),
        y(lists.y.data()),
        travel(lists.travel.data()),
        room(std::min({lists.x.size(), lists.y.size(), lists.travel.size()})),
        at(at) {}
  void add(double px, double py, bool byRapid = false) {
    const size_t i = at + points++;
    if (i >= room) return;
    x[i] = px;
    y[i] = py;
    travel[i] = byRapid ? 1 : 0;
  }

  double* x;
  double* y;
  uint8_t* travel;
  size_t room;
  size_t at;
  size_t points = 0;  // points of the records, with or without room
};

// The preview's count and dropped points once `points` more were added from its count on.
void settlePreview(PreviewLists& preview, size_t points) {
  const size_t room = std::min({preview.x.size(), preview.y.size(), preview.travel.size()});
  const size_t reached = preview.count + points;
  const size_t kept = std::max(preview.count, std::min(reached, room));
  preview.dropped += reached - kept;
  preview.count = kept;
}

// "G01 X<x> Y<y>", both with four decimals: the cut to a point.
void writeCut(GcodeOutput& out, double x, double y) {
  out.text("G01 X").fixed(x, 4).text(" Y").fixed(y, 4).character('\n');
}

// Writes an arc as 101 points, 100 straight cuts, from the cut's start to its end.
void writeArc(GcodeOutput& out, const CutEntity& e, PreviewStretch& preview) {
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

void reportWriting(ConversionStatus& status, unsigned priorityNumber, size_t t, size_t n) {
  if ((t + 1) % 100 != 0) return;
  const long long percent = 100LL * static_cast<long long>(t + 1) / static_cast<long long>(n);
  status.set(
      format("Writing Priority. %u, %d%% Complete", priorityNumber, static_cast<int>(percent)));
  status.publish();
}

// Writes records `begin` to `end` of the block (`record(t)` gives record t; `before` is record
// begin - 1 when begin > 0). Without `Text`, only counts the preview points they give. The
// status text is set at every hundredth record when `status` is given.
template <bool Text, typename Records>
void writeRecords(GcodeOutput& out, const Block& block, size_t begin, size_t end,
                  const CutEntity& before, Records&& record, PreviewStretch& preview,
                  ConversionStatus* status, unsigned priorityNumber) {
  // What the records before leave: where the last cut ended and its depth axis.
  CutPoint c;
  char axis = 'Z';
  if (begin > 0) {
    c = cutEndPoint(before);
    axis = block.layer(before.layer).depthAxis;
  }
  for (size_t t = begin; t < end; ++t) {
    const CutEntity r = record(t);
    const DrawingLayer& layer = block.layer(r.layer);
    const CutPoint s = cutStartPoint(r);
    if (t == 0) {
      c = s;
      axis = layer.depthAxis;
    }
    if (status) reportWriting(*status, priorityNumber, t, block.size);
    const double gx = s.x - c.x, gy = s.y - c.y;
    const double gap = std::sqrt(gx * gx + gy * gy);
    const bool continues =
        t > 0 && gap <= block.joinTolerance && r.kind != kKindPoint && layer.depthAxis == axis;
    if (!continues) {
      if constexpr (Text) {
        const double safeHeight = block.safeHeight;
        if (t == 0) {
          if (block.liftFirst) {
            out.text(" 1 G00 Z").fixed(safeHeight, 4).character('\n');
            if (block.liftExtraAxes) {
              out.text("2 G00 W").fixed(safeHeight, 4).character('\n');
              out.text("3 G00 A").fixed(safeHeight, 4).character('\n');
              out.text("4 G00 C").fixed(safeHeight, 4).character('\n');
            }
          }
        } else if (layer.depthAxis == axis) {
          out.text("G00 ").character(axis).fixed(safeHeight, 4).character('\n');
        } else {
          out.text("5 G00 ").character(axis).fixed(safeHeight, 4).character('\n');
        }
        out.text("G00 X").fixed(s.x, 4).text(" Y").fixed(s.y, 4).character('\n');
        const LayerRow& row = block.row(r.layer);
        // The caption ends at its first NUL, as a C string would.
        out.text("// (layer ").integer(r.layer).text(", '")
            .text(std::string_view(row.caption.c_str()))
            .text("')\n");
        // "%2.2f": never shorter than two characters anyway.
        out.character('P').fixed(row.watts, 2).character('\n');
        out.character('F').fixed(row.xyVelocity, 2).character('\n');
        out.text("G01 ").character(layer.depthAxis).fixed(s.z, 4).character('\n');
      }
      axis = layer.depthAxis;
      preview.add(s.x, s.y, true);
    }
    const CutPoint e = cutEndPoint(r);
    if constexpr (Text) {
      // A short gap inside the join tolerance, or a new depth, is bridged with a cut.
      const bool newDepth = std::fabs(s.z - c.z) > 0.0001;
      if ((0.0001 < gap && gap <= block.joinTolerance) || newDepth) {
        if (newDepth) {
          out.text("G01 X").fixed(s.x, 3).text(" Y").fixed(s.y, 3).character(' ');
          out.character(layer.depthAxis).fixed(s.z, 4).character('\n');
        } else {
          out.text("G01 X").fixed(s.x, 3).text(" Y").fixed(s.y, 3).character('\n');
        }
      }
      if (r.kind == kKindLine) {
        preview.add(e.x, e.y);
        writeCut(out, e.x, e.y);
      } else if (r.kind == kKindArc) {
        writeArc(out, r, preview);
      }
    } else {
      preview.points += r.kind == kKindLine ? 1 : r.kind == kKindArc ? 101 : 0;
    }
    c = e;
  }
}

// About the bytes of program text the record gives: an arc's 101 cuts, a line's one.
size_t textEstimate(const CutEntity& e) { return e.kind == kKindArc ? 101 * 24 : 24; }

// Writes the block with formatting threads; see the file's head.
class PartedWriter {
 public:
  // Records in a part at most: a part of short lines holds its records copied for a while.
  static constexpr size_t kPartRecords = 4096;

  PartedWriter(GcodeOutput& out, const EntityStore& store, const Block& block, unsigned threads,
               size_t partBytes, PreviewLists& preview, ConversionStatus& status,
               unsigned priorityNumber)
      : out_(out),
        store_(store),
        block_(block),
        partBytes_(partBytes),
        preview_(preview),
        status_(status),
        priorityNumber_(priorityNumber),
        parts_(threads + 2),
        previewNext_(preview.count),
        previewRoom_(std::min({preview.x.size(), preview.y.size(), preview.travel.size()})) {
    workers_.reserve(threads);
  }

  // Writes every part; the preview's count and dropped points are settled at the end. False,
  // with nothing written, when no thread could be started.
  bool run(unsigned threads) {
    for (unsigned i = 0; i < threads; ++i) {
      try {
        workers_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        break;  // as many as the system gives
      }
    }
    if (workers_.empty()) return false;
    size_t points = 0;
    try {
      points = writeParts();
    } catch (...) {
      stop();
      throw;
    }
    stop();
    if (error_) std::rethrow_exception(error_);
    settlePreview(preview_, points);
    return true;
  }

 private:
  struct Part {
    size_t begin = 0, end = 0;
    CutEntity before;  // the record before the part
    std::vector<CutEntity> records;
    size_t bytes = 0;  // about the text it gives
    size_t previewAt = 0;
    GcodeOutput text;
    size_t points = 0;
    bool done = false;
  };

  static auto recordsOf(const Part& part) {
    return [&part](size_t t) -> const CutEntity& { return part.records[t - part.begin]; };
  }

  // The next part, its records read from the store (under the lock: the store is read by one
  // thread at a time). False when every record has a part.
  bool plan(Part& part) {
    if (next_ >= block_.size) return false;
    part.begin = next_;
    part.before = next_ > 0 ? store_.at(next_ - 1) : CutEntity{};
    part.records.clear();
    size_t bytes = 0;
    while (next_ < block_.size && bytes < partBytes_ && part.records.size() < kPartRecords) {
      part.records.push_back(store_.at(next_++));
      bytes += textEstimate(part.records.back());
    }
    part.bytes = bytes;
    part.end = next_;
    part.previewAt = previewNext_;
    part.done = false;
    if (previewNext_ < previewRoom_) {
      // The preview has room left: where the next part's points start must be known now.
      PreviewStretch count(preview_, previewNext_);
      GcodeOutput none;
      writeRecords<false>(none, block_, part.begin, part.end, part.before, recordsOf(part), count,
                          nullptr, priorityNumber_);
      previewNext_ += count.points;
    }
    return true;
  }

  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return stopping_ || planned_ < written_ + parts_.size(); });
      if (stopping_) return;
      Part& part = parts_[planned_ % parts_.size()];
      if (!plan(part)) return;
      ++planned_;
      changed_.notify_all();  // the writer waits for parts to be planned as well
      lock.unlock();
      try {
        // Each place of the ring keeps its memory for the parts after.
        if (!part.text.isOpen()) {
          part.text = GcodeOutput::gathering(part.bytes + part.bytes / 4);
          part.text.useLibraryDigits(out_.usesLibraryDigits());
        }
        PreviewStretch preview(preview_, part.previewAt);
        writeRecords<true>(part.text, block_, part.begin, part.end, part.before,
                           recordsOf(part), preview, nullptr, priorityNumber_);
        part.points = preview.points;
      } catch (...) {
        lock.lock();
        if (!error_) error_ = std::current_exception();
        stopping_ = true;
        changed_.notify_all();
        return;
      }
      lock.lock();
      part.done = true;
      changed_.notify_all();
    }
  }

  // Writes the parts to the file in order as they are done; returns their preview points.
  size_t writeParts() {
    size_t points = 0;
    for (;;) {
      std::unique_lock lock(mutex_);
      Part& part = parts_[written_ % parts_.size()];
      changed_.wait(lock, [&] {
        return stopping_ || (written_ < planned_ && part.done) ||
               (written_ == planned_ && next_ >= block_.size);
      });
      if (stopping_ || written_ == planned_) return points;
      lock.unlock();
      for (size_t t = part.begin; t < part.end; ++t) {
        reportWriting(status_, priorityNumber_, t, block_.size);
      }
      out_.write(part.text.gathered());
      points += part.points;
      part.text.clearGathered();
      lock.lock();
      part.done = false;
      ++written_;
      changed_.notify_all();
    }
  }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& worker : workers_) worker.join();
    workers_.clear();
  }

  GcodeOutput& out_;
  const EntityStore& store_;
  const Block& block_;
  const size_t partBytes_;
  PreviewLists& preview_;
  ConversionStatus& status_;
  const unsigned priorityNumber_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Part> parts_;  // a ring: part k in parts_[k % size]
  size_t next_ = 0;          // the first record without a part
  size_t planned_ = 0;       // parts planned
  size_t written_ = 0;       // parts written to the file
  size_t previewNext_;       // where the next part's preview points start
  const size_t previewRoom_;
  bool stopping_ = false;
  std::exception_ptr error_;
  std::vector<std::thread> workers_;
};

unsigned formattingThreads(const WriterState& writer) {
  if (writer.threads > 0) return writer.threads;
  return std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
}

}  // namespace

void writePriorityBlock(GcodeOutput& out, const EntityStore& store,
                        const std::vector<DrawingLayer>& layers, unsigned priorityNumber,
                        const CutPriority& priority, const LayerRows& rows,
                        const ConvertOptions& options, WriterState& writer, PreviewLists& preview,
                        ConversionStatus& status) {
  const size_t n = store.size();
  const Block block{layers,
                    rows,
                    n,
                    priority.safeHeight,
                    priority.joinTolerance,
                    options.liftExtraAxes,
                    !writer.firstBlock};
  if (n > 0) writer.firstBlock = false;
  const unsigned threads = formattingThreads(writer);
  const size_t partBytes = std::max<size_t>(writer.partBytes, 1);
  // A block of one part is written here, without threads.
  size_t firstPart = 0;
  for (size_t bytes = 0; firstPart < n && bytes < partBytes; ++firstPart) {
    bytes += textEstimate(store.at(firstPart));
  }
  const bool parted =
      threads > 1 && firstPart < n &&
      PartedWriter(out, store, block, threads, partBytes, preview, status, priorityNumber)
          .run(threads);
  if (!parted) {
    PreviewStretch stretch(preview, preview.count);
    writeRecords<true>(out, block, 0, n, CutEntity{}, [&store](size_t t) { return store.at(t); },
                       stretch, &status, priorityNumber);
    settlePreview(preview, stretch.points);
  }
  if (n > 0) {
    out.text("G00 Z").fixed(block.safeHeight, 4).character('\n');
    out.text("G00 X0.0 Y0.0\n");
    out.text("M05\n");
  }
}

}  // namespace vorn
