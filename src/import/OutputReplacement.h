// OutputReplacement - writes a program beside its final name and puts it in place only when it
// is complete, so a failed or refused conversion never replaces a program already there.
// Something that is not a plain file (a device such as /dev/stdout) is written directly.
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
  // The written file becomes the final one; false when it could not be renamed.
  bool commit();
  // The written file is thrown away.
  void abandon();

 private:
  std::string finalPath_;
  std::string writePath_;
  bool existed_ = false;
  bool direct_ = false;
  bool done_ = false;
};

}  // namespace vorn
