// The denoise and lens chains: their passes against the formulas computed
// here on small pictures, the rounds left out at reduced scales, and the
// chains' edge cases.
#include <span>

#include "chains/chain_kit.h"
#include "chains/defringe_mean.h"
#include "lib/two_target_pass.h"
#include "plasma_photo.h"
#include "tool_math.h"

namespace quenlory {
namespace {

using namespace tm;
using test::edit_of;

V3 fetch(const std::vector<V3>& px, int w, int h, int x, int y) {
  x = std::clamp(x, 0, w - 1), y = std::clamp(y, 0, h - 1);
  return px[size_t(y * w + x)];
}

V3 cpu_round(const std::vector<V3>& lab, int w, int h, int x, int y, const Vec4& p0) {
  const V3 s = fetch(lab, w, h, x, y);
  const float sl = (0.02f + 0.14f * std::pow(p0[1], 1.2f)) * p0[3];
  const float sc = (0.014f + 0.065f * p0[2]) * p0[3];
  float ls = 0, lw = 0, cw = 0, ca = 0, cb = 0;
  for (int j = -2; j <= 2; ++j)
    for (int i = -2; i <= 2; ++i) {
      const V3 t = fetch(lab, w, h, x + i * int(p0[0]), y + j * int(p0[0]));
      const float g = std::exp(-float(i * i + j * j) / 4), dl = t.x - s.x;
      const float dc2 = (t.y - s.y) * (t.y - s.y) + (t.z - s.z) * (t.z - s.z);
      const float wl = g * std::exp(-dl * dl / (sl * sl));
      const float wc = g * std::exp(-40 * dl * dl - dc2 / (sc * sc));
      ls += wl * t.x, lw += wl, ca += wc * t.y, cb += wc * t.z, cw += wc;
    }
  return {p0[1] > 0 ? ls / lw : s.x, p0[2] > 0 ? ca / cw : s.y, p0[2] > 0 ? cb / cw : s.z};
}

TEST(DenoiseChain, RoundIsAnEdgeStoppingFilterOfLabTaps) {
  constexpr int W = 7, H = 6;
  std::vector<V3> lab;
  for (V3 c : varied(W, H)) lab.push_back(h16(to_lab(c)));
  GpuTex src = test::upload(W, H, rgba(lab));
  for (const Vec4& p0 :
       {Vec4{1, 0.5f, 0.4f, 1}, Vec4{2, 0.3f, 0, 0.78f}, Vec4{1, 0, 0.8f, 0.58f}}) {
    PassUniforms u;
    u.p0 = p0;
    u.size = size_of(float(W), float(H));
    // Filtered samples, and whole texels for whole steps.
    const auto whole = shaders::variant("dn_round", body_of("dn_round"), {"DN_WHOLE"});
    for (const auto& out :
         {pass("dn_round", src, u), test::run(whole.pass, whole.text, src, u, nullptr)})
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
          expect_near3(at(out, size_t(y * W + x)), cpu_round(lab, W, H, x, y, p0), 2e-3f,
                       std::to_string(x) + "," + std::to_string(y));
  }
}

// The Lab laid out eight columns a texel of four targets: texel k of
// target t holds columns 8 (k - 1) + 2 t and the next, clamped to the
// picture; or, as the recombination reads it, in three: the eight
// lightnesses, the colours of the first four and of the last four.
constexpr uint32_t kEdge = 1;
uint32_t quads_width(uint32_t w) { return (w + 7) / 8 + 2 * kEdge; }
using Quads = std::vector<GpuTex>;

// A variant of a pass of one target into a new one of this format, read back.
std::vector<float> run_variant(std::string_view pass, const std::vector<std::string_view>& on,
                               const GpuTex& src, gpu::TextureFormat format, PassUniforms u) {
  Engine& e = test::engine();
  const auto v = shaders::variant(pass, body_of(pass), std::span(on));
  u.size = size_of(float(src.width), float(src.height));
  return test::record([&](gpu::CommandEncoder& enc) {
    GpuTex t = e.acquire_target(src.width, src.height, format);
    e.run_pass(enc, v.pass, v.text, t, src, nullptr, nullptr, nullptr, u);
    return t;
  });
}

// A variant that lays the Lab out so, of a picture p1.x wide, from a plain
// picture or from the Lab laid out so.
Quads run_quads(std::string_view pass, const std::vector<std::string_view>& on, const GpuTex& src,
                const Quads* from, PassUniforms u) {
  Engine& e = test::engine();
  const auto v = pass == "dn_round" ? chains::denoise_round(on)
                                    : shaders::variant(pass, body_of(pass), std::span(on));
  u.size = size_of(u.p1[0], float(src.height));
  const uint32_t qw = quads_width(uint32_t(u.p1[0]));
  const bool last = std::find(on.begin(), on.end(), "DN_LAST") != on.end();
  Quads q;
  std::vector<const GpuTex*> targets;
  for (int i = 0; i < (last ? 3 : 4); ++i)
    q.push_back(e.acquire_target(qw, src.height, gpu::TextureFormat::Rgba32Float));
  for (const GpuTex& t : q) targets.push_back(&t);
  auto enc = e.device.create_command_encoder("test");
  if (from)
    run_pass_targets(e, enc, v.pass, v.text, targets, (*from)[0], &(*from)[1], &(*from)[2],
                     &(*from)[3], u);
  else
    run_pass_targets(e, enc, v.pass, v.text, targets, src, nullptr, nullptr, nullptr, u);
  e.queue.submit(enc.finish());
  return q;
}

// The columns of every texel of a Lab laid out so, texel by texel: L in x
// and y, (a, b) as pack2 halves in z and w; or the recombination's three.
std::vector<V3> quad_columns(const Quads& q) {
  std::vector<std::vector<float>> t;
  for (const GpuTex& g : q) t.push_back(test::read(g));
  std::vector<V3> out;
  for (size_t i = 0; i + 3 < t[0].size(); i += 4) {
    if (q.size() == 3) {
      for (int c = 0; c < 8; ++c) {
        const auto ab = pack2_halves(t[1 + c / 4][i + c % 4]);
        out.push_back({pack2_halves(t[0][i + c / 2])[c % 2], ab[0], ab[1]});
      }
      continue;
    }
    for (const auto& texel : t) {
      const auto first = pack2_halves(texel[i + 2]), second = pack2_halves(texel[i + 3]);
      out.push_back({texel[i], first[0], first[1]});
      out.push_back({texel[i + 1], second[0], second[1]});
    }
  }
  return out;
}

// A plain Lab picture laid out so by the round that keeps every value (luma
// and chroma 0), with these switches besides.
Quads as_quads(const GpuTex& lab, std::vector<std::string_view> on = {}) {
  PassUniforms u;
  u.p0 = {1, 0, 0, 1};
  u.p1 = {float(lab.width), float(kEdge), 0, 0};
  on.insert(on.end(), {"DN_WHOLE", "DN_QUADS_OUT"});
  return run_quads("dn_round", on, lab, nullptr, u);
}

// Rounds that work out eight columns together from the taps they share
// give, bit for bit, the rounds of one pixel each, in both layouts; the edge
// texels repeat the edge columns (odd widths, one column, one row).
TEST(DenoiseChain, EightColumnRoundsAreThePlainRoundsBitForBit) {
  using gpu::TextureFormat;
  for (auto [W, H] : {std::pair{37u, 23u}, {38u, 9u}, {1u, 1u}, {5u, 1u}, {2u, 3u}}) {
    std::vector<float> px = test::plasma_photo(
        W, H, "-seed 5 plasma:fractal -blur 0x1 -seed 9 -attenuate 0.5 +noise Gaussian");
    ASSERT_FALSE(px.empty()) << "ImageMagick";
    // Grey rows too, whose colour is near 0.
    for (size_t i = 0; i < px.size(); ++i)
      if (i % 4 != 3) px[i] = (i / 4 / W) % 4 == 1 ? px[i - i % 4] : px[i] * 1.5f - 0.02f;
    const GpuTex src = test::upload(W, H, px);
    const uint32_t row = 8 * quads_width(W);
    PassUniforms u;
    u.p1 = {float(W), float(kEdge), 0, 0};
    const auto in_quads = quad_columns(run_quads("dn_in", {"DN_QUADS"}, src, nullptr, u));
    ASSERT_EQ(in_quads.size(), size_t(row * H));
    // Every texel column holds the Lab of its column clamped to the picture.
    std::vector<V3> lab;
    for (uint32_t y = 0; y < H; ++y)
      for (uint32_t x = 0; x < W; ++x) lab.push_back(in_quads[y * row + x + 8 * kEdge]);
    const auto expect_columns = [&](const std::vector<V3>& got, const std::vector<float>& want,
                                    const std::string& what, float tol = 0) {
      for (uint32_t y = 0; y < H; ++y)
        for (uint32_t t = 0; t < row; ++t) {
          const uint32_t x = uint32_t(std::clamp(int(t) - int(8 * kEdge), 0, int(W) - 1));
          const V3 g = got[y * row + t], w = at(want, y * W + x);
          ASSERT_TRUE(std::fabs(g.x - w.x) <= tol && std::fabs(g.y - w.y) <= tol &&
                      std::fabs(g.z - w.z) <= tol)
              << what << " " << W << "x" << H << " texel column " << t << " row " << y << " got "
              << g.x << " " << g.y << " " << g.z << " want " << w.x << " " << w.y << " " << w.z;
        }
    };
    std::vector<V3> want_lab;
    for (uint32_t i = 0; i < W * H; ++i) want_lab.push_back(to_lab(vmax(h16(at(px, i)), 0)));
    expect_columns(in_quads, rgba(want_lab), "dn_in", 2e-3f);
    // No round: the recombination's layout of the same values.
    expect_columns(quad_columns(run_quads("dn_in", {"DN_QUADS", "DN_LAST"}, src, nullptr, u)),
                   rgba(lab), "dn_in last");
    const GpuTex plain = test::upload(W, H, rgba(lab));
    const Quads quads = as_quads(plain);
    for (int step = 1; step <= 4; ++step)
      for (const Vec4& p0 : {Vec4{float(step), 0.5f, 0.4f, 1}, Vec4{float(step), 0.8f, 0, 0.78f},
                             Vec4{float(step), 0, 0.9f, 0.58f}}) {
        u.p0 = p0;
        const std::string what = "step " + std::to_string(step) + " luma " + std::to_string(p0[1]) +
                                 " chroma " + std::to_string(p0[2]);
        const std::string step_on = "DN_STEP " + std::to_string(step);
        const auto want =
            run_variant("dn_round", {"DN_WHOLE"}, plain, TextureFormat::Rgba16Float, u);
        expect_columns(
            quad_columns(run_quads("dn_round", {"DN_QUADS", step_on}, quads[0], &quads, u)), want,
            what);
        expect_columns(quad_columns(run_quads("dn_round", {"DN_QUADS", step_on, "DN_LAST"},
                                              quads[0], &quads, u)),
                       want, "last " + what);
        expect_columns(quad_columns(run_quads("dn_round", {"DN_WHOLE", "DN_QUADS_OUT", "DN_LAST"},
                                              plain, nullptr, u)),
                       want, "laid out last " + what);
        // With the sums the result does not use left out (one step is enough:
        // they do not depend on it).
        std::vector<std::string_view> on = {"DN_QUADS", step_on};
        if (p0[1] == 0) on.push_back("DN_NO_LUMA");
        if (p0[2] == 0) on.push_back("DN_NO_CHROMA");
        if (step == 2 && on.size() > 2)
          expect_columns(quad_columns(run_quads("dn_round", on, quads[0], &quads, u)), want,
                         "left out " + what);
        expect_columns(
            quad_columns(run_quads("dn_round", {"DN_WHOLE", "DN_QUADS_OUT"}, plain, nullptr, u)),
            want, "laid out " + what);
      }
    // A step between texels: filtered samples at the columns' centres.
    u.p0 = {1.5f, 0.5f, 0.4f, 0.78f};
    expect_columns(quad_columns(run_quads("dn_round", {"DN_QUADS_OUT"}, plain, nullptr, u)),
                   run_variant("dn_round", {}, plain, TextureFormat::Rgba16Float, u),
                   "laid out step 1.5", 1e-3f);
  }
}

TEST(DenoiseChain, RecombinationKeepsStructuredDetail) {
  // Three texels of eight columns: neighbours across both of their ends.
  constexpr int W = 19, H = 4;
  const std::vector<V3> px = varied(W, H);
  GpuTex src = test::upload(W, H, rgba(px));
  // A denoised Lab: the source's, its lightness pulled to 0.5; pulled harder,
  // its structure falls between the thresholds.
  for (float pull : {0.6f, 0.8f}) {
    std::vector<V3> blab;
    for (V3 c : px) {
      V3 L = to_lab(c);
      blab.push_back(h16(V3{mixf(L.x, 0.5f, pull), L.y * 0.5f, L.z * 0.5f}));
    }
    const Quads b = as_quads(test::upload(W, H, rgba(blab)), {"DN_LAST"});
    for (const Vec4& p0 : {Vec4{0.6f, 0.5f, 0.4f, 0}, Vec4{0.2f, 1, 0, 0}, Vec4{0, 0.5f, 1, 0}}) {
      PassUniforms u;
      u.p0 = p0;
      const auto out = pass("t_denoise", src, u, &b[0], &b[1], &b[2]);
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          const V3 A = to_lab(h16(px[size_t(y * W + x)])), B = fetch(blab, W, H, x, y);
          const float gx = fetch(blab, W, H, x + 1, y).x - fetch(blab, W, H, x - 1, y).x;
          const float gy = fetch(blab, W, H, x, y + 1).x - fetch(blab, W, H, x, y - 1).x;
          const float coh = smooth(0.018f, 0.065f, std::hypot(gx, gy));
          const float n = 0.015f + 0.05f * std::pow(p0[0], 1.2f);
          const float keep = p0[1] * coh * smooth(n, 2.5f * n, std::fabs(A.x - B.x));
          const float l = mixf(B.x, A.x, keep), k = std::min(1.0f, p0[2] * 1.6f);
          const V3 want = from_lab(
              {mixf(A.x, l, smooth(0, 0.55f, p0[0])), mixf(A.y, B.y, k), mixf(A.z, B.z, k)});
          expect_near3(
              at(out, size_t(y * W + x)), want, 3e-3f,
              std::to_string(x) + "," + std::to_string(y) + " pull " + std::to_string(pull));
        }
    }
  }
}

TEST(DenoiseChain, RoundsFollowTheScaleAndTheEdgeCases) {
  constexpr uint32_t W = 8, H = 6;
  const auto px = rgba(varied(W, H));
  Engine& e = test::engine();
  auto passes_at = [&](float scale) {
    e.scale = scale;
    const auto before = e.device.stats().buffers_created;
    test::run_edit(px, W, H, edit_of("denoise", R"({"luma": 60, "chroma": 40})"));
    return e.device.stats().buffers_created - before;
  };
  const auto none = passes_at(0.1f);
  EXPECT_EQ(passes_at(1.0f) - none, 3u);
  EXPECT_EQ(passes_at(0.3f) - none, 2u);
  // Steps of 1, 1.5 and 3, and of 1, 1 and 2: rounds between texels, and
  // whole ones only.
  EXPECT_EQ(passes_at(0.75f) - none, 3u);
  EXPECT_EQ(passes_at(0.5f) - none, 3u);
  // No round: only the round trip through Lab.
  e.scale = 0.1f;
  test::expect_near_all(test::run_edit(px, W, H, edit_of("denoise", R"({"luma": 60})")), px, 3e-3f);
  // Chroma 0 keeps the colour, luma 0 the lightness, on both roads.
  for (float scale : {0.5f, 0.75f, 1.0f}) {
    e.scale = scale;
    const auto luma_only = test::run_edit(px, W, H, edit_of("denoise", R"({"luma": 80})"));
    const auto chroma_only = test::run_edit(px, W, H, edit_of("denoise", R"({"chroma": 80})"));
    for (size_t i = 0; i < W * H; ++i) {
      const V3 s = to_lab(h16(at(px, i)));
      const V3 a = to_lab(at(luma_only, i)), b = to_lab(at(chroma_only, i));
      EXPECT_NEAR(a.y, s.y, 3e-3f) << i << " at " << scale;
      EXPECT_NEAR(a.z, s.z, 3e-3f) << i << " at " << scale;
      EXPECT_NEAR(b.x, s.x, 3e-3f) << i << " at " << scale;
    }
  }
}

// The sampler's bilinear tap with clamped edges.
V3 bilinear(const std::vector<V3>& px, int w, int h, float u, float v) {
  const float x = u * w - 0.5f, y = v * h - 0.5f;
  const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
  const float fx = x - x0, fy = y - y0;
  return mix3(mix3(fetch(px, w, h, x0, y0), fetch(px, w, h, x0 + 1, y0), fx),
              mix3(fetch(px, w, h, x0, y0 + 1), fetch(px, w, h, x0 + 1, y0 + 1), fx), fy);
}

V3 cpu_cubic(const std::vector<V3>& px, int w, int h, float qx, float qy) {
  const float n[2] = {float(w), float(h)}, q[2] = {qx, qy};
  float wa[2], w12[2], wc[2], a[2], b[2], c[2];
  int ii[2];
  for (int k = 0; k < 2; ++k) {
    const float p = q[k] * n[k] - 0.5f, i = std::floor(p), f = p - i;
    const float w0 = f * (-0.5f + f * (1 - 0.5f * f)), w1 = 1 + f * f * (1.5f * f - 2.5f);
    const float w2 = f * (0.5f + f * (2 - 1.5f * f)), w3 = f * f * (0.5f * f - 0.5f);
    wa[k] = w0, w12[k] = w1 + w2, wc[k] = w3, ii[k] = int(i);
    const float m = w2 / w12[k];
    a[k] = (i - 0.5f) / n[k], b[k] = (i + 0.5f + m) / n[k], c[k] = (i + 2.5f) / n[k];
  }
  const float k0 = w12[0] * w12[1], k1 = wa[0] * w12[1], k2 = wc[0] * w12[1], k3 = w12[0] * wa[1],
              k4 = w12[0] * wc[1];
  V3 sum = bilinear(px, w, h, b[0], b[1]) * k0 + bilinear(px, w, h, a[0], b[1]) * k1 +
           bilinear(px, w, h, c[0], b[1]) * k2 + bilinear(px, w, h, b[0], a[1]) * k3 +
           bilinear(px, w, h, b[0], c[1]) * k4;
  sum = sum * (1 / (k0 + k1 + k2 + k3 + k4));
  const V3 t[4] = {fetch(px, w, h, ii[0], ii[1]), fetch(px, w, h, ii[0] + 1, ii[1]),
                   fetch(px, w, h, ii[0], ii[1] + 1), fetch(px, w, h, ii[0] + 1, ii[1] + 1)};
  auto clamp1 = [&](float V3::*ch) {
    float lo = t[0].*ch, hi = lo;
    for (const V3& x : t) lo = std::min(lo, x.*ch), hi = std::max(hi, x.*ch);
    const float k = (hi - lo) * 0.25f;
    return std::clamp(sum.*ch, lo - k, hi + k);
  };
  return {clamp1(&V3::x), clamp1(&V3::y), clamp1(&V3::z)};
}

TEST(LensChain, ResamplingIsTheClampedFiveTapCubic) {
  constexpr int W = 9, H = 7;
  std::vector<V3> px = varied(W, H);
  px[3 * W + 4] = {4, 0, 2};  // a spike the clamp holds against ringing
  for (V3& c : px) c = h16(c);
  GpuTex src = test::upload(W, H, rgba(px));
  for (const Vec4& p0 : {Vec4{0.16f, 1.16f, 0, 0}, Vec4{-0.1f, 0.95f, 0.004f, -0.004f},
                         Vec4{0.05f, 1.04f, 0.04f, 0}, Vec4{-0.05f, 0.97f, 0, -0.04f}}) {
    PassUniforms u;
    u.p0 = p0;
    u.p1 = {0.8f, 1, 0, 0};
    u.size = size_of(float(W), float(H));
    // The plain pass and the road the chain compiles in for these aberrations.
    const shaders::Variant v = chains::resample_pass(true, p0[2], p0[3]);
    for (const auto& out : {pass("t_lens", src, u), test::run(v.pass, v.text, src, u, nullptr)})
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          const float hx = W / 2.0f, hy = H / 2.0f, dx = x + 0.5f - hx, dy = y + 0.5f - hy;
          const float r2 = (dx * dx + dy * dy) / (hx * hx + hy * hy), g = (1 + p0[0] * r2) / p0[1];
          auto at_g = [&](float k) {
            return cpu_cubic(px, W, H, (hx + dx * k) / W, (hy + dy * k) / H);
          };
          V3 c = at_g(g);
          c.x = at_g(g * (1 + p0[2])).x;
          c.z = at_g(g * (1 + p0[3])).z;
          const V3 want = c * std::exp2(u.p1[0] * (0.35f * r2 + 0.65f * r2 * r2));
          expect_near3(at(out, size_t(y * W + x)), want, 1.5e-2f,
                       std::to_string(x) + "," + std::to_string(y));
        }
  }
}

