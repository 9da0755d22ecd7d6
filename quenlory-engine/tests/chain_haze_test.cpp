// The dehaze, fog and relight chains: their passes against the formulas
// computed here on a few texels, and the chains' edge cases end to end.
#include "engine/tool_uniforms.h"
#include "lib/two_target_pass.h"
#include "special/scissor_pieces.h"
#include "tool_math.h"

namespace quenlory {
namespace {

using namespace tm;
using test::edit_of;

const std::vector<V3> kColours = {
    {0.18f, 0.18f, 0.18f}, {0.6f, 0.35f, 0.25f}, {0.8f, 0.05f, 0.04f}, {0.05f, 0.1f, 0.7f},
    {0.02f, 0.02f, 0.03f}, {1.5f, 1.2f, 0.9f},   {0.7f, 0.72f, 0.75f}, {0.0f, 0.0f, 0.0f}};
const std::vector<float> kDark = {0.1f, 0.3f, 0.05f, 0.6f, 0.02f, 0.8f, 0.7f, 0.0f};

TEST(HazeChains, AirLightIsTheMeanOfTheBrightestSamplesPulledToGrey) {
  // 64 x 48: every grid sample lands on a texel centre. The left half is haze.
  const V3 haze{0.8f, 0.85f, 0.9f}, land{0.1f, 0.2f, 0.05f};
  std::vector<V3> px;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) px.push_back(x < 32 ? haze : land);
  GpuTex src = test::upload(64, 48, rgba(px));
  const V3 a0 = h16(haze);
  const float y = luma(a0);
  const V3 want = V3{y, y, y} + (a0 - V3{y, y, y}) * 0.35f;
  expect_near3(at(pass("dh_air", src, {}), 0), want, 2e-3f, "air");
  // Black gives the floor of 0.05 a channel.
  expect_near3(at(pass("dh_air", flat(4, 4, {0, 0, 0}), {}), 0), {0.05f, 0.05f, 0.05f}, 1e-3f,
               "black");
}

TEST(HazeChains, DarkChannelIsTheSmallestRatioOverFiveByFiveTaps) {
  std::vector<V3> px(49, V3{0.6f, 0.5f, 0.7f});
  px[3 * 7 + 3] = {0.4f, 0.1f, 0.3f};
  GpuTex src = test::upload(7, 7, rgba(px));
  GpuTex air = test::upload(1, 1, {0.5f, 0.5f, 0.5f, 1});
  PassUniforms u;
  u.p0 = {1, 0, 0, 0};
  const auto out = pass("dh_dark", src, u, &air);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 7; ++x) {
      const bool near = std::abs(x - 3) <= 2 && std::abs(y - 3) <= 2;
      EXPECT_NEAR(out[4 * (y * 7 + x)], near ? 0.2f : 1.0f, 2e-3f) << x << "," << y;
    }
}

V3 cpu_dehaze(V3 s, float dark, V3 A, float amt) {
  V3 c = s;
  if (amt > 0) {
    float t = std::clamp(1 - 0.95f * amt * dark, 0.15f, 1.0f);
    V3 d = enc3(vmax(c, 0)) - enc3(A);
    float near = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    t = std::min(1.0f, t * std::max(0.16f / std::max(near, 0.001f), 1.0f));
    V3 S0 = to_lab(vmax(s, 0));
    float ch = chroma(S0), hq = ((ch > 1e-7f ? std::atan2(S0.z, S0.y) : 0) - 0.8f) / 0.55f;
    t = mixf(t, 1, 0.85f * std::exp(-hq * hq) * smooth(0.02f, 0.045f, ch));
    c = vmax((c - A) * (1 / t) + A, 0);
    c = mix3(s, c, 0.9f);
    V3 L = to_lab(c);
    float k = 1 + 0.35f * amt * (1 - t);
    c = from_lab({L.x, L.y * k, L.z * k}) * std::exp2(-0.1f * amt);
    V3 P = to_lab(vmax(c, 0));
    if (P.x < S0.x - 0.05f * amt) {
      P.x = S0.x - 0.05f * amt;
      c = from_lab(P);
    }
    c = vmax(c, 0);
    V3 q{1.6605f * c.x - 0.5876f * c.y - 0.0728f * c.z,
         -0.1246f * c.x + 1.1329f * c.y - 0.0083f * c.z,
         -0.0182f * c.x - 0.1006f * c.y + 1.1187f * c.z};
    float mn = std::min(q.x, std::min(q.y, q.z)), y = luma(c);
    if (mn < -0.04f) c = mix3(c, {y, y, y}, std::clamp((mn + 0.04f) / (mn - y), 0.0f, 1.0f));
  } else {
    c = mix3(c, A * 0.9f, -amt * 0.6f * smooth(0, 0.7f, dark + 0.25f));
  }
  return vmax(c, 0);
}

