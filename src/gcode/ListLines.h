// ListLines - how a program's bytes become the list's lines: one list line per file line, whatever
// its length, numbered "%4d: ", and closed by an "M0" end line.
// The program list keeps the lines; a caller that only needs to look at each line once (the
// headless survey of a program) takes them one at a time without keeping them.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace vorn::gcode {

// Receives the list's lines in order: the file line's number and its text (without its line
// end), and last the end line, numbered one past the last line's number + 1, with the text "M0".
class ListLineSink {
 public:
  virtual ~ListLineSink() = default;
  virtual void listLine(int number, std::string_view text) = 0;
};

// Cuts the byte stream into lines. A line ends at a line feed, a carriage return or the pair
// CR LF, so that files from any system list the same; a UTF-8 byte-order mark before the first
// line is dropped. A zero byte cannot stand in a listed text: it is listed as the sign U+2400
// ("\u2400"), which the interpreter refuses as the zero byte it stands for.
class ListLineCutter {
 public:
  // The listed form of a zero byte.
  static constexpr const char* kZeroByteSign = "\xE2\x90\x80";

  explicit ListLineCutter(ListLineSink& sink);
  // The next bytes of the stream (any number of calls).
  void feed(const char* data, size_t size);
  // Ends the stream: the last line and the end line go out. Returns the runner's line count:
  // the lines + 1, so that a run reaches 100 % on the end line.
  int finish();

 private:
  void emitPiece();

  ListLineSink& sink_;
  std::string piece_;  // the line read so far, when it spans calls or needs rewriting
  bool pendingCr_ = false;  // the last byte was a carriage return: a line feed next belongs to it
  size_t bomMatched_ = 0;   // bytes of a byte-order mark read at the start
  bool started_ = false;    // past the place a byte-order mark can stand
  int pieces_ = 0;
};

// Writes a list line's number as "%4d: " does into `out` (room for 16 characters); returns the
// number of characters written.
size_t writeListNumber(char* out, int number);

// Hands the whole contents of the file at `path` to `use`, once: a plain file through a
// read-only mapping (no copy is made), anything else (a pipe, a device) read into memory.
// False, without calling `use`, when it cannot be opened or read or is a folder.
bool useFileBytes(const std::string& path, const std::function<void(std::string_view)>& use);

}  // namespace vorn::gcode
