// The runtime's allocator for processor sessions: large blocks on 2 MiB
// boundaries, small ones aligned for vector code, sizes beyond any machine
// refused.
#include "big_allocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>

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

}  // namespace
}  // namespace quenlory::ai::ort
