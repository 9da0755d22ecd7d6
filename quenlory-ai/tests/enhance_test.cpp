/*
 * Checks the tiled model runs behind denoising and sharpening, from tile positions and blend
 * weights up to the finished picture. Tiny models with a known effect (identity, invert, half,
 * short) are written under the real file names, so a wrong result points to the tiling, resizing
 * or blending around the model. The size tests fix how far a photo is reduced before a model sees
 * it, which the preview test then relies on.
 */
#include "ai/enhance.h"

#include <gtest/gtest.h>

#include <cmath>

#include "ai/half.h"
#include "ai/refine.h"
#include "model_kit.h"

namespace quenlory::ai {
namespace {

using enhance::TileSpan;

// Tiles are 384 long and advance by 336, leaving 48 shared. A length of 720 is met exactly by 336
// + 384; at 721 a third tile is needed and is pulled back to 721 - 384 = 337 so that it ends at
// the edge.
TEST(EnhanceTiles, WalkPullsTheLastTileBack) {
  struct Case {
    uint32_t d;
    std::vector<uint32_t> starts;
  };
  for (const Case& c : std::vector<Case>{
           {100, {0}}, {384, {0}}, {400, {0, 16}}, {720, {0, 336}}, {721, {0, 336, 337}}}) {
    std::vector<uint32_t> got;
    for (TileSpan t : enhance::tile_walk(c.d)) {
      got.push_back(t.start);
      EXPECT_EQ(t.extent, std::min(c.d - t.start, 384u));
    }
    EXPECT_EQ(got, c.starts) << c.d;
  }
}

TEST(EnhanceTiles, WeightsRampAndNeverVanish) {
  for (uint32_t d : {300u, 400u, 721u, 1000u})
    for (TileSpan t : enhance::tile_walk(d))
      for (uint32_t k = 0; k < t.extent; ++k) ASSERT_GE(enhance::tile_weight(k, t, d), 0.001f);
  // 400 wide: the first tile falls from 336 on, the second rises over 48.
  EXPECT_FLOAT_EQ(enhance::tile_weight(335, {0, 384}, 400), 1.0f);
  // Weights are taken at pixel centres: (384 - 336 - 0.5) / 48 = 47.5 / 48. Sides that lie on the
  // picture's edge have no ramp, which is why the second tile, ending at 16 + 384 = 400, still has
  // weight 1 at its last pixel.
  EXPECT_NEAR(enhance::tile_weight(336, {0, 384}, 400), 47.5f / 48, 1e-6);
  EXPECT_NEAR(enhance::tile_weight(0, {16, 384}, 400), 0.5f / 48, 1e-6);
  EXPECT_FLOAT_EQ(enhance::tile_weight(383, {16, 384}, 400), 1.0f);
}

TEST(EnhanceSizes, CapAndReducedSize) {
  // 5196 x 3464 is just under 18 million pixels, down from 24 million. The second case has fewer
  // pixels than that but is held by the longest edge, 8192. The reduced sizes below are half of
  // the capped ones.
  EXPECT_EQ(enhance::cap_edge(6000, 4000), 5196u);
  EXPECT_EQ(enhance::cap_edge(10000, 1000), 8192u);
  EXPECT_EQ(enhance::cap_edge(3000, 2000), 3000u);
  EXPECT_EQ(enhance::reduced_size(6000, 4000), std::make_pair(2598u, 1732u));
  EXPECT_EQ(enhance::reduced_size(4000, 3000), std::make_pair(2000u, 1500u));
  LinearImage small = test::flat_image(30, 20, 0.2f, 0.3f, 0.4f);
  small.camera = "Cam";
  LinearImage capped = enhance::cap_pixels(small);
  EXPECT_EQ(capped.pixels, small.pixels);
  EXPECT_EQ(capped.camera, "Cam");
}

// The offset of 101 per channel makes swapped channels show up: x = 1, y = 2 gives 33, 134 and 235
// over 255.
std::vector<float> ramp(uint32_t w, uint32_t h) {
  std::vector<float> v(size_t(w) * h * 3);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c)
        v[(size_t(y) * w + x) * 3 + c] = float((x * 7 + y * 13 + c * 101) % 256) / 255.0f;
  return v;
}

class EnhanceModels : public ::testing::Test {
 protected:
  test::TempDir dir;
  // A failed ASSERT leaves this helper but not the calling test, which then goes on without the
  // model file.
  void model(const std::string& file, const std::string& input, const std::string& variant) {
    ASSERT_TRUE(test::make_model("picture", dir.path / file, {input, variant}));
  }
};

TEST_F(EnhanceModels, IdentityAndInverseComeBackEverywhere) {
  model("scunet_color_real_psnr.onnx", "image", "identity");
  model("deblur.onnx", "lq", "invert");
  AiRuntime ai = test::runtime_for(dir.path);
  ASSERT_TRUE(ai.runtime_ready);
  // 721 x 400 needs three tiles across and two down, so many pixels are a weighted mean of several
  // results; 384 x 384 is the single-tile case.
  for (auto [w, h] : {std::pair{721u, 400u}, std::pair{384u, 384u}}) {
    const std::vector<float> in = ramp(w, h);
    auto same = enhance::run_tiled(ai, "scunet_color_real_psnr.onnx", "image", in, w, h);
    ASSERT_TRUE(same) << same.error().fmt();
    auto inverse = enhance::run_tiled(ai, "deblur.onnx", "lq", in, w, h);
    ASSERT_TRUE(inverse) << inverse.error().fmt();
    ASSERT_EQ(same->size(), in.size());
    for (size_t i = 0; i < in.size(); ++i) {
      ASSERT_NEAR((*same)[i], in[i], 1e-6) << w << " at " << i;
      ASSERT_NEAR((*inverse)[i], 1.0f - in[i], 1e-6) << w << " at " << i;
    }
  }
}

TEST_F(EnhanceModels, ShortOutputIsRefused) {
  model("scunet_color_real_psnr.onnx", "image", "short");
  AiRuntime ai = test::runtime_for(dir.path);
  auto out = enhance::run_tiled(ai, "scunet_color_real_psnr.onnx", "image", ramp(50, 40), 50, 40);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().kind, AiError::Kind::Onnx);
}

