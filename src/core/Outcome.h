// Outcome - the answer one module gives another when what it was asked may not be done: done,
// or not done with the reason, in words for the operator. The two-way case of the shape every
// module boundary uses (docs/architecture.md, "Errors between modules"); a caller that must
// tell several failures apart gets the module's own outcome enum beside the reason instead.
#pragma once

#include <string>
#include <utility>

namespace vorn {

class [[nodiscard]] Outcome {
 public:
  static Outcome done() { return Outcome(); }
  // `reason` says what was not done and why; never empty.
  static Outcome failed(std::string reason) {
    Outcome outcome;
    outcome.ok_ = false;
    outcome.reason_ = reason.empty() ? "failed for a reason not given" : std::move(reason);
    return outcome;
  }

  bool ok() const { return ok_; }
  // Empty when done.
  const std::string& reason() const { return reason_; }

 private:
  Outcome() = default;
  bool ok_ = true;
  std::string reason_;
};

}  // namespace vorn
