// The one-shot heap: blocks asked for after grow_present lie on pages that are
// already present, freed blocks are reused, and released memory is no longer
// present. The case runs in a process of its own, since the heap's settings
// last for the rest of the process.
#include "export/one_shot_heap.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The share of the block's whole pages that are present.
double present_share(uintptr_t at, size_t bytes) {
  const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
  const uintptr_t begin = (at + page - 1) & ~(page - 1);
  const uintptr_t end = (at + bytes) & ~(page - 1);
  std::vector<unsigned char> in((end - begin) / page);
  if (::mincore(reinterpret_cast<void*>(begin), end - begin, in.data()) != 0) return -1;
  size_t n = 0;
  for (unsigned char c : in) n += c & 1;
  return double(n) / double(in.size());
}

}  // namespace

TEST(OneShotHeap, GrownPagesAreUsedFreedOnesReusedAndReleasedOnesGone) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  constexpr size_t kMiB = size_t(1) << 20;
  EXPECT_EXIT(
      {
        quenlory::one_shot_heap::keep_freed_memory();
        quenlory::one_shot_heap::grow_present(100 * kMiB).reset();
        void* a = std::malloc(48 * kMiB);
        void* b = std::malloc(48 * kMiB);
        const uintptr_t first = std::min(uintptr_t(a), uintptr_t(b));
        // Present is the kernel's hint: a page or two it could not give at
        // once under a busy machine does not count.
        const bool grown = present_share(uintptr_t(a), 48 * kMiB) > 0.99 &&
                           present_share(uintptr_t(b), 48 * kMiB) > 0.99;
        std::free(a);
        // Past the grown pages: the freed block serves it, as it is.
        void* c = std::malloc(40 * kMiB);
        const bool reused = present_share(uintptr_t(c), 40 * kMiB) > 0.99;
        std::free(b);
        std::free(c);
        // Given back, apart from the odd page the heap writes its own notes on.
        const size_t heap_before = ::mallinfo2().arena;
        quenlory::one_shot_heap::release_free_memory();
        // Claiming stopped at the untouched top instead of growing the heap.
        const bool bounded = ::mallinfo2().arena <= heap_before + 64 * kMiB;
        const bool released = present_share(first, 96 * kMiB) < 0.05;
        void* d = std::malloc(64 * kMiB);
        const bool usable = d != nullptr;
        if (usable) std::memset(d, 1, 64 * kMiB);
        std::free(d);
        // The exit code names what failed, one bit each.
        std::_Exit((grown ? 0 : 1) | (reused ? 0 : 2) | (bounded ? 0 : 4) | (released ? 0 : 8) |
                   (usable ? 0 : 16));
      },
      ::testing::ExitedWithCode(0), "");
}