TEST(HazeChains, DehazeFinalPassInvertsTheHazeOrAddsIt) {
  GpuTex src = row(kColours), dark = grey_row(kDark);
  const V3 A{0.7f, 0.74f, 0.8f};
  GpuTex air = test::upload(1, 1, {A.x, A.y, A.z, 1});
  for (float amt : {0.6f, 1.0f, -0.5f, -1.0f}) {
    PassUniforms u;
    u.p0 = {amt, 0, 0, 0};
    const auto out = pass("t_dehaze", src, u, &dark, &air);
    for (size_t i = 0; i < kColours.size(); ++i)
      expect_near3(at(out, i), cpu_dehaze(h16(kColours[i]), h16(kDark[i]), h16(A), amt), 4e-3f,
                   "amount " + std::to_string(amt) + " texel " + std::to_string(i));
  }
}

V3 cpu_fog(V3 s, float x, float y, float w, float h, const std::optional<float>& depth, V3 air,
           const PassUniforms& u) {
  float d = depth ? *depth : 1 - y;
  float far = std::max(depth ? smooth(0.25f, 1, d) : d, 0.00001f);
  float fx = x * w / h, fy = y, amt = u.p0[0], a14 = std::pow(std::max(amt, 0.0f), 1.4f);
  float dp = sat(u.p0[1]);
  float base = 1 - std::exp(-1.7f * a14 * std::pow(far, mixf(2, 0.7f, dp)));
  int mode = int(std::round(u.flags[0]));
  float t = base;
  if (mode == 1) t = base * (0.55f + 0.45f * fbm2(fx * 6, fy * 14)) * smooth(0.15f, 0.75f, fy);
  if (mode == 2) t = 0.75f * a14 * std::pow(far, mixf(3, 1, dp));
  if (mode == 3)
    t = base * (0.35f + 0.65f * smooth(0.25f, 0.75f, fbm2(fx * 3 + far * 3, fy * 18 + far * 3)));
  V3 col = warm(air * std::exp2(u.p0[2] * 0.8f), u.p0[3] * 0.6f);
  return mix3(s, col, std::clamp(t, 0.0f, 0.97f));
}

TEST(HazeChains, FogPerModeWithAndWithoutDepth) {
  constexpr uint32_t W = 8, H = 4;
  std::vector<V3> px;
  std::vector<float> depth;
  for (uint32_t y = 0; y < H; ++y)
    for (uint32_t x = 0; x < W; ++x) {
      px.push_back(kColours[(x + y) % kColours.size()]);
      depth.push_back((x + 0.5f) / W);
    }
  GpuTex src = test::upload(W, H, rgba(px));
  std::vector<V3> dpx;
  for (float d : depth) dpx.push_back({d, d, d});
  GpuTex dtex = test::upload(W, H, rgba(dpx));
  const V3 air{0.8f, 0.82f, 0.85f};
  GpuTex atex = test::upload(1, 1, {air.x, air.y, air.z, 1});
  for (int mode = 0; mode < 4; ++mode)
    for (bool mapped : {false, true}) {
      PassUniforms u;
      u.p0 = {0.7f, 0.4f, 0.3f, -0.5f};
      u.flags = {float(mode), 0, mapped ? 1.0f : 0.0f, 0};
      u.size = size_of(W, H);
      const auto out = test::run("t_fog", body_of("t_fog"), src, u, &dtex, &atex);
      for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x) {
          const size_t i = y * W + x;
          std::optional<float> d;
          if (mapped) d = h16(depth[i]);
          expect_near3(at(out, i),
                       cpu_fog(h16(px[i]), (x + 0.5f) / W, (y + 0.5f) / H, W, H, d, air, u), 3e-3f,
                       "mode " + std::to_string(mode) + " texel " + std::to_string(i));
        }
    }
}