TEST(LensChain, DefringePassesAgainstTheirFormulas) {
  const std::vector<V3> cols = {{0.05f, 0.05f, 0.05f}, {0.9f, 0.9f, 0.9f}, {0.5f, 0.1f, 0.7f},
                                {0.1f, 0.6f, 0.1f},    {0.4f, 0.3f, 0.2f}, {0.02f, 0.0f, 0.3f},
                                {0.7f, 0.2f, 0.9f},    {0.3f, 0.3f, 0.3f}, {0.9f, 0.6f, 0.1f}};
  GpuTex src = row(cols);
  const int n = int(cols.size());
  PassUniforms u;
  u.p0 = {1.0f / n, 0, 1, 0};
  u.size = size_of(float(n), 1);
  // The luma road chosen by the uniforms and compiled in.
  const shaders::Variant luma_range =
      shaders::variant("lf_range", body_of("lf_range"), {"LF_LUMA"});
  for (const auto& range :
       {pass("lf_range", src, u), test::run(luma_range.pass, luma_range.text, src, u)}) {
    for (int x = 0; x < n; ++x) {
      float lo = 1e9f, hi = -1e9f;
      for (int i = -4; i <= 4; ++i) {
        const float e = elum(h16(cols[size_t(std::clamp(x + i, 0, n - 1))]));
        lo = std::min(lo, e), hi = std::max(hi, e);
      }
      EXPECT_NEAR(range[4 * x], lo, 2e-3f) << x;
      EXPECT_NEAR(range[4 * x + 1], hi, 2e-3f) << x;
    }
  }
  // Given ranges and surroundings: one edge pixel per colour.
  std::vector<V3> g, wb;
  for (int x = 0; x < n; ++x) {
    g.push_back({0.1f, 0.1f + 0.06f * float(x), 0});
    const V3 L = to_lab(cols[size_t(n - 1 - x)]);
    wb.push_back(h16(L * 0.5f));
  }
  GpuTex gt = row(g);
  std::vector<float> wbpx = rgba(wb, 0.5f);
  GpuTex wt = test::upload(uint32_t(n), 1, wbpx);
  const auto lab = pass("lf_lab", src, {}, &gt);
  PassUniforms ud;
  ud.p0 = {0.9f, 0, 0, 0};
  const auto out = pass("lf_defringe", src, ud, &gt, &wt);
  auto sector = [](float h, float a, float hw) {
    const float d = std::fabs(std::fmod(h - a + 3 * float(M_PI), 2 * float(M_PI)) - float(M_PI));
    return 1 - smooth(0.6f * hw, hw, d);
  };
  for (int x = 0; x < n; ++x) {
    const V3 s = h16(cols[size_t(x)]), L = to_lab(s), gg = h16(g[size_t(x)]);
    const float edge = smooth(0.18f, 0.45f, gg.y - gg.x), w = 1 - 0.99f * edge;
    expect_near3(at(lab, size_t(x)), L * w, 2e-3f, "lab " + std::to_string(x));
    EXPECT_NEAR(lab[4 * x + 3], w, 2e-3f);
    const float c = chroma(L);
    const V3 W = wb[size_t(x)] * 2.0f;
    float hue = 0;
    if (c > 0.0001f) {
      const float h = std::atan2(L.z, L.y);
      hue = std::max(sector(h, rad(312), rad(48)), sector(h, rad(150), rad(38)));
    }
    const float own = std::max((W.y * L.y + W.z * L.z) / std::max(c, 0.0001f), 0.0f);
    const float k = 0.9f * edge * hue * smooth(0.008f, 0.04f, c - 1.1f * own);
    const float keep = std::min(1.0f, (0.6f * own + 0.004f) / std::max(c, 0.0001f));
    const V3 want = mix3(s, scale_luma(from_lab({L.x, L.y * keep, L.z * keep}), luma(s)), k);
    expect_near3(at(out, size_t(x)), want, 3e-3f, "defringe " + std::to_string(x));
  }
}

