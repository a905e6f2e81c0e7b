#include "sim/Transcript.h"

namespace vorn::sim {

void Transcript::record(std::string_view line) {
  if (*linesKept_ > 0) {
    if (lines_.size() >= *linesKept_)
      lines_.erase(lines_.begin(), lines_.begin() + static_cast<long>(lines_.size() / 2));
    lines_.emplace_back(line);
  }
  if (stream_) {
    *stream_ << line << '\n';
    stream_->flush();
  }
}

void Transcript::keepLines(size_t lines) {
  *linesKept_ = lines;
  if (lines_.size() > lines) lines_.erase(lines_.begin(), lines_.end() - static_cast<long>(lines));
  if (lines == 0) lines_.shrink_to_fit();
}

}  // namespace vorn::sim
