// Transcript - every command string the controller receives, one per line, kept in memory
// (up to a number of lines; the oldest half goes when full) and written to a stream when one is
// set.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::sim {

class Transcript {
 public:
  // `linesKept` is the configuration's limit, changed by keepLines.
  explicit Transcript(size_t& linesKept) : linesKept_(&linesKept) {}

  void record(std::string_view line);
  void keepLines(size_t lines);
  void setStream(std::ostream* stream) { stream_ = stream; }
  const std::vector<std::string>& lines() const { return lines_; }
  void clear() { lines_.clear(); }

 private:
  size_t* linesKept_;
  std::vector<std::string> lines_;
  std::ostream* stream_ = nullptr;
};

}  // namespace vorn::sim
