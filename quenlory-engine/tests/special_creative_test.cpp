// The creative, blur and colour-match chains on tiny pictures, against the
// formulas worked out here.
#include <cmath>
#include <functional>
#include <string>

#include "engine/chain_helpers.h"
#include "lib/bright_gauss.h"
#include "special/bright_blur.h"
#include "special/special_lists.h"
#include "special/star_lumas.h"
#include "special/star_rays.h"
#include "tool_math.h"

namespace quenlory {
namespace {

using namespace tm;
using test::edit_of;
using test::engine;

std::vector<float> edit_on(const GpuTex& src, const Edit& e, const RenderInputs& in = {}) {
  return test::record([&](gpu::CommandEncoder& enc) {
    GpuTex copy = engine().acquire_target(src.width, src.height, gpu::TextureFormat::Rgba16Float);
    engine().run_pass(enc, "copy", shaders::body("copy"), copy, src, nullptr, nullptr, nullptr, {});
    return engine().run_edit(enc, std::move(copy), e, in);
  });
}

uint64_t passes_of(const GpuTex& src, const Edit& e, const RenderInputs& in = {}) {
  GpuTex copy = engine().acquire_target(src.width, src.height, gpu::TextureFormat::Rgba16Float);
  auto enc = engine().device.create_command_encoder("test");
  const auto before = engine().device.stats().buffers_created;
  GpuTex out = engine().run_edit(enc, std::move(copy), e, in);
  const auto n = engine().device.stats().buffers_created - before;
  engine().queue.submit(enc.finish());
  engine().release_target(std::move(out));
  return n;
}

TEST(CreativeChains, MaskedEditMixesThroughItsMask) {
  const V3 c{0.5f, 0.45f, 0.4f};
  Edit e = edit_of("glow", R"({"amount": 60})");
  Mask m;
  MaskNode n;
  n.shape.v = MaskShape::Linear{{0, 0.5f}, {1, 0.5f}};
  m.nodes.push_back(n);
  e.mask = m;
  const auto full = edit_on(flat(4, 1, c), edit_of("glow", R"({"amount": 60})"));
  const auto masked = edit_on(flat(4, 1, c), e);
  for (int x = 0; x < 4; ++x) {
    const float t = (x + 0.5f) / 4, k = 1 - t * t * (3 - 2 * t);
    EXPECT_NEAR(masked[x * 4], c.x + (full[x * 4] - c.x) * k, 2e-3f) << x;
  }
}

TEST(CreativeChains, MysticalAtZeroClipsNegativesOnly) {
  const std::vector<V3> px = {{-0.2f, 0.3f, 0.5f}, {0.4f, -0.1f, 0.2f}, {0.8f, 0.7f, 0.6f}};
  auto out = edit_on(row(px), edit_of("mystical", R"({"amount": 0, "warmth": 40})"));
  for (size_t i = 0; i < px.size(); ++i)
    expect_near3(at(out, i), vmax(px[i], 0), 3e-3f, "pixel " + std::to_string(i));
}

TEST(CreativeChains, GlowTypesOnAFlatPicture) {
  // On a flat picture every blur is the picture itself.
  const V3 c{0.5f, 0.45f, 0.4f};
  const float A = 0.6f, l = elum(c);
  const V3 bloom = c + c * smooth(0.45f, 0.95f, l) * 1.1f * A;
  const V3 soft = mix3(c, c, 0.65f * A);
  struct Case {
    const char* json;
    V3 want;
  } cases[] = {
      {R"({"amount": 60})", bloom},
      {R"({"amount": 60, "type": "sparkle"})", bloom},
      {R"({"amount": 60, "type": 3})", bloom},
      {R"({"amount": 60, "type": "soft focus"})", soft},
  };
  for (const Case& k : cases) {
    auto out = edit_on(flat(4, 4, c), edit_of("glow", k.json));
    expect_near3(at(out, 5), k.want, 4e-3f, k.json);
  }
}

TEST(CreativeChains, NeonColourWithoutLightAddsNothing) {
  const V3 c{0.2f, 0.25f, 0.3f};
  const uint32_t w = 16, h = 4;
  // Either side's colour without light: only the other side is lit.
  for (const bool a_lit : {true, false}) {
    const std::string json = a_lit ? R"({"amount": 80, "colorA": "#ff0000", "colorB": "#000000"})"
                                   : R"({"amount": 80, "colorA": "#000000", "colorB": "#0000ff"})";
    auto out = edit_on(flat(w, h, c), edit_of("neon", json));
    const float A = 0.8f;
    const V3 lamp = a_lit ? V3{0.35f / 0.2627f, 0, 0} : V3{0, 0, 0.35f / 0.0593f};
    for (uint32_t x = 0; x < w; ++x) {
      const float aspect = float(w) / h, fx = ((x + 0.5f) / w - 0.5f) * aspect;
      const float t = fx / (0.5f * aspect);
      const V3 light = lamp * std::pow(smooth(0, 1, a_lit ? t : -t), 1.6f);
      const V3 want = c * std::exp2(-0.7f * A) + light * luma(c) * 3.2f * A + light * 0.04f * A;
      expect_near3(at(out, w + x), want, 3e-3f, json + " x " + std::to_string(x));
    }
  }
}

// The mystical pass against its formula, given its two blurs: colours on
// both sides of the contrast's turn, above 1 and at 0.
TEST(CreativeChains, MysticalPassFollowsItsFormula) {
  const std::vector<V3> px = {{0.02f, 0.03f, 0.01f}, {0.1f, 0.12f, 0.08f}, {0.3f, 0.2f, 0.25f},
                              {0.6f, 0.55f, 0.4f},   {1.4f, 1.1f, 0.9f},   {0, 0, 0}};
  const std::vector<V3> b1 = {{0.3f, 0.3f, 0.3f}, {0.05f, 0.1f, 0.2f}, {0.8f, 0.6f, 0.4f},
                              {0.2f, 0.3f, 0.5f}, {1.2f, 1.0f, 0.9f},  {0.4f, 0.4f, 0.4f}};
  std::vector<V3> b2(b1.rbegin(), b1.rend());
  const Vec4 p0 = {0.7f, 0.5f, 0.3f, 0.4f};
  PassUniforms u;
  u.p0 = p0;
  const GpuTex B1 = row(b1), B2 = row(b2);
  const auto out = pass("c_mystical", row(px), u, &B1, &B2);
  const float A = p0[0];
  for (size_t i = 0; i < px.size(); ++i) {
    const V3 s = px[i], g = mix3(b1[i], b2[i], 0.5f);
    const V3 e = enc3(vmax(s, 0)), ge = enc3(vmax(g, 0));
    const float l = enc1(luma(vmax(s, 0)));
    const V3 sc = V3{1, 1, 1} - (V3{1, 1, 1} - vmin(e, 1)) * (V3{1, 1, 1} - vmin(ge, 1) * 0.55f) +
                  vmax(e - V3{1, 1, 1}, 0);
    const float k = mixf(1, smooth(0.05f, 0.5f, l), p0[1]);
    V3 c = dec3(mix3(e, sc, A * k)) * std::exp2(-0.25f * A);
    float n = enc1(luma(vmax(c, 0)));
    if (n > 0 && n < 1) {
      const float q = 1 + 0.45f * A;
      n = n < 0.46f ? 0.46f * std::pow(n / 0.46f, q) : 1 - 0.54f * std::pow((1 - n) / 0.54f, q);
    }
    V3 L = to_lab(warm(scale_luma(c, dec1(n)), 0.4f * p0[2] * A));
    L.y *= 1 + 0.7f * p0[3] * A;
    L.z *= 1 + 0.7f * p0[3] * A;
    expect_near3(at(out, i), from_lab(L), 3e-3f, "pixel " + std::to_string(i));
  }
}

TEST(CreativeChains, StarRaysCountLinesByBeams) {
  // One bright texel; rays along x always, along y only with two lines or more.
  const uint32_t n = 33;
  std::vector<V3> px(n * n);
  px[16 * n + 16] = {1, 1, 1};
  GpuTex src = test::upload(n, n, rgba(px));
  auto rays = [&](float beams) {
    PassUniforms u;
    u.p0 = {0, beams, 10, 0};
    return pass("c_star_rays", src, u);
  };
  const auto one = rays(1), two = rays(2), fifteen = rays(15), sixteen = rays(16);
  const size_t right = 16 * n + 21, below = 21 * n + 16;
  EXPECT_GT(one[right * 4], 0.01f);
  EXPECT_EQ(one[below * 4], 0);
  test::expect_near_all(two, one, 1e-6f);
  EXPECT_GT(fifteen[below * 4], 0.005f);
  test::expect_near_all(sixteen, fifteen, 1e-6f);
}

// Rays drawn only near some star against rays drawn everywhere: sparse
// points of one colour part each, points at the blocks' edges and on the
// picture's edges (read by taps past it), long and short rays at odd
// angles, few and many lines; only far from every point is there nothing.
TEST(CreativeChains, StarRaysOnlyNearStarsChangeNothing) {
  const uint32_t w = 300, h = 200;
  std::vector<V3> px(size_t(w) * h);
  const uint32_t points[][2] = {{15, 15},   {16, 100},  {150, 47}, {290, 190},
                                {200, 120}, {100, 199}, {0, 60},   {299, 5}};
  for (size_t i = 0; i < std::size(points); ++i) {
    const V3 parts[] = {{2, 0, 0}, {0, 2, 0}, {0, 0, 2}};
    px[size_t(points[i][1]) * w + points[i][0]] = parts[i % 3];
  }
  GpuTex soft = test::upload(w, h, rgba(px));
  const Edit edit = edit_of("starlight", "{}");
  for (const Vec4 p0 : {Vec4{0.3f, 8, 23.5f, 0}, Vec4{1.1f, 3, 6.2f, 0}, Vec4{0, 16, 40, 0},
                        Vec4{0.05f, 1, 60, 0}, Vec4{-0.7f, 5, 31, 0}}) {
    PassUniforms u = special::sized(w, h);
    u.p0 = p0;
    auto rays = [&](bool everywhere) {
      return test::record([&](gpu::CommandEncoder& enc) {
        special::Chain c = special::make_chain(engine(), enc, soft, edit, {});
        return special::star_rays(c, soft, u, everywhere);
      });
    };
    const auto near = rays(false), all = rays(true);
    ASSERT_EQ(near.size(), all.size());
    size_t differ = 0, lit = 0;
    for (size_t i = 0; i < all.size(); ++i) {
      differ += near[i] != all[i];
      lit += i % 4 != 3 && all[i] > 0;
    }
    EXPECT_EQ(differ, 0u) << p0[2];
    EXPECT_GT(lit, 100u) << p0[2];
  }
}

std::vector<uint8_t> people_bytes(uint32_t w, uint32_t h) {
  std::vector<uint8_t> m(size_t(w) * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) m[size_t(y) * w + x] = uint8_t(x < 20 ? 255 - x * 12 : 0);
  return m;
}

// A dark ground with mid tones and bright points, some two pixels wide,
// on an odd size, and a people mask over its left part.
struct StarScene {
  uint32_t w = 61, h = 37;
  GpuTex picture, mask;
};

StarScene star_scene(uint32_t w = 61, uint32_t h = 37) {
  StarScene s;
  s.w = w;
  s.h = h;
  std::vector<V3> px(size_t(s.w) * s.h);
  for (uint32_t y = 0; y < s.h; ++y)
    for (uint32_t x = 0; x < s.w; ++x) {
      const float g = 0.05f + 0.3f * float((x * 7 + y * 13) % 11) / 10;
      px[size_t(y) * s.w + x] = {g, g * 0.9f, g * 1.1f};
    }
  for (uint32_t i = 0; i < 40; ++i) {
    const uint32_t x = (i * 37) % s.w, y = (i * 23 + 5) % s.h;
    px[size_t(y) * s.w + x] = {3, 2.5f, 2};
    if (i % 3 == 0 && x + 1 < s.w) px[size_t(y) * s.w + x + 1] = {2, 2, 2.5f};
  }
  // Dimmer points, stars only where they stand above their ring.
  for (uint32_t i = 0; i < 40; ++i)
    px[size_t((i * 17 + 3) % s.h) * s.w + (i * 29 + 11) % s.w] = {0.6f, 0.55f, 0.5f};
  s.picture = test::upload(s.w, s.h, rgba(px));
  s.mask = engine().upload_gray8(s.w, s.h, people_bytes(s.w, s.h));
  return s;
}

// The stars worked out in their halving equal the halving of the stars,
// blocks and edges alike, with a people mask and without one.
TEST(CreativeChains, StarsFoundWhileHalvingEqualTheHalvedStars) {
  const StarScene s = star_scene();
  const GpuTex bb = flat(3, 2, {0.4f, 0.3f, 0.2f});
  const uint32_t hw = (s.w + 1) / 2, hh = (s.h + 1) / 2;
  Engine& e = engine();
  for (const bool people : {true, false}) {
    PassUniforms u = special::sized(s.w, s.h);
    u.p0 = {0, 3, 0.2f, 0};
    u.flags[1] = people ? 1.0f : 0.0f;
    const GpuTex* mask = people ? &s.mask : nullptr;
    const auto halved = test::record([&](gpu::CommandEncoder& enc) {
      GpuTex stars = e.acquire_target(s.w, s.h, gpu::TextureFormat::Rgba32Float);
      e.run_pass(enc, "c_star_small", shaders::body("c_star_small"), stars, s.picture, &bb, nullptr,
                 mask, u);
      PassUniforms d = special::sized(hw, hh);
      d.p0 = {2, 0, float(s.w) / float(hw), float(s.h) / float(hh)};
      GpuTex half = e.acquire_target(hw, hh, gpu::TextureFormat::Rgba32Float);
      e.run_pass(enc, "blur_down", shaders::body("blur_down"), half, stars, nullptr, nullptr,
                 nullptr, d);
      e.release_target(std::move(stars));
      return half;
    });
    const auto found = test::record([&](gpu::CommandEncoder& enc) {
      PassUniforms hu = u;
      hu.p1 = {float(s.w) / float(hw), float(s.h) / float(hh), 0, 0};
      std::vector<std::string_view> switches = {"STAR_HALF"};
      if (!people) switches.push_back("STAR_NO_PEOPLE");
      const shaders::Variant v =
          shaders::variant("c_star_small", shaders::body("c_star_small"), switches);
      GpuTex half = e.acquire_target(hw, hh, gpu::TextureFormat::Rgba32Float);
      e.run_pass(enc, v.pass, v.text, half, s.picture, &bb, nullptr, mask, hu);
      return half;
    });
    ASSERT_EQ(found.size(), halved.size());
    size_t lit = 0;
    for (size_t i = 0; i < halved.size(); ++i) lit += i % 4 != 3 && halved[i] > 0.01f;
    EXPECT_GT(lit, 20u) << people;
    // The two read the picture at uv worked out apart: float rounding.
    test::expect_near_all(found, halved, 2e-5f);
  }
}

// The ring read from the packed lumas gives the stars of the ring read from
// the picture, bit for bit: odd and even sizes, whole and broken ring
// radii, rings reaching past the picture's edges, with people and without.
TEST(CreativeChains, StarsFromPackedLumasEqualTheStarsFromThePicture) {
  const GpuTex bb = flat(3, 2, {0.4f, 0.3f, 0.2f});
  Engine& e = engine();
  const Edit edit = edit_of("starlight", "{}");
  const struct {
    uint32_t w, h;
    float ring;
  } cases[] = {{61, 37, 3}, {61, 37, 7.3f}, {64, 40, 2.6f}, {64, 40, 19}, {30, 51, 5.5f}};
  for (const auto& k : cases) {
    const StarScene s = star_scene(k.w, k.h);
    const uint32_t hw = (s.w + 1) / 2, hh = (s.h + 1) / 2;
    for (const bool people : {true, false}) {
      PassUniforms u = special::sized(s.w, s.h);
      u.p0 = {0, k.ring, 0.2f, 0};
      u.p1 = {float(s.w) / float(hw), float(s.h) / float(hh), 0, 0};
      u.flags[1] = people ? 1.0f : 0.0f;
      const GpuTex* mask = people ? &s.mask : nullptr;
      auto stars = [&](bool packed) {
        return test::record([&](gpu::CommandEncoder& enc) {
          std::vector<std::string_view> switches = {"STAR_HALF"};
          if (packed) switches.push_back("STAR_LUMAS");
          if (!people) switches.push_back("STAR_NO_PEOPLE");
          const shaders::Variant v =
              shaders::variant("c_star_small", shaders::body("c_star_small"), switches);
          special::Chain c = special::make_chain(e, enc, s.picture, edit, {});
          std::optional<GpuTex> lumas;
          PassUniforms pu = u;
          if (packed) {
            lumas = special::ring_lumas(c, k.ring);
            pu.p1[2] = float(special::lumas_margin(k.ring));
          }
          GpuTex half = e.acquire_target(hw, hh, gpu::TextureFormat::Rgba32Float);
          e.run_pass(enc, v.pass, v.text, half, s.picture, &bb, lumas ? &*lumas : nullptr, mask,
                     pu);
          if (lumas) e.release_target(std::move(*lumas));
          return half;
        });
      };
      const auto got = stars(true), want = stars(false);
      ASSERT_EQ(got.size(), want.size());
      size_t lit = 0, differ = 0;
      for (size_t i = 0; i < want.size(); ++i) {
        lit += i % 4 != 3 && want[i] > 0.01f;
        differ += got[i] != want[i];
      }
      EXPECT_GT(lit, 10u) << k.w << " x " << k.h << " ring " << k.ring << " people " << people;
      EXPECT_EQ(differ, 0u) << k.w << " x " << k.h << " ring " << k.ring << " people " << people;
    }
  }
}

// The final pass's read of half-size rays against the prelude's bicubic
// sample it stands for: even and odd sizes, the picture's edges, smooth
// rays and lone spikes that the hold clamps.
TEST(CreativeChains, StarRaysReadBackUpAsTheBicubicSample) {
  const shaders::Variant want_pass = shaders::made_pass("test_star_final_bicubic", [] {
    return std::string(
        "vec4 fs_main(VsOut v) {\n"
        "  vec4 s = texture(t_src, v.uv);\n"
        "  vec3 rays = sample_bicubic(t_aux1, v.uv).rgb;\n"
        "  vec3 halo = texture(t_aux2, v.uv).rgb;\n"
        "  return vec4(s.rgb + rays * 2.8 * u.p0.x + halo * 3.0 * u.p0.y * u.p0.x, s.a);\n"
        "}\n");
  });
  const shaders::Variant got_pass =
      shaders::variant("c_star_final", shaders::body("c_star_final"), {"STAR_RAYS_UP"});
  const struct { uint32_t w, h; } sizes[] = {{16, 12}, {17, 13}, {40, 9}};
  for (const auto& [w, h] : sizes) {
    const uint32_t hw = (w + 1) / 2, hh = (h + 1) / 2;
    std::vector<V3> rays(size_t(hw) * hh), px(size_t(w) * h), halo(4);
    for (size_t i = 0; i < rays.size(); ++i) {
      const float x = float(i % hw), y = float(i / hw);
      rays[i] = {0.5f + 0.4f * std::sin(x * 0.9f + y), 0.3f + 0.2f * std::cos(x - y * 1.3f),
                 0.1f * x / float(hw)};
      if (i % 7 == 3) rays[i] = rays[i] * 6.0f;
    }
    for (size_t i = 0; i < px.size(); ++i) px[i] = {0.2f, 0.1f * float(i % 5), 0.05f};
    halo = {{0.1f, 0.2f, 0.3f}, {0.3f, 0.2f, 0.1f}, {0, 0.1f, 0}, {0.2f, 0, 0.2f}};
    const GpuTex R = test::upload(hw, hh, rgba(rays)), S = test::upload(w, h, rgba(px));
    const GpuTex H = test::upload(2, 2, rgba(halo));
    PassUniforms u = special::sized(w, h);
    u.p0 = {0.6f, 0.3f, 0, 0};
    const auto got = test::run(got_pass.pass, got_pass.text, S, u, &R, &H);
    const auto want = test::run(want_pass.pass, want_pass.text, S, u, &R, &H);
    // The sampler filters the cross's outer taps where the bicubic sample
    // mixes them itself: float rounding.
    test::expect_near_all(got, want, 1e-4f);
  }
}

// The stars pass against its formula, its ring read bilinearly with the
// edge pixels repeating: ring distances of whole and part pixels.
TEST(CreativeChains, StarsFollowTheirFormula) {
  // The scene's points, and dimmer ones beside them whose stars the ring
  // holds back.
  StarScene s = star_scene();
  std::vector<float> px = test::read(s.picture);
  for (uint32_t i = 0; i < 30; ++i) {
    const size_t at = size_t((i * 11 + 3) % s.h) * s.w + (i * 29 + 7) % s.w;
    const float v = 0.45f + 0.06f * float(i % 7);
    for (int c = 0; c < 3; ++c) px[at * 4 + size_t(c)] = v * (1 - 0.1f * float(c));
  }
  s.picture = test::upload(s.w, s.h, px);
  px = test::read(s.picture);
  const V3 bb{0.2f, 0.15f, 0.1f};
  const GpuTex blur = flat(3, 2, bb);
  const std::vector<uint8_t> mask = people_bytes(s.w, s.h);
  const auto lum = [&](int x, int y) {
    x = std::clamp(x, 0, int(s.w) - 1), y = std::clamp(y, 0, int(s.h) - 1);
    return luma(at(px, size_t(y) * s.w + size_t(x)));
  };
  const float threshold = 0.2f, th = mixf(0.6f, 0.98f, threshold);
  for (const float d : {3.0f, 2.6f}) {
    PassUniforms u;
    u.p0 = {0, d, threshold, 0};
    const auto out = pass("c_star_small", s.picture, u, &blur, nullptr, &s.mask);
    size_t lit = 0, ringed = 0;
    for (uint32_t y = 0; y < s.h; ++y)
      for (uint32_t x = 0; x < s.w; ++x) {
        const size_t i = size_t(y) * s.w + x;
        const V3 p = at(px, i);
        const float l = enc1(std::max(luma(p), 0.0f));
        const V3 light = vmax(p * smooth(th, th + 0.08f, l) - bb * 0.6f, 0);
        const float people = 1 - smooth(0.03f, 0.15f, float(mask[i]) / 255);
        float hi = 0, lo = 1e30f;
        for (int k = 0; k < 8; ++k) {
          const float a = float(k) * 3.14159265359f / 4;
          const float X = float(x) + d * std::cos(a), Y = float(y) + d * std::sin(a);
          const int x0 = int(std::floor(X)), y0 = int(std::floor(Y));
          const float fx = X - float(x0), fy = Y - float(y0);
          const float n = std::max(mixf(mixf(lum(x0, y0), lum(x0 + 1, y0), fx),
                                        mixf(lum(x0, y0 + 1), lum(x0 + 1, y0 + 1), fx), fy),
                                   0.0f);
          hi = std::max(hi, n);
          lo = std::min(lo, n);
        }
        const float most = enc1(hi), least = std::min(enc1(lo), 9.0f);
        const float even =
            1 - smooth(0.4f, 0.65f, most - least) * (1 - smooth(0.12f, 0.24f, l - most));
        const float lamp = std::max(smooth(0.06f, 0.16f, l - most), smooth(0.88f, 0.95f, l));
        const V3 want = light * (even * lamp * people);
        expect_near3(at(out, i), want, 2e-3f,
                     "pixel " + std::to_string(i) + " at " + std::to_string(d));
        lit += want.x > 0.01f;
        ringed += light.x * people > 0.01f && even * lamp < 0.99f;
      }
    EXPECT_GT(lit, 20u) << d;
    EXPECT_GT(ringed, 3u) << d;
  }
}

// The people mask follows from the maps: a second render with them makes
// none of it again and gives the same pixels; other maps change them.
TEST(CreativeChains, StarlightKeepsItsPeopleMaskWhileTheMapsLive) {
  const StarScene s = star_scene();
  const Edit edit = edit_of("starlight", R"({"amount": 100, "threshold": 20})");
  RenderInputs in;
  in.maps.emplace(Aux::Skin, s.mask.share());
  in.maps.emplace(Aux::Person, s.mask.share());
  const uint64_t first = passes_of(s.picture, edit, in);
  const uint64_t again = passes_of(s.picture, edit, in);
  EXPECT_LT(again, first);
  const auto kept = edit_on(s.picture, edit, in);
  const std::vector<uint8_t> nobody(size_t(s.w) * s.h, 0);
  RenderInputs others;
  others.maps.emplace(Aux::Skin, engine().upload_gray8(s.w, s.h, nobody));
  others.maps.emplace(Aux::Person, engine().upload_gray8(s.w, s.h, nobody));
  const auto free = edit_on(s.picture, edit, others);
  float most = 0;
  for (size_t i = 0; i < kept.size(); ++i) most = std::max(most, std::fabs(kept[i] - free[i]));
  EXPECT_GT(most, 0.01f);
  // The same maps in new textures: the pixels of the kept mask.
  RenderInputs copies;
  copies.maps.emplace(Aux::Skin, engine().upload_gray8(s.w, s.h, people_bytes(s.w, s.h)));
  copies.maps.emplace(Aux::Person, engine().upload_gray8(s.w, s.h, people_bytes(s.w, s.h)));
  EXPECT_EQ(edit_on(s.picture, edit, copies), kept);
}

// The bright parts' blurs with the mode compiled in against those that
// read it from the uniforms, on the shrink's two roads (one pass, and rows
// then columns for a small copy).
TEST(CreativeChains, BrightBlurOfACompiledModeIsTheUniformOnes) {
  for (const auto& [w, h, radius] : {std::tuple{900u, 600u, 21.6f}, std::tuple{300u, 200u, 30.f}}) {
    std::vector<V3> px(size_t(w) * h);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        const float t = float((x * 31 + y * 17) % 97) / 64;
        px[size_t(y) * w + x] = {t, t * 0.8f + 0.1f, 1.5f - t};
      }
    const GpuTex src = test::upload(w, h, rgba(px));
    for (int mode = 0; mode < 4; ++mode) {
      const auto want = test::record([&](gpu::CommandEncoder& enc) {
        return bright_wide_blur(engine(), enc, src, float(mode), 0.5f, radius);
      });
      const auto got = test::record([&](gpu::CommandEncoder& enc) {
        return special::bright_blur(engine(), enc, src, mode, 0.5f, radius);
      });
      EXPECT_EQ(got, want) << w << " mode " << mode;
      // The Gaussian's road, its rows pass apart at these sizes.
      const auto gauss_want = test::record([&](gpu::CommandEncoder& enc) {
        return bright_gauss(engine(), enc, src, float(mode), 0.5f, radius * 1.5f);
      });
      const auto gauss_got = test::record([&](gpu::CommandEncoder& enc) {
        return special::bright_gauss_of(engine(), enc, src, mode, 0.5f, radius * 1.5f);
      });
      EXPECT_EQ(gauss_got, gauss_want) << w << " gauss mode " << mode;
    }
  }
}

// The ring's lumas drawn beside the rows of the bright parts' shrink: the
// same blur and, at the corner of their shared target, the same lumas as
// each drawn apart, on stained targets.
TEST(CreativeChains, StarLumasBesideTheBrightRowsChangeNothing) {
  const Edit edit = edit_of("starlight", "{}");
  for (const auto& [w, h, sigma, ring] :
       {std::tuple{900u, 600u, 36.f, 27.f}, std::tuple{301u, 203u, 12.f, 9.03f}}) {
    std::vector<V3> px(size_t(w) * h);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        const float t = float((x * 31 + y * 17) % 97) / 64;
        px[size_t(y) * w + x] = {t, 1.5f - t, t * 0.8f + 0.1f};
      }
    const GpuTex src = test::upload(w, h, rgba(px));
    Engine& e = engine();
    std::vector<float> beside_lumas;
    size_t both_w = 0;
    test::stain_free_targets(4 * w, 4 * h);
    const auto got = test::record([&](gpu::CommandEncoder& enc) {
      special::Chain c = special::make_chain(e, enc, src, edit, {});
      auto [blur, lumas] = special::bright_gauss_beside(e, enc, src, 0, 0.8f, sigma,
                                                        special::ring_lumas_part(c, ring));
      EXPECT_TRUE(lumas) << w;
      if (lumas) {
        e.queue.submit(enc.finish());
        beside_lumas = test::read(*lumas);
        both_w = lumas->width;
        e.release_target(std::move(*lumas));
        enc = e.device.create_command_encoder("test");
      }
      return std::move(blur);
    });
    const auto want = test::record([&](gpu::CommandEncoder& enc) {
      return special::bright_gauss_of(e, enc, src, 0, 0.8f, sigma);
    });
    EXPECT_EQ(got, want) << w;
    const auto alone = test::record([&](gpu::CommandEncoder& enc) {
      special::Chain c = special::make_chain(e, enc, src, edit, {});
      return special::ring_lumas(c, ring);
    });
    const uint32_t lw = (w + 2 * special::lumas_margin(ring) + 2) / 2;
    size_t differ = 0;
    for (size_t i = 0; i < alone.size() && !beside_lumas.empty(); ++i) {
      const size_t x = (i / 4) % lw, y = (i / 4) / lw;
      differ += alone[i] != beside_lumas[(y * both_w + x) * 4 + i % 4];
    }
    EXPECT_FALSE(beside_lumas.empty()) << w;
    EXPECT_EQ(differ, 0u) << w;
  }
}

