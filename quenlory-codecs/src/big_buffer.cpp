// The storage is reserved untouched and marked for huge pages; a zeroed
// buffer's pages are made present by every core at once, then zeroed.
#include "codecs/big_buffer.h"

#include <sys/mman.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstdint>

namespace quenlory {

namespace {

// Marks the whole huge pages inside [data, data + n) for huge pages and,
// when asked, makes them present.
void prepare_pages(float* data, size_t n, bool populate) {
  constexpr uintptr_t kHuge = uintptr_t(2) << 20;
  const uintptr_t begin = (uintptr_t(data) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t end = uintptr_t(data + n) & ~(kHuge - 1);
  // Only hints: without huge pages the buffer is an ordinary one, and
  // without the populate advice its pages come at the first write.
  if (end <= begin) return;
  ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  if (populate) populate_pages(reinterpret_cast<void*>(begin), end - begin);
}

}  // namespace

std::vector<float> big_zeroed(size_t n) {
  std::vector<float> v;
  v.reserve(n);
  prepare_pages(v.data(), n, true);
  v.resize(n);
  return v;
}

std::unique_ptr<float[]> big_floats(size_t n) {
  auto p = std::make_unique_for_overwrite<float[]>(n);
  prepare_pages(p.get(), n, false);
  return p;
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
