// The storage is reserved untouched, marked for huge pages, its pages made
// present by every core at once, then zeroed.
#include "codecs/big_buffer.h"

#include <sys/mman.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstdint>

namespace quenlory {

std::vector<float> big_zeroed(size_t n) {
  constexpr uintptr_t kHuge = uintptr_t(2) << 20;
  std::vector<float> v;
  v.reserve(n);
  const uintptr_t begin = (uintptr_t(v.data()) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t end = uintptr_t(v.data() + n) & ~(kHuge - 1);
  // Only hints: without huge pages the buffer is an ordinary one, and
  // without the populate advice its pages come at the first write.
  if (end > begin) {
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    populate_pages(reinterpret_cast<void*>(begin), end - begin);
  }
  v.resize(n);
  return v;
}

void populate_pages(void* data, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  // The kernel clears each page it hands out: in slices of 8 MiB, that work
  // is shared out instead of falling on the first writer's thread.
  constexpr uintptr_t kPage = 4096, kSlice = uintptr_t(8) << 20;
  const uintptr_t begin = (uintptr_t(data) + kPage - 1) & ~(kPage - 1);
  const uintptr_t end = (uintptr_t(data) + bytes) & ~(kPage - 1);
  if (end < begin + 2 * kSlice) return;
  tbb::parallel_for(uintptr_t(0), (end - begin + kSlice - 1) / kSlice, [&](uintptr_t k) {
    const uintptr_t at = begin + k * kSlice;
    ::madvise(reinterpret_cast<void*>(at), std::min(kSlice, end - at), MADV_POPULATE_WRITE);
  });
#else
  (void)data;
  (void)bytes;
#endif
}

}  // namespace quenlory
