// The kept float buffers: a buffer given back serves a later request of
// about its size, small and oversized ones are not kept, and the store
// keeps the largest within its limits.
#include "kept_floats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace quenlory::ai {
namespace {

constexpr size_t kMiB = (size_t(1) << 20) / sizeof(float);  // floats in a MiB

TEST(KeptFloats, GivenBackBuffersServeLaterRequestsOfAboutTheirSize) {
  const struct {
    size_t kept, asked;
    bool same;
  } cases[] = {
      {80 * kMiB, 80 * kMiB, true},       // the same size
      {80 * kMiB, 60 * kMiB, true},       // a quarter of it unused
      {80 * kMiB, 60 * kMiB - 1, false},  // more than a quarter unused
      {80 * kMiB, 80 * kMiB + 1, false},  // too small
  };
  for (const auto& c : cases) {
    std::vector<float> given = take_floats(c.kept);
    ASSERT_EQ(given.size(), c.kept);
    given.back() = 7.0f;
    const float* data = given.data();
    keep_floats(std::move(given));
    std::vector<float> taken = take_floats(c.asked);
    EXPECT_EQ(taken.size(), c.asked) << c.asked;
    EXPECT_EQ(taken.data() == data, c.same) << c.kept << " " << c.asked;
    if (c.same) continue;
    // A fresh buffer is zeroed, and the kept one is still there.
    EXPECT_EQ(taken.back(), 0.0f);
    EXPECT_EQ(take_floats(c.kept).data(), data);
  }
  // Below 8 MiB a buffer is freed at once.
  const size_t before = kept_float_bytes();
  keep_floats(std::vector<float>(8 * kMiB - 1));
  EXPECT_EQ(kept_float_bytes(), before);
}

TEST(KeptFloats, KeepsTheLargestWithinItsLimits) {
  // At most 16 buffers and 256 MiB are kept; the smallest go first.
  std::vector<const float*> small;
  for (int k = 0; k < 20; ++k) {
    std::vector<float> b = take_floats(9 * kMiB);
    small.push_back(b.data());
    keep_floats(std::move(b));
  }
  EXPECT_LE(kept_float_bytes(), size_t(16) * 9 << 20);
  std::vector<float> large = take_floats(200 * kMiB);
  const float* data = large.data();
  keep_floats(std::move(large));
  EXPECT_LE(kept_float_bytes(), size_t(256) << 20);
  EXPECT_GE(kept_float_bytes(), size_t(200) << 20);
  std::vector<float> again = take_floats(200 * kMiB);
  EXPECT_EQ(again.data(), data);
  // A buffer over the whole limit is not kept at all.
  const size_t before = kept_float_bytes();
  keep_floats(std::vector<float>(257 * kMiB));
  EXPECT_EQ(kept_float_bytes(), before);
}

}  // namespace
}  // namespace quenlory::ai
