// GcodeProgram - the program list: one numbered list line ("%4d: %s") per file line, plus the
// closing "M0" line. The runner reads lines from it by index and the preview scans it.
//
// A program of a million lines must load quickly and stay small, so the list is one text
// buffer of zero-terminated lines and a table of offsets, not a string per line. Lines are held
// whole whatever their length (the page's 128-character formatting buffer is not a limit here).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gcode/ListLines.h"

namespace vorn::gcode {

class GcodeProgram {
 public:
  // Replaces the list with the file's lines. Returns false when the file cannot be opened or
  // read; the list is then empty and `lineCount` 0.
  bool loadFile(const std::string& path);
  // The same from text in memory.
  void loadText(std::string_view text);
  void clear();

  // Number of list lines (pieces + the end line); 0 when nothing is loaded.
  size_t size() const { return offsets_.size(); }
  bool empty() const { return offsets_.empty(); }
  // List line `index` (from 0), zero-terminated; nullptr past the end.
  const char* line(size_t index) const {
    return index < offsets_.size() ? text_.data() + offsets_[index] : nullptr;
  }
  std::string_view lineView(size_t index) const;
  // The runner's line count: file lines + 1, so that the run reaches 100 % on the end line.
  int lineCount() const { return lineCount_; }
  // Bytes held (text and offsets), for the benchmark's memory figure.
  size_t bytesHeld() const { return text_.capacity() + offsets_.capacity() * sizeof(size_t); }
  // Counts every change of the list (load, clear), so that a view over it knows when to
  // re-read it even when a re-read program has as many lines as before.
  uint64_t revision() const { return revision_; }

 private:
  class Builder;
  std::string text_;
  std::vector<size_t> offsets_;
  int lineCount_ = 0;
  uint64_t revision_ = 0;
};

}  // namespace vorn::gcode
