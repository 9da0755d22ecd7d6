// The runtime's allocator for processor sessions: large blocks on 2 MiB
// boundaries, kept for reuse up to a limit, small ones aligned for vector
// code, sizes beyond any machine refused.
#include "big_allocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "ort.h"

namespace quenlory::ai::ort {
namespace {

TEST(BigAllocator, BlocksAreAlignedWritableAndGoBack) {
  OrtAllocator* a = big_allocator();
  const struct {
    size_t size;
    uintptr_t alignment;
  } cases[] = {{0, 64},
               {1, 64},
               {100, 64},
               {(size_t(8) << 20) - 1, 64},
               {size_t(8) << 20, uintptr_t(2) << 20},
               {(size_t(9) << 20) + 3, uintptr_t(2) << 20}};
  for (const auto& c : cases) {
    void* p = a->Alloc(a, c.size);
    ASSERT_NE(p, nullptr) << c.size;
    EXPECT_EQ(uintptr_t(p) % c.alignment, 0u) << c.size;
    // Every byte asked for can be written and read back.
    if (c.size) {
      std::memset(p, 0x5a, c.size);
      EXPECT_EQ(static_cast<unsigned char*>(p)[c.size - 1], 0x5a) << c.size;
    }
    a->Free(a, p);
  }
  a->Free(a, nullptr);
  EXPECT_EQ(a->Alloc(a, std::numeric_limits<size_t>::max()), nullptr);
  EXPECT_EQ(a->Alloc(a, std::numeric_limits<size_t>::max() - (size_t(1) << 20)), nullptr);
}

constexpr size_t kMiB = size_t(1) << 20;

TEST(BigAllocator, FreedBlocksServeTheNextRunsOfTheirSize) {
  OrtAllocator* a = big_allocator();
  void* p = a->Alloc(a, 40 * kMiB + 3);
  ASSERT_NE(p, nullptr);
  std::memset(p, 1, 40 * kMiB + 3);
  a->Free(a, p);
  // The same size, and a size it holds without wasting a quarter of
  // itself, get the kept block back, every byte writable again.
  for (size_t size : {40 * kMiB + 3, 36 * kMiB}) {
    void* q = a->Alloc(a, size);
    EXPECT_EQ(q, p) << size;
    std::memset(q, 2, size);
    EXPECT_EQ(static_cast<unsigned char*>(q)[size - 1], 2) << size;
    a->Free(a, q);
  }
  // A much smaller block is a fresh one.
  void* small = a->Alloc(a, 16 * kMiB);
  EXPECT_NE(small, p);
  std::memset(small, 3, 16 * kMiB);
  a->Free(a, small);
  // The buffer of a run's output comes from the same blocks.
  BlockFloats floats = block_floats(40 * kMiB / sizeof(float));
  EXPECT_EQ(static_cast<void*>(floats.get()), p);
  floats.reset();
  EXPECT_EQ(block_floats(std::numeric_limits<size_t>::max() / 2), nullptr);
}

TEST(BigAllocator, KeepsTheLargestBlocksWithinItsLimit) {
  OrtAllocator* a = big_allocator();
  std::vector<void*> blocks;
  for (int k = 0; k < 10; ++k) blocks.push_back(a->Alloc(a, 8 * kMiB));
  void* large = a->Alloc(a, 100 * kMiB);
  ASSERT_NE(large, nullptr);
  a->Free(a, large);
  for (void* b : blocks) a->Free(a, b);
  // Ten small blocks freed after the large one do not push it out.
  EXPECT_LE(kept_bytes(), 512 * kMiB);
  void* again = a->Alloc(a, 100 * kMiB);
  EXPECT_EQ(again, large);
  a->Free(a, again);
  // A block over the whole limit is given back at once.
  const size_t before = kept_bytes();
  void* huge = a->Alloc(a, 600 * kMiB);
  ASSERT_NE(huge, nullptr);
  a->Free(a, huge);
  EXPECT_EQ(kept_bytes(), before);
}

}  // namespace
}  // namespace quenlory::ai::ort
