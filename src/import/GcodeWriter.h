// GcodeWriter - writes the G-code of one cut priority from the entity store: lifts, rapids, the
// layer comment, the layer's power and feed, plunges, straight cuts and arcs flattened into 100
// straight cuts each, and collects the preview points the import page plots. GcodeOutput is the
// program file, which remembers whether any write failed.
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
  GcodeOutput(GcodeOutput&& other) noexcept;
  GcodeOutput& operator=(GcodeOutput&& other) noexcept;
  GcodeOutput(const GcodeOutput&) = delete;
  GcodeOutput& operator=(const GcodeOutput&) = delete;
  ~GcodeOutput();

  bool isOpen() const { return file_ != nullptr; }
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
  // Pushes buffered lines to the file; false if any write so far failed.
  bool flush();
  // Flushes and closes (an owned file); false if any write failed.
  bool close();
  bool failed() const { return failed_; }

 private:
  // Room for `n` more bytes in the buffer; false when the output is not open.
  bool room(size_t n);
  bool drain();

  FILE* file_ = nullptr;
  bool owned_ = false;
  bool failed_ = false;
  bool libraryDigits_ = false;
  std::unique_ptr<char[]> buffer_;
  size_t used_ = 0;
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

// State of the writer across the priority blocks of one conversion.
struct WriterState {
  bool firstBlock = true;  // the first block of a conversion starts without a lift
};

// Writes the block of one cut priority (`priorityNumber` from 1) for the store's records, in
// store order. `rows` give each layer's caption, watts and velocity.
void writePriorityBlock(GcodeOutput& out, const EntityStore& store,
                        const std::vector<DrawingLayer>& layers, unsigned priorityNumber,
                        const CutPriority& priority, const LayerRows& rows,
                        const ConvertOptions& options, WriterState& writer, PreviewLists& preview,
                        ConversionStatus& status);

}  // namespace vorn