V3 cpu_relight(V3 c, float depth, const PassUniforms& u) {
  float w = mixf(0.05f, 0.6f, u.p0[3]);
  float far = smooth(u.p0[2] - w / 2, u.p0[2] + w / 2, depth), near = 1 - far;
  float ev = 2 * (u.p0[0] * near + u.p0[1] * far);
  if (ev > 0) ev *= mixf(1, 0.75f, smooth(0.6f, 1, elum(c)));
  c = c * std::exp2(ev);
  float e = elum(c);
  if (ev > 0 && e > 0.8f) c = scale_luma(c, dec1(0.8f + 0.2f * (1 - std::exp(-(e - 0.8f) / 0.2f))));
  return warm(c, 0.6f * (u.p1[0] * near + u.p1[1] * far));
}

TEST(HazeChains, RelightByDepthRollsLiftedLightOffBelowWhite) {
  GpuTex src = row(kColours), depth = grey_row(kDark);
  for (const Vec4& p0 : {Vec4{0.5f, -0.4f, 0.5f, 0.5f}, Vec4{-0.6f, 0.8f, 0.3f, 0.0f},
                         Vec4{1.0f, 1.0f, 0.5f, 1.0f}}) {
    PassUniforms u;
    u.p0 = p0;
    u.p1 = {0.5f, -0.3f, 0, 0};
    u.flags[2] = 1;
    const auto out = pass("t_relight", src, u, &depth);
    for (size_t i = 0; i < kColours.size(); ++i)
      expect_near3(at(out, i), cpu_relight(h16(kColours[i]), h16(kDark[i]), u), 4e-3f,
                   "texel " + std::to_string(i));
  }
}

// A w x h depth map growing downwards, slightly noisy, with a block at
// `near` below the top third of its left half: a hard edge.
std::vector<float> edged_depth(uint32_t w, uint32_t h, float near) {
  std::vector<float> depth;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const float d = x < w / 2 && y > h / 3 ? near : 0.4f + 0.5f * float(y) / float(h);
      depth.insert(depth.end(), 3, d + 0.05f * hash2(float(x), float(y)));
      depth.push_back(1);
    }
  return depth;
}

// Fog and relight blur the guided depth map's coefficients down and rebuild
// the map on the picture inside their own pass: the same as the pass reading
// Engine::guided_map's map, up to that map's half floats. One row, one
// column, odd heights and kernels reaching 2 to 10 texels, against a depth
// map of another size with a hard edge.
TEST(HazeChains, FogAndRelightFinishTheGuidedDepthMapThemselves) {
  Engine& e = test::engine();
  const Edit edits[] = {
      edit_of("fog", R"({"amount": 80, "type": "layered", "depth": 30, "lightness": 20})"),
      edit_of("relight", R"({"near": 60, "far": -40, "smooth": 20, "nearWarmth": 30})")};
  // 1250 x 14 and x 13: the rows between the kernel's reach of the ends
  // are drawn apart from those within it, one row of them or none.
  const std::pair<uint32_t, uint32_t> sizes[] = {{97, 61},  {64, 1},     {1, 40},    {300, 201},
                                                 {2000, 9}, {1250, 833}, {1250, 14}, {1250, 13}};
  for (const auto& [w, h] : sizes) {
    std::vector<float> px = rgba(varied(w, h));
    for (size_t i = 0; i < px.size(); ++i)
      if (i % 4 != 3) px[i] = h16(px[i] * (0.6f + 0.8f * hash2(float(i % 977), float(i / 977))));
    const uint32_t mw = std::max(w / 3, 1u), mh = std::max(h / 3, 1u);
    const std::vector<float> depth = edged_depth(mw, mh, 0.2f);
    GpuTex pic = test::upload(w, h, px), map = test::upload(mw, mh, depth);
    RenderInputs in;
    in.maps.emplace(Aux::Depth, test::upload(mw, mh, depth));
    const float R = float(std::max(w, h));
    GpuTex g = test::upload(w, h, test::record([&](gpu::CommandEncoder& enc) {
                              return e.guided_map(enc, map, pic, R * 0.004f, 0.0008f);
                            }));
    for (const Edit& edit : edits) {
      PassUniforms u = uniforms::pack_tool_uniforms(edit.tool, edit.params, w, h);
      u.flags[2] = 1;
      GpuTex air = test::upload(
          1, 1, test::record([&](gpu::CommandEncoder& enc) { return e.air_light(enc, pic, u); }));
      const std::string pass = "t_" + edit.tool;
      const auto want = test::run(pass, body_of(pass), pic, u, &g, &air);
      const auto got = test::run_edit(px, w, h, edit, in);
      ASSERT_EQ(got.size(), want.size());
      float worst = 0;
      for (size_t i = 0; i < got.size(); ++i)
        worst = std::max(worst, std::abs(got[i] - want[i]) / (1 + std::abs(want[i])));
      EXPECT_LT(worst, 5e-3f) << edit.tool << " " << w << "x" << h;
    }
  }
}

