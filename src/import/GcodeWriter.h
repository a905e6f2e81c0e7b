// GcodeWriter - writes the G-code of one cut priority from the entity store: lifts, rapids, the
// layer comment, the layer's power and feed, plunges, straight cuts and arcs flattened into 100
// straight cuts each, and collects the preview points the import page plots. GcodeOutput is the
// program file, which remembers whether any write failed, or a part of a program gathered in
// memory.
//
// A large block is written by several threads: the records are cut into parts, formatting
// threads each take the next part and write its text into a memory buffer of its own (and its
// preview points into their places in the preview lists), and the calling thread writes the
// parts to the file in order, publishing the status texts of each part's records as it goes.
// Only the calling thread reads the entity store or touches the file and the status; a part's
// records are copied out for its thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "import/EntityStore.h"
#include "import/ImportTypes.h"

namespace vorn {

// The generated program file. Lines are gathered in a large buffer of the output's own and go
// to the file in big pieces; a failed write is remembered so that a full disk is never reported
// as a finished conversion. Numbers are written with the C library's "%.Nf" digits (correctly
// rounded, '.' whatever the locale) without going through printf.
class GcodeOutput {
 public:
  static constexpr size_t kBufferSize = size_t{1} << 18;

  GcodeOutput() = default;  // not open
  // Creates (truncates) the file; the result is not open when that fails.
  static GcodeOutput create(const std::string& path);
  // Writes to a stream someone else opened and closes.
  static GcodeOutput borrow(FILE* file);
  // Keeps everything written in memory (`reserve` bytes to start with), for gathered().
  static GcodeOutput gathering(size_t reserve);
  GcodeOutput(GcodeOutput&& other) noexcept;
  GcodeOutput& operator=(GcodeOutput&& other) noexcept;
  GcodeOutput(const GcodeOutput&) = delete;
  GcodeOutput& operator=(const GcodeOutput&) = delete;
  ~GcodeOutput();

  bool isOpen() const { return file_ != nullptr || gathering_; }
  void write(std::string_view text);
  void print(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  // Pieces of a line: text, one character, a number as printf's "%.<decimals>f" writes it, an
  // integer as "%d".
  GcodeOutput& text(std::string_view piece) {
    write(piece);
    return *this;
  }
  GcodeOutput& character(char c);
  GcodeOutput& fixed(double value, int decimals);
  GcodeOutput& integer(long long value);
  // Numbers through the C library's printf instead, as programs were once written: the
  // reference the fast digits are checked against.
  void useLibraryDigits(bool on) { libraryDigits_ = on; }
  bool usesLibraryDigits() const { return libraryDigits_; }
  // The text kept so far by a gathering output, and forgetting it (keeping the memory).
  std::string_view gathered() const { return {buffer_.get(), gathering_ ? used_ : 0}; }
  void clearGathered() {
    if (gathering_) used_ = 0;
  }
  // Pushes buffered lines to the file; false if any write so far failed.
  bool flush();
  // Flushes and closes (an owned file); false if any write failed.
  bool close();
  bool failed() const { return failed_; }

 private:
  // Room for `n` more bytes in the buffer; false when the output is not open.
  bool room(size_t n) { return capacity_ - used_ >= n || makeRoom(n); }
  bool makeRoom(size_t n);
  bool drain();
  void put(const char* data, size_t size);

  FILE* file_ = nullptr;
  bool owned_ = false;
  bool failed_ = false;
  bool libraryDigits_ = false;
  bool gathering_ = false;
  bool writeBack_ = false;  // a regular file of its own: the disk is started on it as it goes
  std::unique_ptr<char[]> buffer_;
  size_t capacity_ = 0;
  size_t used_ = 0;
  size_t written_ = 0;      // bytes given to the file
  size_t writtenBack_ = 0;  // of them, those the disk was started on
};

// The import page's preview: X and Y of the generated path, room for kCapacity points, each
// reached by a cut or, where `travel` is set, by a rapid. Points beyond that are left out of the
// preview only; the program keeps them.
struct PreviewLists {
  static constexpr size_t kCapacity = 200000;
  PreviewLists() : x(kCapacity, 0.0), y(kCapacity, 0.0), travel(kCapacity, 0) {}
  void clear();
  void add(double px, double py, bool byRapid = false);

  std::vector<double> x, y;
  std::vector<uint8_t> travel;
  size_t count = 0;
  size_t dropped = 0;  // points that found no room
};

// State of the writer across the priority blocks of one conversion, and how it writes them.
struct WriterState {
  bool firstBlock = true;  // the first block of a conversion starts without a lift
  // Formatting threads for a large block; 0: one per core (at most 8). With one, or for a block
  // of less than two parts, the calling thread writes the block alone.
  unsigned threads = 0;
  size_t partBytes = size_t{1} << 19;  // about this much program text in each part at most
};

// Writes the block of one cut priority (`priorityNumber` from 1) for the store's records, in
// store order. `rows` give each layer's caption, watts and velocity. The text, the preview and
// the status texts are the same whatever the threads and parts; a bad_alloc of a formatting
// thread is thrown here.
void writePriorityBlock(GcodeOutput& out, const EntityStore& store,
                        const std::vector<DrawingLayer>& layers, unsigned priorityNumber,
                        const CutPriority& priority, const LayerRows& rows,
                        const ConvertOptions& options, WriterState& writer, PreviewLists& preview,
                        ConversionStatus& status);

}  // namespace vorn
