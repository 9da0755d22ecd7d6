// The storage is reserved untouched, marked for huge pages, then zeroed.
#include "codecs/big_buffer.h"

#include <sys/mman.h>

#include <cstdint>

namespace quenlory {

std::vector<float> big_zeroed(size_t n) {
  constexpr uintptr_t kHuge = uintptr_t(2) << 20;
  std::vector<float> v;
  v.reserve(n);
  const uintptr_t begin = (uintptr_t(v.data()) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t end = uintptr_t(v.data() + n) & ~(kHuge - 1);
  // Only a hint: without huge pages the buffer is an ordinary one.
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  v.resize(n);
  return v;
}

}  // namespace quenlory
