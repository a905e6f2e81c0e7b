// Format - printf-style formatting into std::string, and into fixed-size buffers the way the
// machine's texts are defined (cut to the buffer, always terminated).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

namespace vorn {

// snprintf into a std::string of any length.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string vformat(const char* fmt, va_list args);

// snprintf into a buffer of `size` bytes and return what fits (at most size - 1 characters).
std::string formatCut(size_t size, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

}  // namespace vorn
