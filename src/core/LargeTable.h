// LargeTable - a vector for tables of many megabytes that a job builds and then reads all over
// (the cut ordering's search tree and its tables of a million records): the memory comes on
// 2 MiB pages where the system gives them, so the kernel maps it in one step per 2 MiB instead
// of one per 4 KiB page, and the processor's address cache covers the whole table. Smaller
// tables come from the ordinary allocator.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace vorn {

template <class T>
class LargePageAllocator {
 public:
  using value_type = T;
  static constexpr size_t kPage = size_t{2} << 20;

  LargePageAllocator() = default;
  template <class U>
  LargePageAllocator(const LargePageAllocator<U>&) noexcept {}

  T* allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
    const size_t bytes = n * sizeof(T);
    if (bytes < kPage) return std::allocator<T>().allocate(n);
    // Mapped with a page's slack, so that the table can start on a 2 MiB boundary; the slack
    // on either side goes back at once.
    const size_t rounded = roundUp(bytes);
    void* mapped = mmap(nullptr, rounded + kPage, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    const uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
    const uintptr_t aligned = (start + kPage - 1) & ~(uintptr_t{kPage} - 1);
    if (aligned > start) munmap(mapped, aligned - start);
    if (const uintptr_t tail = start + rounded + kPage - (aligned + rounded); tail > 0) {
      munmap(reinterpret_cast<void*>(aligned + rounded), tail);
    }
    madvise(reinterpret_cast<void*>(aligned), rounded, MADV_HUGEPAGE);  // a hint only
    return reinterpret_cast<T*>(aligned);
  }

  void deallocate(T* p, size_t n) noexcept {
    const size_t bytes = n * sizeof(T);
    if (bytes < kPage) {
      std::allocator<T>().deallocate(p, n);
    } else {
      munmap(p, roundUp(bytes));
    }
  }

  template <class U>
  bool operator==(const LargePageAllocator<U>&) const noexcept {
    return true;
  }

 private:
  static size_t roundUp(size_t bytes) { return (bytes + kPage - 1) / kPage * kPage; }
};

template <class T>
using LargeTable = std::vector<T, LargePageAllocator<T>>;

}  // namespace vorn
