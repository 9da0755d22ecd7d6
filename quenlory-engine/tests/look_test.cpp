// The "output", "raw_look" and "mask_overlay" passes against their formulas
// computed here on the CPU.
#include <functional>

#include "engine/half_float.h"
#include "engine/look.h"
#include "engine/shaders.h"
#include "support.h"

namespace quenlory {
namespace {

using C3 = std::array<float, 3>;
using test::srgb_dec;
using test::srgb_enc;

float lum(C3 c) { return test::luma(c[0], c[1], c[2]); }
C3 map3(C3 c, const std::function<float(float)>& f) { return {f(c[0]), f(c[1]), f(c[2])}; }
// Multiplies by a 3x3 matrix stored row by row: m[0] to m[2] give the first channel. The matrix
// cpu_output unpacks and the colour:: matrices are both read this way.
C3 rows(C3 c, const float* m) {
  return {m[0] * c[0] + m[1] * c[1] + m[2] * c[2], m[3] * c[0] + m[4] * c[1] + m[5] * c[2],
          m[6] * c[0] + m[7] * c[1] + m[8] * c[2]};
}
float sat(float x) { return std::clamp(x, 0.0f, 1.0f); }

// The curve is applied to luma and the channels are scaled by the same ratio, which keeps their
// proportions until the final clamp. A grey of 0.18 gives y2 of about 0.27, so each channel is
// multiplied by about 1.5. Contrast then stretches around 0.5 in encoded values, and the result
// returns to linear within 0 to 1.
C3 film_tone(C3 x, float contrast) {
  C3 c = map3(x, [](float v) { return std::max(v, 0.0f); });
  float y = lum(c);
  float y2 = y * (2.42f * y + 0.04f) / (y * (2.36f * y + 0.56f) + 0.14f);
  // Near black the ratio y2 / y would divide by zero or nearly so; there the difference is added
  // instead, and pure black stays 0.
  C3 o = y > 1e-5f ? map3(c, [&](float v) { return v * y2 / y; })
                   : map3(c, [&](float v) { return v + y2 - y; });
  return map3(o, [&](float v) {
    return srgb_dec(sat(0.5f + (srgb_enc(std::max(v, 0.0f)) - 0.5f) * contrast));
  });
}

// The shared body without the DCP branch.
std::array<float, 4> cpu_output(C3 c, const PassUniforms& u) {
  if (u.p3[0] > 0.5f) {
    c = film_tone(c, u.p3[1]);
    float l = lum(c);
    // Moves each channel away from or towards luma: a factor of 1 changes nothing, 0 gives grey.
    c = map3(c, [&](float v) { return l + (v - l) * u.p3[2]; });
  }
  // Runs after the tone curve, so the grey is the luma of the finished look, but it does not
  // depend on the look being on.
  if (u.p3[3] > 0.5f) {
    float l = lum(map3(c, [](float v) { return std::max(v, 0.0f); }));
    c = {l, l, l};
  }
  // The linear exit comes before the matrix and every clamp, so values below 0 or above 1 survive
  // it.
  if (u.p0[3] > 0.5f) return {c[0], c[1], c[2], 1};
  const float m[9] = {u.p0[0], u.p0[1], u.p0[2], u.p1[0], u.p1[1],
                      u.p1[2], u.p2[0], u.p2[1], u.p2[2]};
  C3 o = rows(c, m);
  // Half-open to highlights up to 4 and left unencoded; returning here also means that the clip
  // warning never marks this output.
  if (u.flags[2] > 0.5f) {
    o = map3(o, [](float v) { return std::clamp(v, 0.0f, 4.0f); });
    return {o[0], o[1], o[2], 1};
  }
  C3 d = map3(o, [](float v) { return srgb_enc(sat(v)); });
  // Both tests use the largest encoded channel: one channel near 1 is enough for the red mark,
  // while the blue one needs all three near 0.
  if (u.flags[0] > 0.5f) {
    float hi = std::max({d[0], d[1], d[2]});
    if (hi >= 0.998f)
      d = {0.88f, 0.35f, 0.35f};
    else if (hi <= 0.002f)
      d = {0.29f, 0.56f, 0.89f};
  }
  return {d[0], d[1], d[2], 1};
}

look::OutputChoice choice(uint8_t profile, bool look_here, uint8_t space, bool clip = false,
                          bool hdr = false) {
  look::OutputChoice c;
  c.profile = profile;
  c.look_here = look_here;
  c.space = space;
  c.clip_warning = clip;
  c.linear_hdr = hdr;
  return c;
}

// Expected values start from the colour as a half float holds it, so that this rounding does not
// use up the tolerance.
float h16(float v) { return half_float::to_f32(half_float::from_f32(v)); }

// Besides ordinary colours these reach the edges of the formulas: values above 1, a negative
// channel, and black, which takes film_tone's additive branch.
const std::vector<C3> kColours = {{0.18f, 0.18f, 0.18f}, {0.5f, 0.2f, 0.1f}, {2.0f, 2.0f, 2.0f},
                                  {-0.01f, 0.3f, 0.5f},  {0.0f, 0.0f, 0.0f}, {0.9f, 0.95f, 0.02f}};

GpuTex row_of(const std::vector<C3>& cs) {
  std::vector<float> rgba;
  for (C3 c : cs) rgba.insert(rgba.end(), {c[0], c[1], c[2], 1});
  return test::upload(uint32_t(cs.size()), 1, rgba);
}

// Pixel i of the row belongs to colour i. Alpha is not compared.
void expect_matches(const std::vector<float>& px, const std::vector<C3>& cs, const PassUniforms& u,
                    const char* what) {
  for (size_t i = 0; i < cs.size(); ++i) {
    auto want = cpu_output(map3(cs[i], h16), u);
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(px[i * 4 + k], want[k], 2e-4) << what << " colour " << i << " channel " << k;
  }
}

// One set of uniforms drives both the shader and cpu_output, so this compares their arithmetic;
// NamedOutcomes checks against fixed results.
TEST(Look, OutputPassAcrossProfilesAndSpaces) {
  GpuTex src = row_of(kColours);
  struct Case {
    const char* what;
    look::OutputChoice c;
  } cases[] = {
      {"standard sRGB", choice(0, true, 0)},
      {"vivid P3", choice(2, true, 1)},
      {"linear profile", choice(7, true, 0)},
      {"monochrome with look", choice(6, true, 3)},
      {"monochrome without look", choice(6, false, 0)},
      {"vivid without look", choice(2, false, 2)},
      {"clip warning", choice(0, false, 0, true)},
      {"hdr rec2020", choice(0, false, 4, false, true)},
  };
  for (const Case& k : cases) {
    PassUniforms u = look::output_uniforms(k.c);
    expect_matches(test::run("output", shaders::body("output"), src, u), kColours, u, k.what);
  }
}

TEST(Look, NamedOutcomes) {
  // In order: far above the HDR limit of 4, white, almost black, and a red with a single channel
  // near 1. Pixel i starts at index 4 * i in the checks below.
  const std::vector<C3> cs = {
      {10, 10, 10}, {1, 1, 1}, {0.0000774f, 0.000116f, 0}, {0.9985f, 0.2f, 0.2f}};
  GpuTex src = row_of(cs);
  auto hdr = test::run("output", shaders::body("output"), src,
                       look::output_uniforms(choice(7, true, 4, false, true)));
  EXPECT_EQ(hdr[0], 4.0f);
  auto clip = test::run("output", shaders::body("output"), src,
                        look::output_uniforms(choice(7, false, 4, true)));
  const std::vector<float> red = {0.88f, 0.35f, 0.35f}, blue = {0.29f, 0.56f, 0.89f};
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(clip[4 + k], red[k], 1e-6);   // white
    EXPECT_NEAR(clip[8 + k], blue[k], 1e-6);  // encodes to about (0.001, 0.0015, 0)
    EXPECT_NEAR(clip[12 + k], red[k], 1e-6);  // one channel at 0.999
  }
  // Monochrome without the look is still grey.
  auto mono =
      test::run("output", shaders::body("output"), src, look::output_uniforms(choice(6, false, 0)));
  EXPECT_NEAR(mono[12], mono[13], 1e-6);
  EXPECT_NEAR(mono[13], mono[14], 1e-6);
}

TEST(Look, SplitTakesTheLeftFromTheBeforeCopy) {
  std::vector<C3> after(10, C3{0.5f, 0.5f, 0.5f}), before(10, C3{0.1f, 0.1f, 0.1f});
  GpuTex a = row_of(after), b = row_of(before);
  look::OutputChoice c = choice(0, true, 0);
  c.split = 0.3f;
  PassUniforms u = look::output_uniforms(c);
  auto px = test::run("output", shaders::body("output"), a, u, &b);
  const float left = cpu_output(map3(before[0], h16), u)[0];
  const float right = cpu_output(map3(after[0], h16), u)[0];
  for (int x = 0; x < 10; ++x)
    EXPECT_NEAR(px[x * 4], (x + 0.5f) / 10 < 0.3f ? left : right, 2e-4) << x;
}

TEST(Look, RawLookStaysLinear) {
  GpuTex src = row_of(kColours);
  PassUniforms u = look::raw_look_uniforms(2, 0);
  // These slots hold matrix coefficients, which the linear exit returns ahead of.
  u.p1 = {0.3f, 0.3f, 0.3f, 0};  // ignored
  expect_matches(test::run("raw_look", shaders::body("output"), src, u), kColours, u, "raw_look");
}

// A lattice of size n whose entries are (r^2, sqrt g, b) of their own
// encoded coordinates; the lookup reads it exactly and interpolates.
TEST(Look, DcpLatticeLookup) {
  const int n = 5;
  // Each axis has a different curve, so swapped axes would change the result.
  auto entry = [&](int r, int g, int b) {
    float x = float(r) / (n - 1), y = float(g) / (n - 1), z = float(b) / (n - 1);
    return C3{x * x, std::sqrt(y), z};
  };
  std::vector<float> strip;
  // Red runs fastest, blue picks the tile and green the row: entry (1, 2, 3) sits at x = 3 * 5 + 1
  // = 16, y = 2.
  for (int g = 0; g < n; ++g)
    for (int b = 0; b < n; ++b)
      for (int r = 0; r < n; ++r) {
        C3 e = entry(r, g, b);
        strip.insert(strip.end(), {e[0], e[1], e[2], 1});
      }
  GpuTex lut = test::upload(n * n, n, strip);
  const std::vector<C3> cs = {{0.18f, 0.18f, 0.18f}, {0.5f, 0.2f, 0.1f}, {0.03f, 0.6f, 0.25f}};
  GpuTex src = row_of(cs);
  PassUniforms u = look::raw_look_uniforms(0, n);
  auto px = test::run("raw_look", shaders::body("output"), src, u, nullptr, &lut);
  for (size_t i = 0; i < cs.size(); ++i) {
    C3 c = map3(cs[i], h16);
    // The lattice is addressed by clamped, sRGB-encoded Rec.709 values. An encoded 0.6 becomes
    // position 2.4, between entries 2 and 3 with weights 0.6 and 0.4.
    C3 e = map3(rows(c, colour::kRec2020ToRec709), [](float v) { return srgb_enc(sat(v)); });
    C3 t = map3(e, [&](float v) { return v * (n - 1); });
    int i0[3], i1[3];
    float f[3];
    for (int k = 0; k < 3; ++k) {
      i0[k] = std::min(int(t[k]), n - 1);
      // A coordinate of exactly 1 lands on the last entry, which then serves as its own neighbour
      // with a fraction of 0.
      i1[k] = std::min(i0[k] + 1, n - 1);
      f[k] = t[k] - i0[k];
    }
    C3 acc{0, 0, 0};
    // The three bits of corner choose the lower or upper neighbour in r, g and b: corner 5 takes
    // upper r, lower g, upper b. The eight weights add up to 1.
    for (int corner = 0; corner < 8; ++corner) {
      int r = corner & 1 ? i1[0] : i0[0], g = corner & 2 ? i1[1] : i0[1],
          b = corner & 4 ? i1[2] : i0[2];
      float w = (corner & 1 ? f[0] : 1 - f[0]) * (corner & 2 ? f[1] : 1 - f[1]) *
                (corner & 4 ? f[2] : 1 - f[2]);
      C3 v = map3(entry(r, g, b), h16);
      for (int k = 0; k < 3; ++k) acc[k] += w * v[k];
    }
    // Entries are blended while still encoded; decoding first would give other values between
    // lattice points.
    C3 want = rows(map3(acc, srgb_dec), colour::kRec709ToRec2020);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(px[i * 4 + k], want[k], 5e-4) << i << " " << k;
  }
}

TEST(Look, MaskOverlayStyles) {
  GpuTex src = row_of({{0.2f, 0.4f, 0.6f}, {0.2f, 0.4f, 0.6f}});
  // Only the red channel carries the mask: full in the first pixel, a quarter in the second.
  GpuTex mask = row_of({{1, 0, 0}, {0.25f, 0, 0}});
  const C3 s = map3({0.2f, 0.4f, 0.6f}, h16);
  const C3 tint = look::kOverlayColour;
  for (uint8_t style : {0, 1, 2, 3}) {
    auto px = test::run("mask_overlay", shaders::body("mask_overlay"), src,
                        look::mask_overlay_uniforms(std::nullopt, style), &mask);
    for (int i = 0; i < 2; ++i) {
      float m = i == 0 ? 1.0f : 0.25f;
      for (int k = 0; k < 3; ++k) {
        // Style 0 tints the masked area, 1 fades the rest to white, 2 fades it to black and 3
        // shows the mask itself. For a channel of 0.2 under a mask of 0.25, style 1 gives 0.2 +
        // 0.8 * 0.75 = 0.8 and style 2 gives 0.05.
        float want = style == 0   ? s[k] + (tint[k] - s[k]) * 0.55f * m
                     : style == 1 ? s[k] + (1 - s[k]) * (1 - m)
                     : style == 2 ? s[k] * m
                                  : m;
        EXPECT_NEAR(px[i * 4 + k], want, 1e-5) << int(style) << " " << i << " " << k;
      }
    }
  }
}

}  // namespace
}  // namespace quenlory