// The chain's range passes read each tap's two texels themselves: the
// same as the filtered reads along either axis, for steps under, near and
// over a texel, up to the picture's edges (9 x 7 and a one-texel row).
TEST(LensChain, RangeTapsFromTexelsAreTheFilteredReads) {
  const std::pair<uint32_t, uint32_t> sizes[] = {{37, 23}, {9, 7}, {1, 5}};
  for (const auto& [w, h] : sizes) {
    std::vector<float> px = rgba(varied(w, h));
    for (size_t i = 0; i < px.size(); ++i)
      if (i % 4 != 3) px[i] = h16(px[i] * (0.4f + 1.2f * hash2(float(i % 613), float(i / 613))));
    GpuTex src = test::upload(w, h, px);
    for (const char* road : {"LF_LUMA", "LF_PAIRS"})
      for (const float r : {0.75f, 1.3f, 3.6f})
        for (const bool across : {true, false}) {
          PassUniforms u;
          u.size = size_of(float(w), float(h));
          u.p0 = {across ? r / float(w) : 0, across ? 0 : r / float(h), 0, 0};
          const shaders::Variant filtered =
              shaders::variant("lf_range", body_of("lf_range"), {std::string_view(road)});
          const auto want = test::run(filtered.pass, filtered.text, src, u);
          const shaders::Variant taps = chains::range_pass(road, r, u);
          const auto got = test::run(taps.pass, taps.text, src, u);
          ASSERT_EQ(got.size(), want.size());
          float worst = 0;
          for (size_t i = 0; i < got.size(); ++i)
            worst = std::max(worst, std::abs(got[i] - want[i]));
          EXPECT_LT(worst, 2e-3f) << road << " " << w << "x" << h << " r " << r << " across "
                                  << across;
        }
  }
}