TEST(BlurChain, CentreFallsBackToTheMiddle) {
  const std::pair<const char*, std::array<float, 2>> cases[] = {
      {R"({"center": [0.2, 0.7]})", {0.2f, 0.7f}}, {R"({"center": [0.2]})", {0.5f, 0.5f}},
      {R"({"center": ["a", 0.7]})", {0.5f, 0.5f}}, {R"({"center": 0.3})", {0.5f, 0.5f}},
      {R"({"center": [1, 0, 9]})", {1.0f, 0.0f}},  {R"({})", {0.5f, 0.5f}},
  };
  for (const auto& [json, want] : cases)
    EXPECT_EQ(special::blur_center(test::params(json)), want) << json;
}

TEST(BlurChain, MotionAboveFortyPixelsTakesASecondPass) {
  GpuTex src = flat(500, 2, {0.3f, 0.3f, 0.3f});
  GpuTex wider = flat(600, 2, {0.3f, 0.3f, 0.3f});
  const Edit e = edit_of("blur", R"({"type": "motion", "amount": 100})");
  EXPECT_EQ(passes_of(src, e), 1u);    // 40 pixels
  EXPECT_EQ(passes_of(wider, e), 2u);  // 48 pixels
}

TEST(BlurChain, ShortStreakReadsTheTexelsOfItsFilteredTaps) {
  const uint32_t w = 23, h = 17;
  std::vector<float> px;
  for (uint32_t i = 0; i < w * h; ++i)
    px.insert(px.end(), {float((i * 37) % 11) / 10, float((i * 13) % 7) / 6, 0.3f, 1});
  const GpuTex src = test::upload(w, h, px);
  const float cases[][3] = {
      {1, 0, 2.8f}, {0.6f, 0.8f, 3.1f}, {-0.28f, 0.96f, 1.4f}, {0.7071f, -0.7071f, 4}};
  for (const auto& k : cases) {
    const auto texels = special::streak_texels(k[0], k[1], k[2]);
    float sum = 0;
    for (const auto& t : texels) sum += t[2];
    EXPECT_NEAR(sum, 1, 1e-5f);
    PassUniforms u;
    u.size = size_of(float(w), float(h));
    const auto taps = test::record([&](gpu::CommandEncoder& enc) {
      u.p0 = {k[0], k[1], k[2], 0};
      return run_sized_pass(engine(), enc, "c_blur_motion", shaders::body("c_blur_motion"), src,
                            nullptr, nullptr, nullptr, u);
    });
    std::vector<float> row;
    for (const auto& t : texels) row.insert(row.end(), {t[0], t[1], t[2], 0});
    const GpuTex list =
        upload_rgba16f(engine().device, engine().queue, uint32_t(texels.size()), 1, row);
    const auto whole = test::record([&](gpu::CommandEncoder& enc) {
      u.p0 = {float(texels.size()), 0, 0, 0};
      return run_sized_pass(engine(), enc, "c_blur_streak", shaders::body("c_blur_streak"), src,
                            &list, nullptr, nullptr, u);
    });
    // The edges included: the clamped taps read the edge texels.
    test::expect_near_all(whole, taps, 2e-3f);
  }
}

