// OutputReplacement - writes a program beside its final name and puts it in place only when it
// is complete and synced, so a failed or refused conversion never replaces a program already
// there. A symbolic link, FIFO or device at the final name is refused (problem()); a standard
// stream's name (/dev/stdout) is written directly, as a stream.
#pragma once

#include <string>

namespace vorn {

class OutputReplacement {
 public:
  explicit OutputReplacement(std::string finalPath);
  ~OutputReplacement();  // abandons a file not committed
  OutputReplacement(const OutputReplacement&) = delete;
  OutputReplacement& operator=(const OutputReplacement&) = delete;

  // Where to write: "<final>.partial" beside the final name, or the final name itself.
  const std::string& writePath() const { return writePath_; }
  // Whether a program already stands under the final name.
  bool replacesExisting() const { return existed_; }
  // Why nothing may be written there; empty when it may.
  const std::string& problem() const { return problem_; }
  // The written file becomes the final one; false when it could not be renamed.
  bool commit();
  // The written file is thrown away.
  void abandon();

 private:
  std::string finalPath_;
  std::string writePath_;
  std::string problem_;
  bool existed_ = false;
  bool direct_ = false;
  bool done_ = false;
};

}  // namespace vorn
