// ListLines - how a program's bytes become the list's lines: cut into pieces the way a line
// reader with a 256-byte buffer reads them, numbered "%4d: ", and closed by an "M0" end line.
// The program list keeps the lines; a caller that only needs to look at each line once (the
// headless survey of a program) takes them one at a time without keeping them.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace vorn::gcode {

// Receives the list's lines in order: the piece's number and its listed text (up to its line
// feed or a zero byte, neither included), and last the end line, numbered one past the last
// piece's number + 1, with the text "M0".
class ListLineSink {
 public:
  virtual ~ListLineSink() = default;
  virtual void listLine(int number, std::string_view text) = 0;
};

// Cuts the byte stream into pieces: a piece ends after a line feed or at 255 characters.
// Carriage returns before a line feed are dropped first, as the text-mode reading of the
// machine's programs always did, so files written with either line end list the same.
class ListLineCutter {
 public:
  static constexpr size_t kPieceLength = 255;

  explicit ListLineCutter(ListLineSink& sink);
  // The next bytes of the stream (any number of calls).
  void feed(const char* data, size_t size);
  // Ends the stream: the last piece and the end line go out. Returns the runner's line count:
  // the pieces + 1, so that a run reaches 100 % on the end line.
  int finish();

 private:
  void put(char c);
  void emitPiece();

  ListLineSink& sink_;
  std::string piece_;
  bool pendingCr_ = false;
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