TEST(BlurChain, TiltKeepsTheSharpLineAndBlursAway) {
  const uint32_t w = 40, h = 40;
  std::vector<V3> px(w * h);
  for (uint32_t i = 0; i < px.size(); ++i)
    px[i] = (i % 2) ? V3{0.8f, 0.8f, 0.8f} : V3{0.1f, 0.1f, 0.1f};
  const auto src = rgba(px);
  auto out = edit_on(test::upload(w, h, src),
                     edit_of("blur", R"({"type": "tilt", "amount": 100, "focus": 0})"));
  // Row 20 lies on the line through the centre: unchanged; row 0 is blurred.
  for (uint32_t x = 0; x < w; ++x) EXPECT_NEAR(out[(20 * w + x) * 4], src[(20 * w + x) * 4], 0.05f);
  EXPECT_GT(out[0], src[0] + 0.1f);
}

// Twist turns nothing within its sharp share of the long side around the
// centre, where no subject is kept, and turns the corners.
TEST(BlurChain, TwistKeepsItsSharpCentre) {
  const uint32_t w = 48, h = 40;
  std::vector<V3> px(w * h);
  for (uint32_t i = 0; i < px.size(); ++i)
    px[i] = V3{0.1f + 0.7f * float(i % 3 == 0), 0.2f + 0.5f * float(i % 7 < 3), 0.4f};
  const auto src = rgba(px);
  RenderInputs in;
  in.maps[Aux::Subject] = engine().upload_gray8(6, 5, std::vector<uint8_t>(30, 0));
  auto out = edit_on(test::upload(w, h, src),
                     edit_of("blur", R"({"type": "twist", "amount": 100, "focus": 50})"), in);
  // focus 50: no turn up to a quarter of the long side (12 px) from the centre.
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const float dx = float(x) + 0.5f - 24, dy = float(y) + 0.5f - 20;
      if (std::hypot(dx, dy) >= 11.5f) continue;
      for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(out[(y * w + x) * 4 + c], src[(y * w + x) * 4 + c], 4e-3f) << x << " " << y;
      }
    }
  EXPECT_GT(std::fabs(out[0] - src[0]) + std::fabs(out[1] - src[1]), 0.05f);
}

