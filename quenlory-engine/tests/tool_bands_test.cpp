// Structure and dramatic smooth their bands inside their own pass, and
// sharpen reads blurs of the luma alone; they agree with their passes fed the
// smoothed or blurred pictures, on both roads of the smoothings.
#include <random>

#include "engine/params.h"
#include "engine/shaders.h"
#include "engine/tool_uniforms.h"
#include "lib/fine_band.h"
#include "support.h"

namespace quenlory {
namespace {

using test::engine;

// Noise over a slow ramp: sharp detail for the fine bands, shape for the wide.
std::vector<float> noisy(uint32_t w, uint32_t h) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> d(-0.15f, 0.15f);
  std::vector<float> px(size_t(w) * h * 4, 1.0f);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c)
        px[(size_t(y) * w + x) * 4 + c] =
            std::max(0.05f + 0.5f * float(x + y) / float(w + h) + 0.1f * float(c) + d(rng), 0.0f);
  return px;
}

float largest_gap(const std::vector<float>& a, const std::vector<float>& b) {
  float most = 0;
  for (size_t i = 0; i < a.size(); ++i) most = std::max(most, std::fabs(a[i] - b[i]));
  return most;
}

// 1000 px: structure's finest band and dramatic's fine one take the full-size
// road (coefficients in pairs), the others the reduced one.
constexpr uint32_t kW = 1000, kH = 641;

TEST(ToolBands, StructureSmoothsItsBandsAsTheBandsPassDoes) {
  // A person map of nobody takes the road with the bands made apart.
  RenderInputs nobody;
  nobody.maps.emplace(Aux::Person,
                      engine().upload_gray8(8, 8, std::vector<uint8_t>(64, uint8_t(0))));
  // At 1800 px both wide bands take the reduced road, sampled by uv, and the
  // finest band's pass finds the ring's range: also on pictures shorter or
  // narrower than the ring, whose samples lean on the clamped edges, with a
  // ring of 3 pixels, a whole number, and of 5.1; widths odd and even, as
  // the finest band's horizontal blurs make two columns at once.
  for (const auto& [w, h] : {std::pair{kW, kH}, std::pair{1301u, 868u}, std::pair{1800u, 1155u},
                             std::pair{1800u, 9u}, std::pair{6u, 1801u}, std::pair{7u, 1801u},
                             std::pair{2000u, 10u}, std::pair{2001u, 11u}, std::pair{3400u, 13u}}) {
    const std::vector<float> px = noisy(w, h);
    for (const char* json : {R"({"amount": 60, "clarity": 60, "texture": 60})",
                             R"({"amount": -50, "clarity": 40, "texture": -30})"}) {
      const Edit e = test::edit_of("structure", json);
      const std::vector<float> in_pass = test::run_edit(px, w, h, e);
      const std::vector<float> apart = test::run_edit(px, w, h, e, nobody);
      ASSERT_EQ(in_pass.size(), apart.size());
      // The bands pass stores its bands as half floats: a step or two of them.
      EXPECT_LT(largest_gap(in_pass, apart), 3e-3f) << w << " " << json;
      EXPECT_GT(largest_gap(in_pass, px), 0.05f) << "the edit changed nothing: " << json;
    }
  }
}

// The finest band's road against the smoothing's own passes, at each reach
// the road takes (3 to 5 texels) and heights of every remainder by four,
// and on a picture narrower than the reach, where the blurs lean on the
// clamped edge columns.
TEST(ToolBands, FineBandJoinsItsHorizontalBlursAsTheSmoothingDoes) {
  Engine& e = engine();
  struct Case {
    uint32_t w, h;
    float radius, eps;
  } cases[] = {{1000, 641, 2.4f, 0.002f},
               {333, 98, 4.0f, 0.006f},
               {61, 40, 3.2f, 0.02f},
               {5, 11, 2.4f, 0.002f}};
  for (const Case& c : cases) {
    const std::vector<float> px = noisy(c.w, c.h);
    GpuTex src = test::upload(c.w, c.h, px);
    auto smoothed = [&](bool joined) {
      return test::record([&](gpu::CommandEncoder& enc) {
        GpuTex luma4 = e.smooth_moments(enc, src);
        Engine::SmoothCoefficients k[1] = {
            joined ? fine_band_coefficients(e, enc, src, luma4, c.radius, c.eps)
                   : e.smooth_coefficients(enc, src, &luma4, c.radius, c.eps)};
        e.release_target(std::move(luma4));
        return e.apply_smooths(enc, src, k);
      });
    };
    e.full_size_blurs = true;
    const std::vector<float> joined = smoothed(true), apart = smoothed(false);
    e.full_size_blurs = false;
    ASSERT_EQ(joined.size(), apart.size());
    // The passes apart round the coefficients between the blurs to half floats.
    EXPECT_LT(largest_gap(joined, apart), 1e-3f) << c.w << " x " << c.h << " at " << c.radius;
  }
}

