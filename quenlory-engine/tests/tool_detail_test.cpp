// The local contrast and detail passes against their formulas computed here,
// with their smoothed and blurred inputs given as small textures.
#include "tool_math.h"

namespace quenlory {
namespace {

using namespace tm;

// Index i ties a colour to kSmooth[i] and kFine[i], so the three lists must stay equally long. The
// sixth colour lies above 1 and takes the formulas past white.
const std::vector<V3> kColours = {
    {0.18f, 0.18f, 0.18f}, {0.6f, 0.35f, 0.25f}, {0.8f, 0.05f, 0.04f}, {0.05f, 0.1f, 0.7f},
    {0.02f, 0.02f, 0.03f}, {1.5f, 1.2f, 0.9f},   {0.3f, 0.25f, 0.02f}, {0.9f, 0.9f, 0.92f}};
// Smoothed encoded luminances beside each colour: above, below and equal.
const std::vector<float> kSmooth = {0.5f, 0.55f, 0.2f, 0.45f, 0.1f, 0.9f, 0.6f, 0.95f};
// No entry equals its neighbour in kSmooth, so swapping the two smoothings changes the detail
// term.
const std::vector<float> kFine = {0.45f, 0.65f, 0.25f, 0.3f, 0.12f, 1.1f, 0.5f, 0.97f};

// Float tanh is already 1 at 20, so the clamp bounds the argument without changing a result.
float tanh_s(float x) { return std::tanh(std::clamp(x, -20.0f, 20.0f)); }

// The detail d is positive where the pixel is brighter than its smoothings. With p0 = {0.8, 0.4,
// ...} the gain is 0.64; l = 0.6, b = 0.5, f = 0.55 then give d = 0.64 * 0.1825, about 0.117.
V3 cpu_dramatic(V3 s, float b, float f, const PassUniforms& u) {
  float a = u.p0[0], l = elum(s);
  float d = a * (0.4f + u.p0[1]) * (1.6f * (l - b) + 0.45f * (l - f));
  float q = d <= 0 ? 1 : 0;
  // Lightening has no room at encoded 0 or 1, and darkening gets up to 0.25 more. At l = 0.5 the
  // room is 0.75 upwards and 1 downwards. The inner clamp keeps l above 1 from turning the sign.
  float room =
      0.75f * std::clamp(4 * l * (1 - l), 0.0f, 1.0f) + 0.25f * q * (1 - smooth(0.6f, 0.98f, l));
  float n = l + 0.3f * tanh_s(d / 0.3f) * room;
  n = 0.42f + (n - 0.42f) * (1 + 0.18f * a);
  // The shoulder joins at 0.82 with slope 1 and approaches 1. It doesn't depend on the amount.
  if (n > 0.82f) n = 0.82f + 0.18f * (1 - std::exp(-(n - 0.82f) / 0.18f));
  n = std::max(n + 0.48f * u.p0[2] * a * n * (1 - n), 0.0f);
  V3 lab = to_lab(scale_luma(s, dec1(n)));
  // Amount 0 makes this factor 1. Otherwise p0[3] picks between 0.75 and 1.4, and weak colours
  // gain up to 0.25 * a more, fading out by chroma 0.15.
  float sa = mixf(1, mixf(0.75f, 1.4f, u.p0[3]), a) *
             (1 + 0.25f * a * (1 - smooth(0.03f, 0.15f, chroma(lab))));
  return from_lab({lab.x, lab.y * sa, lab.z * sa});
}

V3 cpu_dodgeburn(V3 s, float lm_raw, float dm_raw, const PassUniforms& u) {
  auto ease = [](float m) {
    float x = sat(m);
    return x * x * (3 - 2 * x);
  };
  float k = (ease(lm_raw) - ease(dm_raw)) * u.p0[0], y = luma(s);
  // This return also keeps y from being zero where g divides by it.
  if (std::fabs(k) < 1e-5f || y <= 1e-6f) return s;
  float l = enc1(y), n = enc1(y * std::exp2(1.1f * k));
  // Only dodging is held back: its gain fades out between 0.6 and 1, and it may close at most 65%
  // of the gap to white. From l = 0.8 the cap is 1 - 0.35 * 0.2 = 0.93; above 1 the value stays
  // put.
  if (k > 0) {
    float top = std::max(l, 1.0f);
    n = l + (n - l) * (1 - smooth(0.6f, 1.0f, l));
    n = std::min(n, top - 0.35f * (top - l));
  }
  float g = dec1(n) / y;
  // Negative channels are cut before the Lab step and added back unscaled at the end.
  V3 lab = to_lab(vmax(s * g, 0));
  float cf = std::pow(std::max(g, 1.0f), 0.07f);
  return from_lab({lab.x, lab.y * cf, lab.z * cf}) + vmin(s, 0);
}

// st holds three luminance levels, low, middle and high; b is the smoothed encoded luminance, and
// uvy the vertical position that fades the sky mask.
V3 cpu_enhance(V3 s, float b, V3 st, float uvy, const PassUniforms& u) {
  float amt = u.p0[0], sky = u.p0[1];
  V3 c = s;
  float l = elum(c);
  // A middle level of 0.17 gives 0 stops and 0.04 gives about 0.94. The 0.002 floor avoids
  // dividing by zero.
  float ev0 = std::clamp(0.45f * std::log2(0.17f / std::max(st.y, 0.002f)), -0.8f, 1.2f);
  // Contrast is added only when the encoded range is narrower than 0.75, and it stops growing once
  // the range falls to about 0.33.
  float kk = std::clamp(1.2f * (0.75f - (enc1(st.z) - enc1(st.x))), 0.0f, 0.5f);
  // Brightening is cut by up to 80% in bright surroundings, while darkening applies in full.
  float ev = ev0 > 0 ? ev0 * (1 - 0.8f * smooth(0.55f, 1.0f, b)) : ev0;
  // The shadow lift peaks at b = 0.08: it fades out towards 0.5 and also shrinks towards black.
  ev += 0.7f * (1 - smooth(0.08f, 0.5f, b)) * smooth(-0.02f, 0.1f, b + 0.02f);
  ev -= 0.22f * smooth(0.8f, 1.05f, b);
  c = c * std::exp2(amt * ev);
  // Local contrast uses l from before the exposure change, because b was smoothed from that same
  // picture.
  float n = elum(c) + 0.35f * amt * (l - b), kx = 1 + 0.9f * kk * amt;
  // The two power curves meet at 0.46 and keep 0 and 1 fixed. Outside that range a base would be
  // negative, so such values skip the curve.
  if (n > 0 && n < 1 && kk * amt != 0)
    n = n < 0.46f ? 0.46f * std::pow(n / 0.46f, kx) : 1 - 0.54f * std::pow((1 - n) / 0.54f, kx);
  c = scale_luma(c, dec1(n));
  V3 lab = to_lab(c);
  float cr = chroma(lab), h = cr > 1e-6f ? std::atan2(lab.z, lab.y) : 0;
  float hq = (h - 0.95f) / 0.38f, skin = std::exp(-hq * hq);
  float f = 1 + 0.35f * amt * (1 - smooth(0.02f, 0.24f, cr)) * (1 - 0.6f * skin);
  lab.y *= f, lab.z *= f;
  // The mask reads c from before the chroma boost, but blue reads the boosted lab, so the order of
  // these steps matters.
  float mask = smooth(0, 0.12f, c.z - c.x) * (1 - smooth(0.3f, 0.75f, uvy));
  float blue = smooth(0.015f, 0.085f, -lab.z) * (1 - smooth(0.04f, 0.12f, lab.y));
  float y =
      lab.x * (1 - 0.13f * sky * mask * blue) + sky * mask * (l - b) * mixf(0.9f, 0.35f, blue);
  float g = 1 + 0.4f * sky * mask * blue * (1 - smooth(0.1f, 0.24f, chroma(lab)));
  return from_lab({std::max(y, 0.0f), lab.y * g, lab.z * g});
}

TEST(DetailPasses, DramaticAgainstItsTwoSmoothings) {
  GpuTex src = row(kColours), b = grey_row(kSmooth), f = grey_row(kFine);
  for (Vec4 p :
       {Vec4{0, 0.4f, 0, 0.3f}, Vec4{0.8f, 0.4f, 0.3f, 0.3f}, Vec4{0.5f, -0.2f, -0.4f, 0.9f}}) {
    PassUniforms u;
    u.p0 = p;
    auto px = pass("t_dramatic", src, u, &b, &f);
    for (size_t i = 0; i < kColours.size(); ++i)
      expect_near3(at(px, i), cpu_dramatic(h16(kColours[i]), h16(kSmooth[i]), h16(kFine[i]), u),
                   3e-3f, "dramatic " + std::to_string(i));
  }
  // Amount 0 still rolls off an encoded 1.0 to about 0.934.
  PassUniforms u;
  // Amount 0 removes the detail term, so the eight-wide smoothings can't influence this one-pixel
  // picture.
  auto px = pass("t_dramatic", row({{1, 1, 1}}), u, &b, &f);
  EXPECT_NEAR(enc1(luma(at(px, 0))), 0.82f + 0.18f * (1 - std::exp(-1.0f)), 2e-3f);
}

TEST(DetailPasses, DodgeAndBurnFollowTheirMasks) {
  GpuTex src = row(kColours);
  // The pairs cover no stroke, light only, dark only, equal strokes that cancel, and unequal
  // overlaps.
  std::vector<float> light = {0, 1, 0.5f, 0.3f, 1, 0.8f, 0, 0.6f},
                     dark = {0, 0, 0.5f, 0.9f, 0, 0.1f, 1, 0.6f};
  GpuTex lm = grey_row(light), dm = grey_row(dark);
  PassUniforms u;
  u.p0 = {0.8f, 0, 0, 0};
  auto px = pass("t_dodgeburn", src, u, &lm, &dm);
  for (size_t i = 0; i < kColours.size(); ++i)
    expect_near3(at(px, i), cpu_dodgeburn(h16(kColours[i]), light[i], dark[i], u), 2e-3f,
                 "dodge " + std::to_string(i));
  // Only dark strokes bound: aux1 absent reads as no light.
  px = pass("t_dodgeburn", src, u, nullptr, &dm);
  for (size_t i = 0; i < kColours.size(); ++i)
    expect_near3(at(px, i), cpu_dodgeburn(h16(kColours[i]), 0, dark[i], u), 2e-3f,
                 "burn " + std::to_string(i));
  // Black is never lifted.
  px = pass("t_dodgeburn", row({{0, 0, 0}}), u, &lm);
  // Tolerance 0 is possible because black takes the early return and is never computed.
  expect_near3(at(px, 0), {0, 0, 0}, 0, "black");
}

TEST(DetailPasses, EnhanceFromStatistics) {
  GpuTex src = row(kColours), b = grey_row(kSmooth);
  PassUniforms u;
  // Both amounts are non-zero, so an unchanged picture can only come from the missing statistics.
  u.p0 = {0.7f, 0.5f, 0, 0};
  // Without statistics the pass passes the picture through.
  test::expect_near_all(pass("t_enhance", src, u, nullptr, &b),
                        rgba(std::vector<V3>(kColours.begin(), kColours.end())), 2e-3f);
  // The first set needs no exposure change (middle 0.17); the second is dark with a narrow range,
  // so it reaches the brightening and contrast terms.
  for (V3 st : {V3{0.01f, 0.17f, 0.9f}, V3{0.05f, 0.04f, 0.3f}}) {
    GpuTex stats = test::upload(1, 1, {st.x, st.y, st.z, 1});
    auto px = pass("t_enhance", src, u, nullptr, &b, &stats);
    for (size_t i = 0; i < kColours.size(); ++i)
      expect_near3(at(px, i), cpu_enhance(h16(kColours[i]), h16(kSmooth[i]), h16(st), 0.5f, u),
                   3e-3f, "enhance " + std::to_string(i));
  }
}

TEST(DetailPasses, StructureStaysInsideItsNeighbourhood) {
  // A flat picture: the ring gives lo = hi = l0, so the change is limited to
  // +-(0.02 + 0.25 |d|) and faded at the ends of the range.
  const std::vector<V3> bands = {{0.1f, 0.4f, 0.6f},  {0.9f, 0.5f, 0.2f},   {0.5f, 0.5f, 0.5f},
                                 {0.6f, 0.58f, 0.5f}, {0.3f, 0.35f, 0.4f},  {0.5f, 0.55f, 0.45f},
                                 {0.7f, 0.2f, 0.9f},  {0.52f, 0.52f, 0.52f}};
  GpuTex bt = row(bands);
  // Negative amounts act at 80% strength: -0.6 counts as -0.48.
  auto soft = [](float x) { return x >= 0 ? x : 0.8f * x; };
  for (V3 c : {V3{0.3f, 0.2f, 0.15f}, V3{0.004f, 0.003f, 0.002f}, V3{0.95f, 0.9f, 0.85f}}) {
    GpuTex src = flat(8, 1, c);
    const V3 s = h16(c);
    const float l0 = elum(s);
    PassUniforms u;
    u.p1 = {2, 0, 0, 0};
    auto px = pass("t_structure", src, u, &bt);
    for (size_t i = 0; i < 8; ++i) expect_near3(at(px, i), s, 1e-4f, "neutral");
    for (Vec4 p : {Vec4{0.6f, 0.3f, 0.8f, 0}, Vec4{-0.6f, -0.3f, -0.8f, 0}}) {
      u.p0 = p;
      px = pass("t_structure", src, u, &bt);
      for (size_t i = 0; i < 8; ++i) {
        const V3 b = h16(bands[i]);
        // Each term compares neighbouring scales: the pixel with b.x, b.x with b.y, and b.y with
        // b.z. Each tanh levels off its own difference before the amounts are summed.
        float dt = soft(p[2]) * 1.6f * 0.08f * tanh_s((l0 - b.x) / 0.08f);
        float ds = soft(p[0]) * 3.2f * 0.07f * tanh_s((b.x - b.y) / 0.07f);
        float dc = soft(p[1]) * 1.5f * 0.1f * tanh_s((b.y - b.z) / 0.1f);
        float d = 0.25f * tanh_s((dt + ds + dc) / 0.25f);
        // The limit bites once |d| passes about 0.027: d = 0.2 is cut to 0.07. The fades then
        // remove the change at black and leave 30% of it at white.
        float m = 0.02f + 0.25f * std::fabs(d);
        d = std::clamp(d, -m, m) * smooth(0, 0.08f, l0) * (1 - 0.7f * smooth(0.85f, 1.0f, l0));
        expect_near3(at(px, i), scale_luma(s, dec1(std::max(l0 + d, 0.0f))), 2e-3f,
                     "structure " + std::to_string(i));
      }
    }
    // The person map holds people back by three quarters.
    u.p0 = {0.6f, 0.3f, 0.8f, 1};
    GpuTex person = flat(8, 1, {1, 1, 1});
    auto with = pass("t_structure", src, u, &bt, &person);
    u.p0[3] = 0;
    auto without = pass("t_structure", src, u, &bt);
    for (size_t i = 0; i < 8; ++i)
      EXPECT_NEAR(elum(at(with, i)) - l0, 0.25f * (elum(at(without, i)) - l0), 1e-3f);
  }
}

TEST(DetailPasses, SharpenWithItsHaloLimitNoiseFloorAndEdgeMask) {
  const V3 c{0.3f, 0.25f, 0.2f};
  const V3 s = h16(c);
  const float l0 = elum(s);
  GpuTex src = flat(6, 4, c);
  for (float blur_l : {l0 - 0.05f, l0 - 0.004f, l0 + 0.1f}) {
    GpuTex b1 = flat(6, 4, {dec1(blur_l), dec1(blur_l), dec1(blur_l)});
    GpuTex b2 = flat(6, 4, s);
    PassUniforms u;
    u.p0 = {0.8f, 0.25f, 0, 0};
    u.p1 = {1, 0, 0, 0};
    auto px = pass("t_sharpen", src, u, &b1, &b2);
    // The blur value takes the same decode and h16 steps as the texture, so d carries the same
    // rounding.
    float d = l0 - elum(h16(V3{dec1(blur_l), dec1(blur_l), dec1(blur_l)}));
    float limit = mixf(0.04f, 0.3f, 0.25f);
    d = limit * std::tanh(d / limit) * smooth(0, 0.006f, std::fabs(d));
    // On a flat picture the limit is 0.013 either side of l0. A difference of 0.05 would move the
    // pixel by about 0.074 and is clamped; 0.004 is weakened by the noise floor to a move of about
    // 0.005 and passes.
    float m = 0.008f + 0.02f * 0.25f;
    float n = std::clamp(l0 + 2 * 0.8f * d, l0 - m, l0 + m);
    for (size_t i = 0; i < 24; ++i)
      expect_near3(at(px, i), scale_luma(s, dec1(n)), 2e-3f, "sharpen");
    // Masking 100 on a flat guide leaves the picture alone.
    u.p0[2] = 1;
    px = pass("t_sharpen", src, u, &b1, &b2);
    for (size_t i = 0; i < 24; ++i) expect_near3(at(px, i), s, 1e-4f, "masked");
  }
}

}  // namespace
}  // namespace quenlory