// The match chain against its formula on a 32 x 32 picture of colours of
// every kind (nearly grey, black, dark, skin, sky and leaf hues, strong
// chroma), with references whose statistics hit each clamp: chroma and
// lightness factors at both ends, a long and a short tint.
TEST(MatchChain, FollowsItsFormula) {
  const auto wrap = [](float x) { return std::atan2(std::sin(x), std::cos(x)); };
  const auto bell = [](float x, float c, float w) {
    return std::exp(-((x - c) / w) * ((x - c) / w));
  };
  const auto match = [&](V3 s, V3 sm, V3 ss, V3 rm, V3 rs, float amount, float keep) {
    const float chroma_k =
        std::clamp(std::hypot(rs.y, rs.z) / std::max(1e-4f, std::hypot(ss.y, ss.z)), 0.75f, 1.35f);
    const V3 L = to_lab(s);
    const float lr = std::clamp(rs.x / std::max(ss.x, 1e-4f), 0.7f, 1.4f);
    const float lx = (L.x - sm.x) * lr + sm.x + std::clamp(rm.x - sm.x, -0.08f, 0.08f);
    const float ch = std::hypot(L.y, L.z);
    float ty = rm.y - sm.y, tz = rm.z - sm.z;
    const float n = std::hypot(ty, tz);
    if (n > 0.03f) ty *= (0.03f + 0.35f * (n - 0.03f)) / n, tz *= (0.03f + 0.35f * (n - 0.03f)) / n;
    const float band = 0.55f + 0.45f * std::exp(-((L.x - 0.6f) / 0.3f) * ((L.x - 0.6f) / 0.3f));
    const float kc = chroma_k + (1 - chroma_k) * smooth(0.08f, 0.16f, ch);
    const float kt = band * (1 - 0.6f * smooth(0.03f, 0.12f, ch));
    const float aby = L.y * kc + ty * kt, abz = L.z * kc + tz * kt;
    const float az = std::atan2(L.z, L.y), bz = std::atan2(abz, aby);
    float lim = 0.55f + (0.12f - 0.55f) * smooth(0.02f, 0.1f, ch);
    const float memory =
        std::max({bell(az, 0.85f, 0.5f), bell(az, -1.95f, 0.45f), bell(az, 2.3f, 0.45f)}) *
        smooth(0.02f, 0.05f, ch);
    lim *= 1 - 0.6f * memory;
    const float hz = az + std::clamp(wrap(bz - az), -lim, lim);
    const float by =
        std::min(std::max(std::hypot(aby, abz), ch * (0.7f + 0.2f * memory)), ch * 1.35f + 0.01f);
    V3 M{lx, by * std::cos(hz), by * std::sin(hz)};
    M.x = (M.x + (L.x - M.x) * keep) * smooth(0, 0.08f, L.x);
    return from_lab(L + (M - L) * amount);
  };
  const std::vector<V3> colours = {
      {0.3f, 0.3f, 0.32f}, {0.0f, 0.0f, 0.0f},   {0.002f, 0.001f, 0.001f}, {0.6f, 0.35f, 0.25f},
      {0.1f, 0.25f, 0.6f}, {0.15f, 0.4f, 0.08f}, {0.9f, 0.05f, 0.1f},      {0.8f, 0.8f, 0.1f},
      {1.2f, 1.1f, 1.0f},  {0.05f, 0.02f, 0.3f}};
  std::vector<V3> px(32 * 32);
  for (size_t i = 0; i < px.size(); ++i) px[i] = h16(colours[(i * 7 / 3) % colours.size()]);
  // Lab mean and deviation as the chain keeps them, in half floats.
  const auto stats = [](const std::vector<V3>& c, V3& mean, V3& dev) {
    double s[3] = {0, 0, 0}, q[3] = {0, 0, 0};
    for (const V3& v : c) {
      const V3 l = to_lab(vmax(v, 0));
      const float a[3] = {l.x, l.y, l.z};
      for (int k = 0; k < 3; ++k) s[k] += a[k], q[k] += double(a[k]) * a[k];
    }
    float m[3], d[3];
    for (int k = 0; k < 3; ++k) {
      m[k] = float(s[k] / 1024);
      d[k] = float(std::sqrt(std::max(q[k] / 1024 - double(m[k]) * m[k], 0.0)));
    }
    mean = h16(V3{m[0], m[1], m[2]});
    dev = h16(V3{d[0], d[1], d[2]});
  };
  // A second picture of one colour but for the ten: its spread is narrow.
  std::vector<V3> narrow(32 * 32, h16(V3{0.4f, 0.35f, 0.3f}));
  std::copy(px.begin(), px.begin() + 10, narrow.begin());
  // References as sRGB bytes: a varied one, a flat orange (no spread, far
  // tint), and black beside white, red and blue (wide spread).
  const std::vector<std::function<std::array<uint8_t, 3>(uint32_t, uint32_t)>> refs = {
      [](uint32_t x, uint32_t y) {
        return std::array<uint8_t, 3>{uint8_t(60 + 5 * x), uint8_t(90 + 3 * y), uint8_t(120)};
      },
      [](uint32_t, uint32_t) {
        return std::array<uint8_t, 3>{230, 120, 20};
      },
      [](uint32_t x, uint32_t y) {
        const std::array<uint8_t, 3> lit[3] = {{255, 255, 255}, {255, 0, 0}, {0, 0, 255}};
        return (x + y) % 2 ? std::array<uint8_t, 3>{0, 0, 0} : lit[(x / 2) % 3];
      }};
  for (size_t k = 0; k < refs.size(); ++k) {
    std::vector<uint8_t> bytes;
    std::vector<V3> lin;
    for (uint32_t y = 0; y < 32; ++y)
      for (uint32_t x = 0; x < 32; ++x) {
        const auto c = refs[k](x, y);
        bytes.insert(bytes.end(), {c[0], c[1], c[2], 255});
        const V3 d = dec3(V3{c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f});
        lin.push_back({0.6274039f * d.x + 0.329283f * d.y + 0.0433131f * d.z,
                       0.0690973f * d.x + 0.9195404f * d.y + 0.0113623f * d.z,
                       0.0163914f * d.x + 0.0880133f * d.y + 0.8955953f * d.z});
      }
    V3 rm, rs, sm, ss;
    stats(lin, rm, rs);
    // The last reference meets the narrow picture: the factors' upper ends.
    const std::vector<V3>& pic = k + 1 < refs.size() ? px : narrow;
    stats(pic, sm, ss);
    const GpuTex src = test::upload(32, 32, rgba(pic));
    RenderInputs in;
    in.pictures["ref"] = engine().upload_rgba8(32, 32, bytes);
    for (const auto& [amount, keep] : {std::pair{100, 0}, {60, 50}}) {
      const auto out =
          edit_on(src,
                  edit_of("match", R"({"asset": "ref", "amount": )" + std::to_string(amount) +
                                       R"(, "keepLuma": )" + std::to_string(keep) + "}"),
                  in);
      // The result is a half float: a step of it is allowed beside the rest.
      for (size_t i = 0; i < colours.size(); ++i) {
        const V3 want = match(pic[i], sm, ss, rm, rs, amount / 100.0f, keep / 100.0f);
        const float step = std::max({want.x, want.y, want.z, 0.0f}) / 1024;
        expect_near3(at(out, i), want, 2e-4f + step,
                     "reference " + std::to_string(k) + " pixel " + std::to_string(i));
      }
    }
  }
}