// The depth guide's moments blurred across n pixels a texel of n targets
// ("gauss" GAUSS_COLUMNS), fitted side by side ("ls_fit_down" and its
// FIT_SIDE) and blurred across again from there (GAUSS_SIDE) give the
// coefficients of the one-pixel road bit for bit: widths not a multiple of
// n and tiny ones clamp at both ends, kernels reach 2 to 10 texels.
TEST(HazeChains, DepthGuidePairsAreTheOnePixelRoadBitForBit) {
  Engine& e = test::engine();
  const struct {
    uint32_t w, h;
    float sigma;
  } cases[] = {{97, 61, 3.6f}, {1, 40, 1.3f},   {2, 9, 0.5f},  {3, 17, 4.1f},
               {64, 1, 2.0f},  {301, 77, 3.6f}, {20, 33, 4.1f}};
  for (const auto& [w, h, sigma] : cases) {
    std::vector<float> px = rgba(varied(w, h));
    for (size_t i = 0; i < px.size(); ++i)
      if (i % 4 != 3) px[i] = h16(px[i] * (0.3f + 1.4f * hash2(float(i % 631), float(i / 631))));
    // Near-black pixels, whose l² is below the smallest normal half.
    for (size_t i = 0; i < px.size(); i += 4 * 7) px[i] = px[i + 1] = px[i + 2] = 1e-5f;
    const uint32_t mw = std::max(w / 3, 1u), mh = std::max(h / 3, 1u);
    const std::vector<float> depth = edged_depth(mw, mh, 0.0f);
    GpuTex pic = test::upload(w, h, px), map = test::upload(mw, mh, depth);
    const std::string reach = "KERNEL_RF " + std::to_string(int(std::ceil(2.4f * sigma)));
    const auto variant = [&](std::string_view pass, std::vector<std::string_view> switches) {
      switches.push_back(reach);
      return shaders::variant(pass, body_of(pass), switches);
    };
    // The moments across, down into the coefficients, those across, with n
    // pixels a texel or one.
    const auto road = [&](uint32_t n) {
      return test::record([&](gpu::CommandEncoder& enc) {
        constexpr auto kF16 = gpu::TextureFormat::Rgba16Float;
        const uint32_t ws = (w + n - 1) / n, hp = (h + 1) / 2;
        const std::string columns = std::to_string(n);
        PassUniforms u;
        u.size = size_of(float(w), float(h));
        GpuTex pair = e.acquire_target(w, h, kF16);
        e.run_pass(enc, "ls_pair", body_of("ls_pair"), pair, pic, &map, nullptr, nullptr, u);
        u.p0 = {1.0f / float(w), 0, sigma, 0};
        const auto across = variant("gauss", {"GAUSS_WHOLE"});
        GpuTex coef = e.acquire_target(n * ws, hp, kF16);
        if (n > 1) {
          const auto many = variant("gauss", {"GAUSS_WHOLE", "GAUSS_COLUMNS " + columns});
          std::vector<GpuTex> sides;
          std::vector<const GpuTex*> targets;
          for (uint32_t j = 0; j < n; ++j) sides.push_back(e.acquire_target(ws, h, kF16));
          for (const GpuTex& t : sides) targets.push_back(&t);
          run_pass_targets(e, enc, many.pass, many.text, targets, pair, nullptr, nullptr, nullptr,
                           u);
          u.p0 = {sigma, 0.0008f, 0, 0};
          std::vector<shaders::Variant> fits;
          std::vector<special::ScissorPiece> pieces;
          for (uint32_t j = 0; j < n; ++j)
            fits.push_back(j ? variant("ls_fit_down", {"FIT_SIDE " + std::to_string(j)})
                             : variant("ls_fit_down", {}));
          for (uint32_t j = 0; j < n; ++j)
            pieces.push_back({fits[j].pass, fits[j].text, {j * ws, 0, ws, hp}});
          const GpuTex* aux[3] = {};
          for (uint32_t j = 1; j < n; ++j) aux[j - 1] = &sides[j];
          special::draw_pieces(e, enc, pieces, coef, sides[0], aux[0], aux[1], aux[2], u);
          for (GpuTex& t : sides) e.release_target(std::move(t));
        } else {
          GpuTex moments = e.acquire_target(w, h, kF16);
          e.run_pass(enc, across.pass, across.text, moments, pair, nullptr, nullptr, nullptr, u);
          u.p0 = {sigma, 0.0008f, 0, 0};
          const auto fit = variant("ls_fit_down", {});
          e.run_pass(enc, fit.pass, fit.text, coef, moments, nullptr, nullptr, nullptr, u);
          e.release_target(std::move(moments));
        }
        u.p0 = {1.0f / float(w), 0, sigma, 0};
        const auto again = n > 1 ? variant("gauss", {"GAUSS_SIDE " + columns}) : across;
        GpuTex out = e.acquire_target(w, hp, kF16);
        e.run_pass(enc, again.pass, again.text, out, coef, nullptr, nullptr, nullptr, u);
        e.release_target(std::move(pair));
        e.release_target(std::move(coef));
        return out;
      });
    };
    const std::vector<float> want = road(1);
    for (uint32_t n : {2u, 4u}) {
      const std::vector<float> got = road(n);
      ASSERT_EQ(got.size(), want.size());
      size_t differ = 0;
      for (size_t i = 0; i < got.size(); ++i) differ += std::memcmp(&got[i], &want[i], 4) != 0;
      EXPECT_EQ(differ, 0u) << w << "x" << h << " sigma " << sigma << " n " << n;
    }
  }
}

