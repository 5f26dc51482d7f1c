// Memory for the few large buffers of a pick that are written once, from
// start to end, right after they are made: the file's bytes, the decoded
// image and the final pixels.
//
// The kernel faults in fresh memory one 4 KiB page at a time when it is
// first written. On a virtual machine each fault is dear: filling a new
// 8 MB buffer took longer than reading the file into it. Aligned to 2 MiB
// and advised as huge-page memory, such a buffer takes one fault per 2 MiB
// where the kernel offers transparent huge pages on request (Debian's
// default); where it does not, the advice is ignored and nothing is lost.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>

namespace platform::imaging {

inline constexpr std::size_t kHugePageSize = std::size_t{2} << 20;

// Null when memory is short. Free with FreeLarge.
inline void* AllocateLarge(std::size_t size) noexcept {
  if (size < kHugePageSize) return std::malloc(size ? size : 1);
  std::size_t rounded = (size + kHugePageSize - 1) / kHugePageSize * kHugePageSize;
  void* memory = std::aligned_alloc(kHugePageSize, rounded);
  if (memory) madvise(memory, rounded, MADV_HUGEPAGE);
  return memory;
}

inline void FreeLarge(void* memory) noexcept { std::free(memory); }

}  // namespace platform::imaging