TEST(MatchChain, KeepLumaHoldsLightness) {
  const std::vector<V3> px = {
      {0.4f, 0.3f, 0.2f}, {0.05f, 0.1f, 0.2f}, {0.0002f, 0.0002f, 0.0002f}, {0.7f, 0.7f, 0.65f}};
  RenderInputs in;
  std::vector<uint8_t> ref(8 * 8 * 4);
  for (size_t i = 0; i < ref.size(); i += 4)
    ref[i] = 200, ref[i + 1] = 60, ref[i + 2] = 30, ref[i + 3] = 255;
  in.pictures["ref.jpg"] = engine().upload_rgba8(8, 8, ref);
  auto out = edit_on(
      row(px), edit_of("match", R"({"asset": "ref.jpg", "amount": 100, "keepLuma": 100})"), in);
  for (size_t i = 0; i < px.size(); ++i) {
    const float L = to_lab(px[i]).x;
    EXPECT_NEAR(to_lab(at(out, i)).x, L * smooth(0, 0.08f, L), 3e-3f) << i;
  }
  // Without its reference picture the edit leaves the picture as it is.
  auto none = edit_on(row(px), edit_of("match", R"({"asset": "gone.jpg", "amount": 100})"), in);
  test::expect_near_all(none, rgba(px), 1e-3f);
}

}  // namespace
}  // namespace quenlory