// The defringe's Lab mean shrunk straight from the picture and the range
// equals Engine::gauss of the full-size Lab picture within its half floats:
// shrinks of 2 and 3, odd sizes, a tall picture, edges of every weight.
TEST(LensChain, EdgeFreeMeanShrinksFromThePictureAsTheBlurOfItsLab) {
  Engine& e = test::engine();
  const std::pair<uint32_t, uint32_t> sizes[] = {{1500, 41}, {37, 1501}, {2200, 33}};
  for (const auto& [w, h] : sizes) {
    std::vector<float> px = rgba(varied(w, h)), range;
    for (size_t i = 0; i < px.size(); ++i)
      if (i % 4 != 3) px[i] = h16(px[i] * (0.4f + 1.2f * hash2(float(i % 613), float(i / 613))));
    for (uint32_t i = 0; i < w * h; ++i)
      range.insert(range.end(), {0.1f, h16(0.1f + 0.5f * hash2(float(i % w), float(i / w))), 0, 1});
    GpuTex pic = test::upload(w, h, px), g = test::upload(w, h, range);
    const float sigma = float(std::max(w, h)) * 0.0035f;
    ASSERT_GT(e.blur_factor(sigma), 1u);
    const auto got = test::record(
        [&](gpu::CommandEncoder& enc) { return chains::edge_free_mean(e, enc, pic, g, sigma); });
    const auto want = test::record([&](gpu::CommandEncoder& enc) {
      GpuTex lab = e.acquire_target(w, h, gpu::TextureFormat::Rgba16Float);
      e.run_pass(enc, "lf_lab", body_of("lf_lab"), lab, pic, &g, nullptr, nullptr, {});
      GpuTex mean = e.gauss(enc, lab, sigma);
      e.release_target(std::move(lab));
      return mean;
    });
    ASSERT_EQ(got.size(), want.size());
    float worst = 0;
    for (size_t i = 0; i < got.size(); ++i)
      worst = std::max(worst, std::abs(got[i] - want[i]) / (0.05f + std::abs(want[i])));
    EXPECT_LT(worst, 3e-3f) << w << "x" << h;
  }
}