TEST_F(EnhanceModels, BothToolsNameTheirModel) {
  model("scunet_color_real_psnr.onnx", "image", "identity");
  model("deblur.onnx", "lq", "identity");
  AiRuntime ai = test::runtime_for(dir.path);
  const LinearImage pic = test::flat_image(40, 30, 0.2f, 0.2f, 0.2f);
  // The files exist but the runtime is off, and the error still has to name the model each tool
  // would have used.
  AiRuntime off = ai;
  off.runtime_ready = false;
  auto d = off.ai_denoise(pic, false);
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().fmt(), "missing model file: scunet_color_real_psnr.onnx");
  auto s = off.ai_sharpen(pic);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().fmt(), "missing model file: deblur.onnx");
  AiRuntime empty = test::runtime_for(dir.path / "none");
  EXPECT_EQ(empty.ai_sharpen(pic).error().kind, AiError::Kind::MissingModel);
}

TEST_F(EnhanceModels, DenoisePreviewKeepsDetailAndBestRunsAtFullSize) {
  model("scunet_color_real_psnr.onnx", "image", "identity");
  AiRuntime ai = test::runtime_for(dir.path);
  const LinearImage pic =
      test::magick_picture(dir.path, "-size 500x300 -seed 3 plasma: -colorspace Gray", "p.png");
  ASSERT_EQ(pic.width, 500u);
  auto preview = ai.ai_denoise(pic, false);
  ASSERT_TRUE(preview) << preview.error().fmt();
  ASSERT_EQ(preview->width, 500u);
  EXPECT_FALSE(preview->scene_referred);
  const std::vector<float> want = enhance::to_display_rgb(pic);
  const std::vector<float> got = enhance::to_display_rgb(*preview);
  // The photo's detail is back: far closer than the enlarged reduced result.
  auto [rw, rh] = enhance::reduced_size(500, 300);
  // The reduced size enlarged again, which is what the preview would be without its detail
  // restored. It serves as the yardstick, since the identity model itself changes nothing.
  const std::vector<float> base =
      refine::resize(half::shrink(want, 500, 300, rw, rh), rw, rh, 3, 500, 300);
  double restored = 0, enlarged = 0;
  for (size_t i = 0; i < want.size(); ++i) {
    restored += std::abs(got[i] - want[i]);
    enlarged += std::abs(base[i] - want[i]);
  }
  EXPECT_LT(restored, 0.25 * enlarged);
  EXPECT_LE(restored / double(want.size()), 1.0 / 255);

  // Replaces the file under the same name while the runtime object stays, so the halved values
  // below appear only if the next call runs the new model.
  model("scunet_color_real_psnr.onnx", "image", "half");
  auto best = ai.ai_denoise(pic, true);
  ASSERT_TRUE(best) << best.error().fmt();
  const std::vector<float> dark = enhance::to_display_rgb(*best);
  // 997 is not a multiple of 3, so the samples take the three channels in turn.
  for (size_t i = 0; i < want.size(); i += 997) ASSERT_NEAR(dark[i], want[i] * 0.5f, 1.0 / 255);
}

}  // namespace
}  // namespace quenlory::ai
