// Large zeroed buffers: one given back comes back cleared for a request of
// about its size, and only the largest few picture-sized ones
// are kept.
#include "codecs/big_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace quenlory {
namespace {

constexpr size_t kMiB = (size_t(1) << 20) / sizeof(float);  // floats in a MiB

bool all_zero(const std::vector<float>& v) {
  return std::all_of(v.begin(), v.end(), [](float f) { return f == 0.0f; });
}

TEST(BigBuffer, GivenBackBuffersComeBackCleared) {
  const struct {
    size_t given, asked;
    bool kept, taken;
  } cases[] = {
      {48 * kMiB, 48 * kMiB, true, true},
      {48 * kMiB, 36 * kMiB, true, true},       // a quarter left unused
      {48 * kMiB, 36 * kMiB - 1, true, false},  // more than a quarter
      {48 * kMiB, 48 * kMiB + 1, true, false},  // too small
      {32 * kMiB, 32 * kMiB, true, true},
      {24 * kMiB, 24 * kMiB, false, false},  // small enough for malloc
  };
  for (const auto& c : cases) {
    const size_t before = kept_big_bytes();
    std::vector<float> given = big_zeroed(c.given);
    std::fill(given.begin(), given.end(), 7.0f);
    const float* data = given.data();
    give_back_big(std::move(given));
    EXPECT_EQ(kept_big_bytes(), before + (c.kept ? c.given * sizeof(float) : 0)) << c.given;
    const std::vector<float> asked = big_zeroed(c.asked);
    ASSERT_EQ(asked.size(), c.asked);
    EXPECT_TRUE(all_zero(asked)) << c.given << " " << c.asked;
    if (c.kept) {
      EXPECT_EQ(asked.data() == data, c.taken) << c.given << " " << c.asked;
    }
    // What was not taken stays kept, and comes back cleared as well.
    if (c.kept && !c.taken) {
      const std::vector<float> again = big_zeroed(c.given);
      EXPECT_EQ(again.data(), data);
      EXPECT_TRUE(all_zero(again));
    }
    EXPECT_EQ(kept_big_bytes(), before);
  }
}

TEST(BigBuffer, KeepsTheLargestFourWithin256MiB) {
  const size_t before = kept_big_bytes();
  ASSERT_EQ(before, 0u);
  for (size_t mib : {33, 37, 34, 36, 35}) give_back_big(std::vector<float>(mib * kMiB));
  EXPECT_EQ(kept_big_bytes(), (34 + 35 + 36 + 37) * kMiB * sizeof(float));
  give_back_big(std::vector<float>(200 * kMiB));
  EXPECT_EQ(kept_big_bytes(), (200 + 37) * kMiB * sizeof(float));
  // One over the whole limit is not kept at all.
  give_back_big(std::vector<float>(257 * kMiB));
  EXPECT_EQ(kept_big_bytes(), (200 + 37) * kMiB * sizeof(float));
  // Empty the store for the other tests.
  big_zeroed(200 * kMiB);
  big_zeroed(37 * kMiB);
  EXPECT_EQ(kept_big_bytes(), 0u);
}

}  // namespace
}  // namespace quenlory
