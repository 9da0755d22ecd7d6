// Uploads, the half-float conversion, shrinking to the limit and the pool.
#include <bit>
#include <limits>

#include "engine/half_float.h"
#include "engine/limits.h"
#include "gpu/switches.h"
#include "support.h"

namespace quenlory {
namespace {

using test::engine;

TEST(Textures, HalfFloatRounding) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float in;
    uint16_t want;
  } cases[] = {
      {1.9999f, 0x4000},                // rounds up into the next exponent: 2.0
      {1.0f + 1.0f / 2048, 0x3c01},     // exactly half an ulp rounds up
      {-(1.0f + 1.0f / 2048), 0xbc01},  // in magnitude
      {1.0f + 1.0f / 4096, 0x3c00},
      {100000.0f, 0x7bff},  // 65504
      {65519.0f, 0x7bff},
      {65520.0f, 0x7bff},  // saturates rather than becoming infinite
      {-inf, 0xfbff},
      {std::numeric_limits<float>::quiet_NaN(), 0x7bff},
      {1e-9f, 0x0000},
      {-1e-9f, 0x8000},
      {std::ldexp(1.0f, -25), 0x0001},  // half the smallest subnormal rounds up
      {std::ldexp(1.5f, -24), 0x0002},
      {std::ldexp(1.0f, -24), 0x0001},
      {std::ldexp(1023.5f, -24), 0x0400},  // largest subnormal carries into a normal
      {0.5f, 0x3800},
  };
  for (const Case& c : cases) EXPECT_EQ(half_float::from_f32(c.in), c.want) << c.in;
  EXPECT_EQ(half_float::to_f32(0x7bff), 65504.0f);
  EXPECT_EQ(half_float::to_f32(0x0001), std::ldexp(1.0f, -24));
}

TEST(Textures, FitToLimit) {
  using limits::fit_to_limit;
  EXPECT_EQ(fit_to_limit(8000, 6000, 8192), std::pair(8000u, 6000u));
  EXPECT_EQ(fit_to_limit(8000, 6000, 4096), std::pair(4096u, 3072u));
  EXPECT_EQ(fit_to_limit(10000, 3, 4096), std::pair(4096u, 1u));
  EXPECT_EQ(fit_to_limit(10000, 5000, 8192), std::pair(8192u, 4096u));
}

TEST(Textures, DownscaleAveragesBlocks) {
  // 3 x 1 to 2 x 1: pixel 0 is column 0, pixel 1 averages columns 1 and 2.
  std::vector<float> src = {1, 2, 3, 4, 10, 20, 30, 40, 20, 40, 60, 80};
  EXPECT_EQ(limits::downscale_rgba(src, 3, 1, 2, 1),
            (std::vector<float>{1, 2, 3, 4, 15, 30, 45, 60}));
  EXPECT_EQ(limits::downscale_rgba(src, 3, 1, 0, 0),
            (std::vector<float>{float(31 / 3.0), float(62 / 3.0), 31, float(124 / 3.0)}));
}

TEST(Textures, UploadLinearShrinksToTheDeviceLimit) {
  gpu::switches::set_max_texture_dimension(4);
  auto small = Engine::new_headless();
  gpu::switches::reset();
  ASSERT_TRUE(small.ok());
  EXPECT_EQ(small->max_texture_dimension(), 4u);
  LinearImage img;
  img.width = 8;
  img.height = 6;
  for (uint32_t y = 0; y < 6; ++y)
    for (uint32_t x = 0; x < 8; ++x)
      img.pixels.insert(img.pixels.end(), {float(x), float(y), 0.5f, 1});
  GpuTex t = small->upload_linear(img);
  ASSERT_EQ(t.width, 4u);
  ASSERT_EQ(t.height, 3u);
  auto px = small->read_rgba_f32(t);
  ASSERT_TRUE(px.ok());
  // Pixel (1, 2) averages source columns 2, 3 and rows 4, 5.
  EXPECT_EQ((*px)[(2 * 4 + 1) * 4 + 0], 2.5f);
  EXPECT_EQ((*px)[(2 * 4 + 1) * 4 + 1], 4.5f);
}

TEST(Textures, HeadlessLimitAndTheFourThousandRule) {
  EXPECT_GE(engine().max_texture_dimension(), 8192u);
  gpu::switches::set_max_texture_dimension(4096);
  auto capped = Engine::new_headless();
  gpu::switches::reset();
  ASSERT_TRUE(capped.ok());
  LinearImage wide;
  wide.width = 10000;
  wide.height = 3;
  wide.pixels.assign(10000 * 3 * 4, 0.5f);
  GpuTex t = capped->upload_linear(wide);
  EXPECT_EQ(t.width, 4096u);
  EXPECT_EQ(t.height, 1u);
}

TEST(Textures, UploadsKeepValuesAndOrientation) {
  GpuTex f = test::upload(2, 1, {1.9999f, 100000.0f, 1e-9f, 1, -0.25f, 0.5f, 0, 1});
  test::expect_near_all(test::read(f), {2.0f, 65504.0f, 0, 1, -0.25f, 0.5f, 0, 1}, 0);
  GpuTex g = engine().upload_gray8(2, 2, std::vector<uint8_t>{128, 0, 255, 7});
  auto px = test::run("copy", "vec4 fs_main(VsOut v) { return texture(t_src, v.uv); }", g, {});
  EXPECT_NEAR(px[0], 0.502f, 1e-3);
  EXPECT_EQ(px[3], 1.0f);
  EXPECT_EQ(px[8], 1.0f);  // bottom-left is 255
  EXPECT_EQ(px[4], 0.0f);
}

TEST(Textures, PoolReusesAndCapsPerKey) {
  Engine& e = engine();
  const auto f16 = gpu::TextureFormat::Rgba16Float;
  std::vector<GpuTex> taken;
  for (int i = 0; i < 5; ++i) taken.push_back(e.acquire_target(3, 5, f16));
  std::vector<uint32_t> names;
  for (auto& t : taken) names.push_back(t.texture.gl_name());
  for (auto& t : taken) e.release_target(std::move(t));
  EXPECT_EQ(e.targets[Engine::TargetKey(3, 5, f16)].size(), 4u);  // the fifth was dropped
  uint64_t made = e.device.stats().textures_created;
  GpuTex again = e.acquire_target(3, 5, f16);
  EXPECT_EQ(again.texture.gl_name(), names[3]);  // the last one kept
  EXPECT_EQ(e.device.stats().textures_created, made);
  e.release_target(std::move(again));

  GpuTex tiny = e.acquire_target(0, 0, f16);
  EXPECT_EQ(tiny.width, 1u);
  EXPECT_EQ(tiny.height, 1u);
}

}  // namespace
}  // namespace quenlory