TEST(HazeChains, ChainEdgeCases) {
  constexpr uint32_t W = 4, H = 16;
  const V3 grey{0.3f, 0.3f, 0.3f};
  const auto px = rgba(std::vector<V3>(W * H, grey));
  // Relight without a depth map: the bottom brightens, the top stays.
  auto out = test::run_edit(px, W, H, edit_of("relight", R"({"near": 50})"));
  EXPECT_NEAR(out[0], 0.3f, 2e-3f);
  EXPECT_NEAR(out[4 * (W * H - 1)],
              cpu_relight(h16(grey), 1.0f / 32,
                          [] {
                            PassUniforms u;
                            u.p0 = {0.5f, 0, 0.5f, 0.5f};
                            return u;
                          }())
                  .x,
              4e-3f);
  // Fog at amount 100 with a depth map that is far everywhere: t = 1 - exp(-1.7).
  RenderInputs in;
  in.maps.emplace(Aux::Depth, test::engine().upload_gray8(2, 2, std::vector<uint8_t>(4, 255)));
  out = test::run_edit(px, W, H, edit_of("fog", R"({"amount": 100})"), in);
  const float air = 0.75f + (0.8f - 0.75f) * 0.5f;  // the ls_air colour of a grey picture
  const float t = 1 - std::exp(-1.7f);
  for (size_t i = 0; i < W * H; ++i) EXPECT_NEAR(out[4 * i], mixf(0.3f, air, t), 4e-3f) << i;
  // Dehaze of a grey picture at -100: the haze colour is the grey itself and
  // the dark channel 1, so every pixel mixes 0.6 of the way to 0.9 of it.
  out = test::run_edit(px, W, H, edit_of("dehaze", R"({"amount": -100})"));
  for (size_t i = 0; i < W * H; ++i) EXPECT_NEAR(out[4 * i], mixf(0.3f, 0.27f, 0.6f), 3e-3f) << i;
}

}  // namespace
}  // namespace quenlory