TEST(ToolBands, DramaticSmoothsItsBandsAsGuidedSmoothingDoes) {
  const std::vector<float> px = noisy(kW, kH);
  Engine& e = engine();
  const Edit edit = test::edit_of("dramatic", R"({"amount": 70, "contrast": 60})");
  const std::vector<float> in_pass = test::run_edit(px, kW, kH, edit);
  GpuTex src = test::upload(kW, kH, px);
  const float R = float(kW);
  const std::vector<float> fed = test::record([&](gpu::CommandEncoder& enc) {
    GpuTex wide = e.guided_smooth(enc, src, R * 0.02f, 0.02f);
    GpuTex fine = e.guided_smooth(enc, src, R * 0.003f, 0.004f);
    PassUniforms u;
    u.size = {float(kW), float(kH), 1.0f / float(kW), 1.0f / float(kH)};
    u.p0 = {0.7f, 0.6f, 0, 0.3f};
    GpuTex out = e.acquire_target(kW, kH, gpu::TextureFormat::Rgba16Float);
    e.run_pass(enc, "t_dramatic", shaders::body("t_dramatic"), out, src, &wide, &fine, nullptr, u);
    e.release_target(std::move(wide));
    e.release_target(std::move(fine));
    return out;
  });
  ASSERT_EQ(in_pass.size(), fed.size());
  EXPECT_LT(largest_gap(in_pass, fed), 3e-3f);
  EXPECT_GT(largest_gap(in_pass, px), 0.05f);
}

TEST(ToolBands, SharpenReadsItsLumaBlursAsTheColourBlurs) {
  Engine& e = engine();
  // Radius 1 reads its ring and blur from the luma rows; the heights leave
  // one and no row over four, at full size and shrunk.
  struct Case {
    const char* json;
    uint32_t h;
    float scale;
  };
  const Case cases[] = {
      {R"({"amount": 80})", kH, 1.0f},
      {R"({"amount": 80, "masking": 50, "detail": 40})", 644, 1.0f},
      {R"({"amount": 70, "detail": 20})", 644, 0.6f},
      {R"({"amount": 80, "radius": 2, "masking": 40})", kH, 1.0f},
      {R"({"amount": 60, "radius": 0.7, "masking": 60, "detail": 70})", kH, 1.0f},
  };
  for (const Case& c : cases) {
    const std::vector<float> px = noisy(kW, c.h);
    GpuTex src = test::upload(kW, c.h, px);
    e.scale = c.scale;
    const Edit edit = test::edit_of("sharpen", c.json);
    const std::vector<float> in_pass = test::run_edit(px, kW, c.h, edit);
    PassUniforms u = uniforms::pack_tool_uniforms("sharpen", edit.params, kW, c.h);
    const float k = std::clamp(params::num(edit.params, "radius", 1), 0.5f, 4.0f);
    u.p1[0] = k;
    const bool mask = u.p0[2] != 0;
    const shaders::Variant plain =
        mask ? shaders::Variant{"t_sharpen", shaders::body("t_sharpen")}
             : shaders::variant("t_sharpen", shaders::body("t_sharpen"), {"SHARPEN_NO_MASK"});
    const std::vector<float> fed = test::record([&](gpu::CommandEncoder& enc) {
      GpuTex b1 = e.gauss(enc, src, c.scale * k), b2 = e.gauss(enc, src, c.scale);
      GpuTex out = e.acquire_target(kW, c.h, gpu::TextureFormat::Rgba16Float);
      e.run_pass(enc, plain.pass, plain.text, out, src, &b1, &b2, nullptr, u);
      e.release_target(std::move(b1));
      e.release_target(std::move(b2));
      return out;
    });
    ASSERT_EQ(in_pass.size(), fed.size());
    EXPECT_LT(largest_gap(in_pass, fed), 3e-3f) << c.json;
    EXPECT_GT(largest_gap(in_pass, px), 0.05f) << c.json;
  }
  e.scale = 1.0f;
}

}  // namespace
}  // namespace quenlory
