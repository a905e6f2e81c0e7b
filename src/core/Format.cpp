/*
 * Formats by measuring first: vsnprintf with no buffer gives the length, and a second call fills a
 * string of exactly that size.
 */
#include "core/Format.h"

#include <cstdio>
#include <vector>

namespace vorn {

std::string vformat(const char* fmt, va_list args) {
  va_list copy;
  // The first pass consumes its va_list, so it runs on a copy and args stays usable for the second
  // pass.
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  std::vsnprintf(out.data(), out.size() + 1, fmt, args);
  return out;
}

std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string out = vformat(fmt, args);
  va_end(args);
  return out;
}

std::string formatCut(size_t size, const char* fmt, ...) {
  if (size == 0) return {};
  va_list args;
  va_start(args, fmt);
  std::string out = vformat(fmt, args);
  va_end(args);
  if (out.size() > size - 1) out.resize(size - 1);
  return out;
}

}  // namespace vorn
