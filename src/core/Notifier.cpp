/*
 * Writes every message box to standard error, and status texts and notices only when verbose. The
 * %.*s format prints each string_view by its length, since its text need not end in a null.
 */
#include "core/Notifier.h"

#include <cstdio>

namespace vorn {

void StderrNotifier::messageBox(std::string_view text) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
}

void StderrNotifier::statusText(std::string_view text) {
  if (verbose_) std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
}

void StderrNotifier::showNotice(std::string_view title, const std::vector<std::string>& lines) {
  if (!verbose_) return;
  std::fprintf(stderr, "%.*s\n", static_cast<int>(title.size()), title.data());
  for (const auto& line : lines) std::fprintf(stderr, "  %s\n", line.c_str());
}

}  // namespace vorn
