// The wide blur's copy shrunk in two passes against the one-pass "blur_down"
// copy it stands in for.
#include <random>

#include "engine/chain_helpers.h"
#include "engine/shaders.h"
#include "lib/box_shrink.h"
#include "lib/bright_gauss.h"
#include "support.h"

namespace quenlory {
namespace {

using test::engine;

GpuTex noise(uint32_t w, uint32_t h, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-0.1f, 2.0f);
  std::vector<float> px(size_t(w) * h * 4);
  for (float& v : px) v = d(rng);
  return test::upload(w, h, px);
}

// Noisy blocks of n pixels, bright and dark in turn: a blur too wide or
// too narrow shows at their edges.
GpuTex blocks(uint32_t w, uint32_t h, uint32_t n) {
  std::mt19937 rng(w + h);
  std::uniform_real_distribution<float> d(-0.1f, 0.4f);
  std::vector<float> px(size_t(w) * h * 4);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (uint32_t k = 0; k < 4; ++k)
        px[(size_t(y) * w + x) * 4 + k] = d(rng) + ((x / n + y / n) % 2 ? 1.6f : 0.0f);
  return test::upload(w, h, px);
}

// The largest difference, relative above 1.
float worst_step(const std::vector<float>& got, const std::vector<float>& want) {
  float worst = 0;
  for (size_t i = 0; i < got.size(); ++i)
    worst = std::max(worst, std::abs(got[i] - want[i]) / std::max(1.0f, std::abs(want[i])));
  return worst;
}

TEST(BoxShrink, EqualsTheOnePassCopy) {
  Engine& e = engine();
  struct Case {
    uint32_t w, h, f;
  } cases[] = {{1800, 1200, 23}, {1000, 613, 18}, {301, 7, 9}, {5, 1, 12}, {1, 1, 40}};
  for (const Case& c : cases) {
    const GpuTex src = noise(c.w, c.h, c.w * 31 + c.f);
    ASSERT_TRUE(box_shrink_apart(src, c.f));
    const uint32_t sw = std::max(c.w / c.f, 1u), sh = std::max(c.h / c.f, 1u);
    PassUniforms u;
    u.p0 = {float(c.f), 0, float(c.w) / float(sw), float(c.h) / float(sh)};
    const auto want = test::record([&](gpu::CommandEncoder& enc) {
      GpuTex t = e.acquire_target(sw, sh, gpu::TextureFormat::Rgba16Float);
      e.run_pass(enc, "blur_down", shaders::body("blur_down"), t, src, nullptr, nullptr, nullptr,
                 u);
      return t;
    });
    const auto got =
        test::record([&](gpu::CommandEncoder& enc) { return box_shrink(e, enc, src, c.f); });
    ASSERT_EQ(got.size(), want.size());
    const float worst = worst_step(got, want);
    // The sums run in another order: at most a step of the half floats kept.
    EXPECT_LE(worst, 1.0f / 1024) << c.w << "x" << c.h << " shrunk " << c.f;
  }
  // Shrinks that leave many texels keep the one-pass copy.
  EXPECT_FALSE(box_shrink_apart(test::upload(1800, 1200, std::vector<float>(1800 * 1200 * 4)), 3));
}

// The reduced Gaussian's copy: rounded-up sizes and a margin of repeated
// edge pixels on each side.
TEST(BoxShrink, EqualsTheOnePassCopyWithAMargin) {
  Engine& e = engine();
  struct Case {
    uint32_t w, h, f, margin;
  } cases[] = {{1800, 1200, 28, 13}, {333, 101, 17, 13}, {40, 3, 16, 5}};
  for (const Case& c : cases) {
    const GpuTex src = noise(c.w, c.h, c.w * 17 + c.f);
    const uint32_t sw = (c.w + c.f - 1) / c.f, sh = (c.h + c.f - 1) / c.f;
    PassUniforms u;
    u.p0 = {float(c.f), float(c.margin), float(c.w) / float(sw), float(c.h) / float(sh)};
    u.p1 = {float(sh + 2 * c.margin), 0, 0, 0};
    const auto want = test::record([&](gpu::CommandEncoder& enc) {
      GpuTex t =
          e.acquire_target(sw + 2 * c.margin, sh + 2 * c.margin, gpu::TextureFormat::Rgba16Float);
      e.run_pass(enc, "blur_down", shaders::body("blur_down"), t, src, nullptr, nullptr, nullptr,
                 u);
      return t;
    });
    const auto got = test::record(
        [&](gpu::CommandEncoder& enc) { return box_shrink(e, enc, src, c.f, sw, sh, c.margin); });
    ASSERT_EQ(got.size(), want.size());
    const float worst = worst_step(got, want);
    EXPECT_LE(worst, 1.0f / 1024) << c.w << "x" << c.h << " shrunk " << c.f;
  }
}

// The bright parts' Gaussian, picked while shrinking where the reduced road
// shrinks in two passes, against the blur of the full-size bright picture;
// the small blur and the many-tiled shrink keep that road.
TEST(BrightGauss, EqualsTheBlurOfTheBrightParts) {
  Engine& e = engine();
  struct Case {
    uint32_t w, h;
    float mode, value, sigma;
  } cases[] = {{1800, 1200, 0, 0.8f, 72},
               {601, 403, 0, 0.2f, 24},
               {500, 333, 3, 0, 40},
               {1800, 1200, 0, 0.5f, 10},
               {97, 61, 0, 0.8f, 1.5f}};
  for (const Case& c : cases) {
    const GpuTex src = blocks(c.w, c.h, 3 * uint32_t(c.sigma) + 1);
    const auto want = test::record([&](gpu::CommandEncoder& enc) {
      GpuTex bright = bright_mask(e, enc, src, c.mode, c.value);
      GpuTex out = e.gauss(enc, bright, c.sigma);
      e.release_target(std::move(bright));
      return out;
    });
    const auto got = test::record([&](gpu::CommandEncoder& enc) {
      return bright_gauss(e, enc, src, c.mode, c.value, c.sigma);
    });
    ASSERT_EQ(got.size(), want.size()) << c.w << "x" << c.h << " sigma " << c.sigma;
    // The bright parts are summed unrounded instead of as half floats.
    EXPECT_LE(worst_step(got, want), 2.0f / 1024) << c.w << "x" << c.h << " sigma " << c.sigma;
  }
}

}  // namespace
}  // namespace quenlory
