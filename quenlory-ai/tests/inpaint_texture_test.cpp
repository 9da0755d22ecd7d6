// Texture transfer: when it declines, what it leaves alone, seeds, flat
// surroundings, repeatability on any number of threads.
#include "ai/inpaint_texture.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cmath>
#include <optional>

namespace quenlory::ai {
namespace {

struct Crop {
  uint32_t w, h;
  std::vector<float> colours, fill, hole;
};

// A textured crop with a round hole, the fill a smooth grey.
Crop textured(uint32_t w, uint32_t h, float radius) {
  Crop c{w, h, std::vector<float>(size_t(w) * h * 3), std::vector<float>(size_t(w) * h * 3, 0.5f),
         std::vector<float>(size_t(w) * h, 0.0f)};
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const size_t i = size_t(y) * w + x;
      for (int k = 0; k < 3; ++k)
        c.colours[i * 3 + k] =
            0.5f + 0.2f * std::sin(float(x) * 0.9f + float(k)) * std::cos(float(y) * 0.7f);
      if (std::hypot(x + 0.5f - w / 2.0f, y + 0.5f - h / 2.0f) <= radius) c.hole[i] = 1.0f;
    }
  return c;
}

TEST(InpaintTexture, DeclinesWithoutSourcesOrTargets) {
  Crop four = textured(100, 4, 1.5f);
  EXPECT_FALSE(inpaint_texture::add_texture(four.colours, four.fill, four.hole, 100, 4, 0.9f, 3));
  // A 14 x 14 crop: at most 10 x 10 source positions.
  Crop tiny = textured(14, 14, 2.0f);
  EXPECT_FALSE(inpaint_texture::add_texture(tiny.colours, tiny.fill, tiny.hole, 14, 14, 0.9f, 3));
  Crop none = textured(64, 64, 0.0f);
  EXPECT_FALSE(inpaint_texture::add_texture(none.colours, none.fill, none.hole, 64, 64, 0.9f, 3));
}

TEST(InpaintTexture, DetailComesIntoTheHoleOnly) {
  Crop c = textured(80, 64, 12.0f);
  auto a = inpaint_texture::add_texture(c.colours, c.fill, c.hole, 80, 64, 0.9f, 0);
  auto b = inpaint_texture::add_texture(c.colours, c.fill, c.hole, 80, 64, 0.9f, 1);
  auto again = inpaint_texture::add_texture(c.colours, c.fill, c.hole, 80, 64, 0.9f, 1);
  ASSERT_TRUE(a && b && again);
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(*b, *again);
  double change = 0;
  for (size_t i = 0; i < a->size(); ++i) {
    if (c.hole[i / 3] > 0.5f)
      change += std::fabs((*a)[i] - c.fill[i]);
    else
      ASSERT_EQ((*a)[i], c.fill[i]) << i;
  }
  EXPECT_GT(change, 1.0);
  auto other = inpaint_texture::add_texture(c.colours, c.fill, c.hole, 80, 64, 0.9f, 77);
  ASSERT_TRUE(other);
  EXPECT_NE(*other, *a);
}

TEST(InpaintTexture, TheNumberOfThreadsChangesNothing) {
  // A hole across several bands of the search: one thread and all of them
  // give the same texture.
  Crop c = textured(90, 140, 40.0f);
  auto all = inpaint_texture::add_texture(c.colours, c.fill, c.hole, 90, 140, 1.2f, 5);
  std::optional<std::vector<float>> one;
  {
    tbb::global_control only(tbb::global_control::max_allowed_parallelism, 1);
    one = inpaint_texture::add_texture(c.colours, c.fill, c.hole, 90, 140, 1.2f, 5);
  }
  ASSERT_TRUE(all && one);
  EXPECT_EQ(*all, *one);
}

TEST(InpaintTexture, FlatSurroundingsGiveTheSmoothedFill) {
  Crop c = textured(64, 64, 10.0f);
  std::fill(c.colours.begin(), c.colours.end(), 0.4f);
  for (size_t i = 0; i < c.fill.size(); ++i) c.fill[i] = c.hole[i / 3] > 0.5f ? 0.7f : 0.4f;
  auto out = inpaint_texture::add_texture(c.colours, c.fill, c.hole, 64, 64, 0.9f, 9);
  ASSERT_TRUE(out);
  // Flat sources carry no detail: each hole pixel is the blurred composite,
  // which is 0.7 deep inside and falls towards 0.4 at the rim.
  const size_t centre = 32 * 64 + 32;
  EXPECT_NEAR((*out)[centre * 3], 0.7f, 1e-4f);
  for (size_t i = 0; i < out->size(); ++i) {
    EXPECT_GE((*out)[i], 0.4f - 1e-5f);
    EXPECT_LE((*out)[i], 0.7f + 1e-5f);
  }
}

}  // namespace
}  // namespace quenlory::ai