TEST(LensChain, EdgeCases) {
  constexpr uint32_t W = 8, H = 6;
  const auto px = rgba(varied(W, H));
  // Vignetting alone keeps every pixel in place, 1 at the centre.
  auto out = test::run_edit(px, W, H, edit_of("lens", R"({"vignetting": 50})"));
  for (uint32_t y = 0; y < H; ++y)
    for (uint32_t x = 0; x < W; ++x) {
      const float dx = x + 0.5f - W / 2.0f, dy = y + 0.5f - H / 2.0f;
      const float r2 = (dx * dx + dy * dy) / (W * W / 4.0f + H * H / 4.0f);
      const size_t i = y * W + x;
      expect_near3(at(out, i), h16(at(px, i)) * std::exp2(0.8f * (0.35f * r2 + 0.65f * r2 * r2)),
                   3e-3f, std::to_string(i));
    }
  // Defringe alone on a flat picture changes nothing; a negative value runs no stage.
  const auto grey = rgba(std::vector<V3>(W * H, V3{0.4f, 0.2f, 0.6f}));
  test::expect_near_all(test::run_edit(grey, W, H, edit_of("lens", R"({"defringe": 100})")), grey,
                        2e-3f);
  Engine& e = test::engine();
  const auto before = e.device.stats().buffers_created;
  test::expect_near_all(test::run_edit(px, W, H, edit_of("lens", R"({"defringe": -50})")), px,
                        2e-3f);
  EXPECT_EQ(e.device.stats().buffers_created, before + 1);  // the read-back's own
}

}  // namespace
}  // namespace quenlory
