#include "gcode/GcodeProgram.h"

#include <cstring>

namespace vorn::gcode {

// Keeps every list line in the list's text buffer.
class GcodeProgram::Builder final : public ListLineSink {
 public:
  explicit Builder(GcodeProgram& program) : program_(program) {}

  void listLine(int number, std::string_view text) override {
    std::string& list = program_.text_;
    program_.offsets_.push_back(list.size());
    char prefix[16];
    list.append(prefix, writeListNumber(prefix, number));
    list.append(text);
    list.push_back('\0');
  }

 private:
  GcodeProgram& program_;
};

void GcodeProgram::clear() {
  ++revision_;
  text_.clear();
  offsets_.clear();
  lineCount_ = 0;
}

std::string_view GcodeProgram::lineView(size_t index) const {
  const char* p = line(index);
  return p ? std::string_view(p) : std::string_view();
}

namespace {

// The most list text and lines `data` can make, so that the list is allocated once and never
// copied: every line ends at a line feed or a carriage return, a zero byte is listed in three
// bytes, and every line carries a number, ": " and a terminating zero.
struct ListBound {
  size_t lines = 0;
  size_t bytes = 0;
};

size_t countOf(const char* data, size_t size, char c) {
  size_t count = 0;
  // An empty text may have no buffer at all; memchr must not see a null pointer.
  for (const char* p = data, *end = data + size;
       p != end && (p = static_cast<const char*>(std::memchr(p, c, static_cast<size_t>(end - p)))) != nullptr;
       ++p) {
    ++count;
  }
  return count;
}

ListBound boundFor(const char* data, size_t size) {
  ListBound bound;
  const size_t pieces = countOf(data, size, '\n') + countOf(data, size, '\r') + 1;
  bound.lines = pieces + 1;  // and the end line
  size_t digits = 4;
  for (size_t n = pieces + 2; n >= 10000; n /= 10) ++digits;
  bound.bytes = size + 2 * countOf(data, size, '\0') + bound.lines * (digits + 3) + 32;
  return bound;
}

}  // namespace

void GcodeProgram::loadText(std::string_view text) {
  clear();
  const ListBound bound = boundFor(text.data(), text.size());
  text_.reserve(bound.bytes);
  offsets_.reserve(bound.lines);
  Builder builder(*this);
  ListLineCutter cutter(builder);
  cutter.feed(text.data(), text.size());
  lineCount_ = cutter.finish();
}

bool GcodeProgram::loadFile(const std::string& path) {
  clear();
  // The file is read through a read-only mapping where it can be: no copy of it is made
  // before the list.
  return useFileBytes(path, [this](std::string_view bytes) { loadText(bytes); });
}

}  // namespace vorn::gcode
