// The shared chain helpers and the statistics passes of the tool inputs.
#include <algorithm>
#include <cmath>

#include "engine/chain_helpers.h"
#include "engine/shaders.h"
#include "support.h"

namespace quenlory {
namespace {

using test::engine;

// Feeds small synthetic pictures to the engine's blur, guided-map, mask, fill, air-light and
// statistics passes and checks what comes back. Pixel lists are uploaded as textures, passes are
// recorded on a command encoder and submitted, and the floats read back are compared with formulas
// worked out here or with a longer sequence of separate passes. The tests share one engine, so
// those that switch its full_size_blurs flag set it back to false at the end. Several start from
// varied, whose red repeats every 7 columns and green every 3 rows, over constant blue and alpha.
std::vector<float> varied(uint32_t w, uint32_t h) {
  std::vector<float> px;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      px.insert(px.end(), {0.05f + 0.1f * float(x % 7), 0.4f * float(y % 3), 0.3f, 1});
  return px;
}

TEST(ChainHelpers, GuidedMapOfAConstantMapIsThatConstant) {
  GpuTex pic = test::upload(16, 8, varied(16, 8));
  GpuTex map = test::upload(16, 8, std::vector<float>(16 * 8 * 4, 0.3f));
  auto out = test::record(
      [&](gpu::CommandEncoder& enc) { return engine().guided_map(enc, map, pic, 6, 0.01f); });
  for (size_t i = 0; i < out.size(); i += 4) {
    EXPECT_NEAR(out[i], 0.3f, 2e-3) << i;
    // The map was uploaded with 0.3 in alpha too, so a 1 here has to be written by the passes
    // rather than carried through.
    EXPECT_EQ(out[i + 3], 1);
  }
}

// The guided map step by step: moments, their blur, the fit, its blur and
// the map rebuilt on the guide, each a full-size pass.
std::vector<float> guided_map_steps(Engine& e, const GpuTex& map, const GpuTex& pic, float sigma,
                                    float eps) {
  return test::record([&](gpu::CommandEncoder& enc) {
    PassUniforms u;
    u.size = size_of(float(pic.width), float(pic.height));
    // Targets take the picture's size, not the map's, so a smaller map is resampled by the first
    // pass. The lambda holds u by reference and therefore sends whatever p0 contains at the time
    // of the call.
    auto pass = [&](std::string_view name, const GpuTex& src, const GpuTex* aux) {
      GpuTex out = e.acquire_target(pic.width, pic.height, gpu::TextureFormat::Rgba16Float);
      e.run_pass(enc, name, shaders::body(name), out, src, aux, nullptr, nullptr, u);
      return out;
    };
    GpuTex pair = pass("ls_pair", pic, &map);
    GpuTex means = e.gauss(enc, pair, sigma);
    // Must precede ls_fit, which reads eps from p0; the blur before it gets sigma as an argument
    // instead.
    u.p0 = {eps, 0, 0, 0};
    GpuTex fit = pass("ls_fit", means, nullptr);
    GpuTex coef = e.gauss(enc, fit, sigma);
    return pass("ls_follow", pic, &coef);
  });
}

// Compares guided_map with guided_map_steps on the same inputs, by the largest error of any
// channel.
TEST(ChainHelpers, GuidedMapMatchesItsStepByStepForm) {
  // Odd sizes, one row and one column, the smallest kernel and the widest
  // that reads whole texels, against a map that does not follow the guide;
  // on the reduced road (its steps through Engine::gauss's own) also a map
  // of another size.
  Engine& e = engine();
  struct Case {
    uint32_t w, h;
    float radius, eps;
    bool reduced = false;
    // Zero stands for the picture's own size.
    uint32_t map_w = 0, map_h = 0;
  } cases[] = {{97, 61, 7.2f, 0.0008f},      {64, 1, 7.2f, 0.01f},
               {1, 40, 3.0f, 0.001f},        {33, 30, 1.0f, 0.01f},
               {80, 75, 20.0f, 0.0008f},     {97, 61, 24.0f, 0.0008f, true},
               {90, 3, 10.8f, 0.001f, true}, {101, 67, 43.0f, 0.01f, true, 40, 31}};
  for (const Case& c : cases) {
    // Set before both versions run, so the two take the same road through the blurs.
    e.full_size_blurs = !c.reduced;
    const uint32_t mw = c.map_w ? c.map_w : c.w, mh = c.map_h ? c.map_h : c.h;
    std::vector<float> px = varied(c.w, c.h), mp(size_t(mw) * mh * 4, 1.0f);
    // Adds a repeating ripple of 0 to about 0.46. As 7919 % 13 is 2, neighbouring floats get 0,
    // 2/13, 4/13 and so on, halved, which makes the channels of a pixel differ.
    for (size_t i = 0; i < px.size(); ++i) px[i] += 0.5f * float((i * 7919) % 13) / 13.0f;
    // Only red varies: successive texels step by 2/17 (0, 2/17, 4/17...), a cycle of 17 unrelated
    // to the picture's 7 and 3. The other channels stay 1.
    for (size_t i = 0; i < mp.size(); i += 4) mp[i] = float((i * 104729) % 17) / 17.0f;
    GpuTex pic = test::upload(c.w, c.h, px), map = test::upload(mw, mh, mp);
    const auto got = test::record(
        [&](gpu::CommandEncoder& enc) { return e.guided_map(enc, map, pic, c.radius, c.eps); });
    // guided_map takes a radius and the steps take a sigma of half that: 7.2 becomes 3.6.
    const auto want = guided_map_steps(e, map, pic, c.radius / 2, c.eps);
    ASSERT_EQ(got.size(), want.size());
    float worst = 0;
    for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(got[i] - want[i]));
    EXPECT_LT(worst, 4e-3f) << c.w << "x" << c.h << " radius " << c.radius;
  }
  e.full_size_blurs = false;
}

TEST(ChainHelpers, WideBlurShrinksAboveTenPixels) {
  Engine& e = engine();
  e.full_size_blurs = true;  // its own shrink alone
  GpuTex src = test::upload(40, 20, std::vector<float>(40 * 20 * 4, 0.5f));
  auto enc = e.device.create_command_encoder("test");
  GpuTex small = wide_blur(e, enc, src, 40);
  GpuTex full = wide_blur(e, enc, src, 10);
  GpuTex tiny = wide_blur(e, enc, test::upload(3, 2, std::vector<float>(24, 0.5f)), 40);
  e.queue.submit(enc.finish());
  e.full_size_blurs = false;
  // The shrink factor is ceil(40 / 8) = 5, so 40x20 becomes 8x4. Radius 10 is still blurred at
  // full size, and 3x2 divided by 5 would give 0x0, so each side is held at 1.
  EXPECT_EQ(std::pair(small.width, small.height), std::pair(8u, 4u));
  EXPECT_EQ(std::pair(full.width, full.height), std::pair(40u, 20u));
  EXPECT_EQ(std::pair(tiny.width, tiny.height), std::pair(1u, 1u));
  // Blur weights sum to 1, so a constant picture must keep its value through shrink and blur.
  for (float v : test::read(small)) EXPECT_NEAR(v, 0.5f, 2e-3);
}

TEST(ChainHelpers, WideBlurPreBlursOnlyWhereItsCopyReads) {
  // The whole pre-blur, its bilinear copy and the blur of that, at odd sizes
  // whose copy texels fall between the source's.
  Engine& e = engine();
  e.full_size_blurs = true;
  const uint32_t w = 97, h = 61;
  std::vector<float> px = varied(w, h);
  for (size_t i = 0; i < px.size(); ++i) px[i] += 0.6f * float((i * 7919) % 13) / 13.0f;
  GpuTex src = test::upload(w, h, px);
  for (float r : {24.0f, 90.0f}) {
    // Radius 24 gives f = 3: pre-blur 1.5, a 32x20 copy, then blur 8. Radius 90 gives f = 12:
    // pre-blur 6, an 8x5 copy, then blur 7.5. The last blur is divided by f because its texels are
    // f times larger.
    const float f = std::ceil(r / 8);
    auto got = test::record([&](gpu::CommandEncoder& enc) { return wide_blur(e, enc, src, r); });
    auto want = test::record([&](gpu::CommandEncoder& enc) {
      GpuTex pre = e.gauss(enc, src, std::min(f / 2, 10.0f));
      GpuTex small =
          e.acquire_target(w / uint32_t(f), h / uint32_t(f), gpu::TextureFormat::Rgba16Float);
      e.run_pass(enc, "copy", shaders::body("copy"), small, pre, nullptr, nullptr, nullptr, {});
      // Handed back only once the copy that reads it is recorded, since a later acquire may reuse
      // the texture.
      e.release_target(std::move(pre));
      GpuTex out = e.gauss(enc, small, r / f);
      e.release_target(std::move(small));
      return out;
    });
    test::expect_near_all(got, want, 2e-3f);
  }
  e.full_size_blurs = false;
}

TEST(ChainHelpers, BrightMaskOtherModesAreGrey) {
  const std::vector<float> lin = {0.3f, 0.55f, 0.8f, 1.2f};
  std::vector<float> px;
  for (float v : lin) px.insert(px.end(), {v, v, v, 0.5f});
  GpuTex src = test::upload(4, 1, px);
  auto out =
      test::record([&](gpu::CommandEncoder& enc) { return bright_mask(engine(), enc, src, 5, 0); });
  for (int i = 0; i < 4; ++i) {
    const float l = test::srgb_enc(lin[i]);
    // A smoothstep over encoded values 0.75 to 1. Linear 0.3 encodes to about 0.58 and gives 0;
    // 0.8 encodes to about 0.906, so t is 0.625 and g about 0.68; 1.2 saturates at 1.
    const float t = std::clamp((l - 0.75f) / 0.25f, 0.0f, 1.0f), g = t * t * (3 - 2 * t);
    EXPECT_NEAR(out[i * 4], g, 2e-3) << i;
    EXPECT_EQ(out[i * 4 + 3], 1);
  }
}

// The colour is scaled until its largest channel is 0.8, then moved halfway to 0.75. Red gives
// 0.775, green 0.667 and then 0.708, blue 0.533 and then 0.642.
TEST(ChainHelpers, AirLightOfAUniformPicture) {
  std::vector<float> px;
  for (int i = 0; i < 16; ++i) px.insert(px.end(), {0.6f, 0.5f, 0.4f, 1});
  GpuTex pic = test::upload(4, 4, px);
  auto out = test::record(
      [&](gpu::CommandEncoder& enc) { return engine().air_light(enc, pic, PassUniforms{}); });
  const float c[3] = {0.6f, 0.5f, 0.4f};
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR(out[k], 0.75f + (c[k] / 0.6f * 0.8f - 0.75f) * 0.5f, 2e-3);
}

TEST(ChainHelpers, FillFromAroundTakesTheCoveredColour) {
  // Premultiplied: a covered orange texel, a half-covered blue one, the rest uncovered.
  GpuTex src = test::upload(
      6, 1, {0.8f, 0.4f, 0, 1, 0, 0, 0.3f, 0.5f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  auto out = test::record(
      [&](gpu::CommandEncoder& enc) { return fill_from_around(engine(), enc, src, 6, 1, 3); });
  EXPECT_NEAR(out[0], 0.8f, 2e-3);  // covered: its own colour
  EXPECT_NEAR(out[1], 0.4f, 2e-3);
  // Only lower bounds are checked, as the exact mix depends on the kernel's weights. Without the
  // division by coverage, the colours would fade with distance.
  for (int i = 2; i < 6; ++i) {
    // Uncovered: the blurred colour divided by its blurred coverage, a mix of orange and blue.
    EXPECT_GT(out[i * 4], 0.2f) << i;
    EXPECT_GT(out[i * 4 + 2], 0.05f) << i;
    EXPECT_EQ(out[i * 4 + 3], 1) << i;
  }
}

TEST(ToolInputs, LabMeanOfAUniformPictureIsItsLab) {
  std::vector<float> px;
  for (int i = 0; i < 12; ++i) px.insert(px.end(), {0.4f, 0.2f, 0.1f, 1});
  GpuTex src = test::upload(4, 3, px);
  // 32-bit floats are needed for the 1e-4 tolerance: half floats between 0.5 and 1 are about
  // 0.0005 apart.
  GpuTex out = engine().display_target(1, 1, gpu::TextureFormat::Rgba32Float);
  auto enc = engine().device.create_command_encoder("test");
  engine().run_pass(enc, "lab_mean", shaders::body("lab_mean"), out, src, nullptr, nullptr, nullptr,
                    {});
  engine().queue.submit(enc.finish());
  auto lab = test::read(out);
  // The Oklab conversion by hand: cone responses, their cube roots, then the matrix to lightness
  // and two colour axes. Each row of weights here sums to 1, so greys would land on zero colour.
  const float l = std::cbrt(0.6167558f * 0.4f + 0.3601984f * 0.2f + 0.0230458f * 0.1f);
  const float m = std::cbrt(0.2651330f * 0.4f + 0.6358394f * 0.2f + 0.0990276f * 0.1f);
  const float s = std::cbrt(0.1001026f * 0.4f + 0.2039065f * 0.2f + 0.6959908f * 0.1f);
  EXPECT_NEAR(lab[0], 0.2104542553f * l + 0.7936177850f * m - 0.0040720468f * s, 1e-4);
  EXPECT_NEAR(lab[1], 1.9779984951f * l - 2.4285922050f * m + 0.4505937099f * s, 1e-4);
  EXPECT_NEAR(lab[2], 0.0259040371f * l + 0.7827717662f * m - 0.8086757660f * s, 1e-4);
}

TEST(ToolInputs, LumaQuantiles) {
  auto stats = [](const std::vector<float>& px, uint32_t w, uint32_t h) {
    GpuTex src = test::upload(w, h, px);
    GpuTex out = engine().display_target(1, 1, gpu::TextureFormat::Rgba32Float);
    auto enc = engine().device.create_command_encoder("test");
    engine().run_pass(enc, "luma_stats", shaders::body("luma_stats"), out, src, nullptr, nullptr,
                      nullptr, {});
    engine().queue.submit(enc.finish());
    return test::read(out);
  };
  // All black: every target is reached in bin 0.
  auto black = stats(std::vector<float>(16, 0), 2, 2);
  // With every sample in the first of 128 bins, a quantile is interpolated inside it: the median
  // lies half a bin in, at 0.5 / 128, before decoding to linear.
  const float q[3] = {0.01f / 128, 0.5f / 128, 0.99f / 128};
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(black[k], test::srgb_dec(q[k]), 1e-7);
  // Left half black, right half white (64 columns: 32 samples each side of every row).
  std::vector<float> px;
  for (int x = 0; x < 64; ++x) {
    const float v = x < 32 ? 0 : 1;
    px.insert(px.end(), {v, v, v, 1});
  }
  auto split = stats(px, 64, 1);
  EXPECT_NEAR(split[0], test::srgb_dec(0.02f / 128), 1e-6);  // 30.72 of 1536 black samples
  EXPECT_NEAR(split[1], test::srgb_dec(1.0f / 128), 1e-5);   // reached at the end of bin 0
  // The 0.99 target is 3041.28 of 3072 samples. Past the 1536 black ones it lies 0.98 of the way
  // through the last bin, giving 127.98 / 128.
  EXPECT_NEAR(split[2], test::srgb_dec((127 + (3041.28f - 1536) / 1536) / 128), 1e-4);
}

}  // namespace
}  // namespace quenlory
