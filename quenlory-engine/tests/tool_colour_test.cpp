// The colour passes against their formulas computed here, on a row of
// colours: greys, skin, saturated primaries, darks and brights.
#include "tool_math.h"

namespace quenlory {
namespace {

using namespace tm;

// One colour exceeds 1 and one has a negative channel, so the clamps in the formulas are
// exercised; the near-greys reach the branches for low chroma.
const std::vector<V3> kColours = {
    {0.18f, 0.18f, 0.18f}, {0.6f, 0.35f, 0.25f},  {0.8f, 0.05f, 0.04f}, {0.1f, 0.5f, 0.08f},
    {0.05f, 0.1f, 0.7f},   {0.02f, 0.02f, 0.03f}, {1.5f, 1.2f, 0.9f},   {0.3f, 0.25f, 0.02f},
    {0.2f, 0.45f, 0.5f},   {0.5f, 0.1f, 0.45f},   {-0.01f, 0.3f, 0.2f}, {0.9f, 0.9f, 0.92f}};

// Limits an increase in chroma: beyond 0.17 the target t bends towards 0.30 but never drops below
// the starting chroma c. A decrease (t <= c) passes unchanged, and c = 0.35 with t = 0.5 gives
// 0.35.
float soft_ceiling(float t, float c) {
  if (t > 0.17f && t > c) return std::max(c, 0.17f + 0.13f * (1 - std::exp(-(t - 0.17f) / 0.13f)));
  return t;
}
// Turns the Lab angle by 29 degrees onto the scale of kCentres and wraps it once, which is enough
// because atan2 stays within 180 degrees either way. Zero chroma yields 331.
float hue_deg(V3 lab) {
  float d = chroma(lab) > 0 ? std::atan2(lab.z, lab.y) * 57.29577951f - 29 : -29.0f;
  return d < 0 ? d + 360 : d;
}
const float kCentres[8] = {0, 32, 65, 118, 175, 228, 278, 324};
// Treats p0 onwards as one run of floats, so those members must stay consecutive and in order.
// first counts in groups of four: band(u, 2, 5) reads p3[1].
float band(const PassUniforms& u, int first, int i) {
  const Vec4& v = (&u.p0)[first + i / 4];
  return v[i % 4];
}

V3 cpu_color(V3 s, const PassUniforms& u, V3 mean) {
  V3 lab = to_lab(vmax(s, 0));
  if (u.flags[2] > 0.5f) {
    // Cast removal fades out towards black and is complete from lightness 0.25 up. It comes before
    // the chroma is measured, so vibrance and saturation see the corrected colour.
    float k = u.p0[2] * smooth(0, 0.25f, lab.x);
    lab.y -= mean.y * k;
    lab.z -= mean.z * k;
  }
  float c = chroma(lab);
  // Bell-shaped weight around a Lab angle of 0.95 radians. It spares skin hues only while vibrance
  // is positive, through q below.
  float hq = ((c > 0 ? std::atan2(lab.z, lab.y) : 0) - 0.95f) / 0.45f;
  float skin = std::exp(-hq * hq);
  float q = u.p0[0] >= 0 ? 1 : 0;
  float v = u.p0[0] * (1 - smooth(0.02f, 0.24f, c)) * (1 - 0.8f * skin * q);
  // Both factors stop at 0, so saturation -1 gives grey instead of flipping the hue to its
  // opposite.
  float t = soft_ceiling(c * std::max(0.0f, 1 + u.p0[1]) * std::max(0.0f, 1 + v), c);
  if (c > 1e-6f) lab.y *= t / c, lab.z *= t / c;
  return vmax(from_lab(lab), 0);
}

V3 cpu_hsl(V3 s, const PassUniforms& u) {
  V3 lab = to_lab(vmax(s, 0));
  float ch = chroma(lab);
  // A near-grey has no stable hue, so it is returned as it came, without the clamps at the end.
  if (ch < 1e-4f) return s;
  float deg = hue_deg(lab), dh = 0, ds = 0, dl = 0;
  for (int i = 0; i < 8; ++i) {
    float d = std::fabs(deg - kCentres[i]);
    // Takes the shorter way round the circle, so hue 350 is 10 degrees from centre 0.
    d = std::min(d, 360 - d);
    // The weights are not normalised and may add up to more than 1: hue 16 gets 0.667 from centre
    // 0 and again from centre 32.
    float w = std::max(0.0f, 1 - d / 48);
    dh += w * band(u, 0, i);
    ds += w * band(u, 2, i);
    dl += w * band(u, 4, i);
  }
  float ang = std::atan2(lab.z, lab.y) + 0.55f * dh;
  float ch2 = std::max(0.0f, ch * (1 + ds));
  // The lightness change fades in with chroma, so nearly grey pixels do not jump in brightness
  // when their hue is uncertain.
  lab = {sat(lab.x + 0.25f * dl * smooth(0.01f, 0.08f, ch)), ch2 * std::cos(ang),
         ch2 * std::sin(ang)};
  return vmax(from_lab(lab), 0);
}

V3 cpu_grade(V3 s, const PassUniforms& u) {
  V3 lab = to_lab(vmax(s, 0));
  float piv = 0.5f + 0.25f * u.p4[1], span = std::max(0.12f, 0.45f * u.p4[0]);
  // Shadows and highlights cross around the pivot and the midtones take what is left. With pivot
  // 0.5 and span 0.225, lightness 0.5 gives about 0.07, 0.85 and 0.07. The fourth wheel has weight
  // 1 at every lightness.
  float ws = 1 - smooth(piv - span, piv + 0.2f * span, lab.x);
  float wh = smooth(piv - 0.2f * span, piv + span, lab.x);
  float wm = std::max(0.0f, 1 - ws - wh);
  const Vec4* w[4] = {&u.p0, &u.p1, &u.p2, &u.p3};
  float k[4] = {ws, wm, wh, 1};
  float ta = 0, tb = 0, lum = 0;
  for (int i = 0; i < 4; ++i) {
    auto d = wheel_dir((*w[i])[0]);
    ta += d[0] * (*w[i])[1] * k[i];
    tb += d[1] * (*w[i])[1] * k[i];
    lum += 0.18f * (*w[i])[2] * k[i];
  }
  return vmax(from_lab({sat(lab.x + lum), lab.y + 0.12f * ta, lab.z + 0.12f * tb}), 0);
}

V3 cpu_harmony(V3 s, const PassUniforms& u) {
  V3 c = warm(s, 0.35f * u.p0[1]);
  V3 L = to_lab(c);
  // This chroma is measured before the warm and cool shifts below and still serves as the divisor
  // in the final scaling. Measuring it again after the shifts would give a different result.
  float cr = chroma(L);
  float hq = ((cr > 0 ? std::atan2(L.z, L.y) : 0) - 0.85f) / 0.5f;
  float skin = std::exp(-hq * hq) * smooth(0.015f, 0.04f, cr);
  float cf = 1 + 0.6f * u.p0[0] * (1 - smooth(0.05f, 0.28f, cr)) * (1 - 0.75f * skin);
  float wm = smooth(-0.02f, 0.06f, L.z + 0.5f * L.y), ss = smooth(0.02f, 0.08f, cr);
  L.z += (0.05f * u.p1[0] * wm - 0.05f * u.p1[1] * (1 - wm)) * ss;
  L.y += 0.02f * u.p1[0] * wm * ss;
  // The small offsets give an exact grey a direction, so the division by nl does not meet zero.
  float ya = L.y + 1e-6f, yb = L.z + 1e-6f, nl = std::hypot(ya, yb);
  auto wd = wheel_dir(u.p0[3]);
  // Cosine between the pixel's hue and the wheel's hue: 1 for the same, -1 for the opposite. Its
  // sign raises or lowers lightness, while its size alone adds chroma, so both ends of the axis
  // gain colour.
  float d = nl > 1e-9f ? (ya * wd[0] + yb * wd[1]) / nl : 0;
  L.x *= 1 + 0.22f * u.p0[2] * d * smooth(0.02f, 0.15f, cr);
  cf *= 1 + 0.3f * u.p0[2] * std::fabs(d) * (1 - 0.6f * skin);
  float t = soft_ceiling(cr * cf, cr);
  if (cr > 1e-6f) L.y *= t / cr, L.z *= t / cr;
  c = from_lab(L);
  float y = luma(c), e = enc1(std::max(y, 0.0f)), zq = (e - 0.5f) / 0.24f;
  auto vec = [](const Vec4& p) { return V3{p[0], p[1], p[2]}; };
  V3 v = vec(u.p2) * (1 - smooth(0.04f, 0.5f, e)) + vec(u.p3) * std::exp(-zq * zq) +
         vec(u.p4) * smooth(0.5f, 0.96f, e);
  // Subtracting the mean leaves only the colour part of the offsets. After they are added in
  // encoded values, scale_luma restores the luma y, so the tint does not change brightness.
  float mean = (v.x + v.y + v.z) / 3;
  v = v - V3{mean, mean, mean};
  if (v.x * v.x + v.y * v.y + v.z * v.z > 0 && y > 1e-5f)
    c = scale_luma(vmax(dec3(enc3(vmax(c, 0)) + v * 0.13f), 0), y);
  return c;
}

V3 cpu_bw(V3 s, const PassUniforms& u) {
  if (u.p2[2] < 0.5f) return s;
  V3 lab = to_lab(vmax(s, 0));
  float deg = hue_deg(lab), ch = smooth(0.01f, 0.12f, chroma(lab));
  // Centre 0 is the only band measured round the circle; the loop below uses the plain difference.
  // Hue 5 therefore gets nothing from centre 324, although the short way round is 41 degrees.
  float sum = std::max(0.0f, 1 - std::min(std::fabs(deg), 360 - std::fabs(deg)) / 50) * u.p0[0];
  for (int i = 1; i < 8; ++i)
    sum += std::max(0.0f, 1 - std::fabs(deg - kCentres[i]) / 50) * band(u, 0, i);
  float l = sat(lab.x + 0.35f * ch * sum);
  auto d = wheel_dir(u.p2[0]);
  // The tint peaks at lightness 0.5 and vanishes at 0 and 1; at 0.75 it is half as strong.
  float k = u.p2[1] * 0.08f * (1 - std::fabs(2 * l - 1));
  return vmax(from_lab({l, d[0] * k, d[1] * k}), 0);
}

V3 cpu_toning(V3 s, const PassUniforms& u) {
  V3 lab = to_lab(vmax(s, 0));
  // The second slider moves the crossover: at -0.4 the pivot is 0.4, and the tint passes from the
  // shadow hue to the highlight hue between lightness 0.2 and 0.65.
  float piv = 0.5f + 0.25f * u.p1[1], hi = smooth(piv - 0.2f, piv + 0.25f, lab.x);
  auto lo_d = wheel_dir(u.p0[3]), hi_d = wheel_dir(u.p0[1]);
  float k = u.p0[0] * 0.12f;
  float ta = mixf(lo_d[0] * u.p1[0], hi_d[0] * u.p0[2], hi) * k;
  float tb = mixf(lo_d[1] * u.p1[0], hi_d[1] * u.p0[2], hi) * k;
  return vmax(from_lab({lab.x, lab.y + ta, lab.z + tb}), 0);
}

// Signed shortest difference in degrees, from -180 up to but not including 180. For x = -170 and
// at = 125, m is 245 and the result 65.
float hdist(float x, float at) {
  float m = x - at + 540;
  return m - 360 * std::floor(m / 360) - 180;
}
V3 cpu_foliage(V3 s, const PassUniforms& u) {
  V3 lab = to_lab(s);
  float L = lab.x, C = chroma(lab), H = C < 1e-6f ? 0 : std::atan2(lab.z, lab.y);
  float amt = u.p0[0];
  // Works on the plain Lab angle, without the 29 degree shift of hue_deg. The weight w is fixed
  // before the hue turns, so the later steps use the original hue's weight.
  float x = hdist(H * 57.29577951f, 125) / 42;
  float w = std::exp(-x * x) * smooth(0.015f, 0.05f, C);
  H += rad(45 * u.p0[1]) * w;
  if (amt > 0) {
    float sh = 1 - smooth(0.35f, 0.8f, L);
    C *= 1 + amt * w * (0.4f + 1.1f * sh) * (1 - smooth(0.12f, 0.22f, C));
    L *= 1 + amt * w * (0.06f * sh - 0.07f * smooth(0.55f, 0.85f, L));
    // Pulls the already turned hue towards 118 degrees. The distance is capped at 12, so at full
    // amount and weight the pull is at most 5.4 degrees.
    H -= rad(std::clamp(hdist(H * 57.29577951f, 118), -12.0f, 12.0f)) * 0.45f * amt * w;
  } else {
    C *= 1 + 0.8f * amt * w;
    L *= 1 + 0.05f * amt * w;
  }
  return from_lab({L, C * std::cos(H), C * std::sin(H)});
}

// Runs the pass over kColours and compares each pixel with the formula.
template <typename F>
void check(std::string_view name, const PassUniforms& u, F cpu, const GpuTex* aux1 = nullptr,
           float tol = 2e-3f) {
  GpuTex src = row(kColours);
  auto px = pass(name, src, u, aux1);
  for (size_t i = 0; i < kColours.size(); ++i) {
    // The formula gets the colour rounded to half floats, as the pass reads it; otherwise that
    // rounding would count as an error of the pass.
    V3 want = cpu(h16(kColours[i]));
    expect_near3(at(px, i), want, tol * std::max(1.0f, luma(vmax(want, 0))),
                 std::string(name) + " colour " + std::to_string(i));
    EXPECT_EQ(px[4 * i + 3], 1.0f);
  }
}

TEST(ColourPasses, ColorVibranceSaturationAndCast) {
  check("t_color", {}, [](V3 s) { return vmax(s, 0); });  // neutral: only negatives clamp
  PassUniforms u;
  u.p0 = {0.6f, 0.3f, 0, 0};
  check("t_color", u, [&](V3 s) { return cpu_color(s, u, {}); });
  u.p0 = {-0.5f, -1.0f, 0, 0};  // saturation -100 leaves grey
  check("t_color", u, [&](V3 s) { return cpu_color(s, u, {}); });
  // Cast removal against a one-texel mean.
  const V3 mean{0.5f, 0.03f, -0.02f};
  GpuTex m = test::upload(1, 1, {mean.x, mean.y, mean.z, 1});
  u.p0 = {0, 0, 0.8f, 0};
  // Switches cast removal on in both the pass and cpu_color. The lambda holds u by reference and
  // so sees this change.
  u.flags[2] = 1;
  check(
      "t_color", u,
      [&](V3 s) {
        return cpu_color(s, u, {h16(mean.x), h16(mean.y), h16(mean.z)});
      },
      &m);
}

TEST(ColourPasses, ColorSaturationApproachesTheChromaCeiling) {
  // A colour of Lab chroma 0.2: saturation +100 gives 0.278, not 0.4.
  const V3 c = from_lab({0.6f, 0.2f * std::cos(0.3f), 0.2f * std::sin(0.3f)});
  PassUniforms u;
  // The doubled chroma 0.4 lies 0.23 beyond the knee at 0.17, which is the 0.23 in the expected
  // value. The result stays above the starting 0.2, so the lower bound of soft_ceiling plays no
  // part.
  u.p0 = {0, 1.0f, 0, 0};
  auto px = pass("t_color", row({c}), u);
  EXPECT_NEAR(chroma(to_lab(at(px, 0))), 0.17f + 0.13f * (1 - std::exp(-0.23f / 0.13f)), 3e-3f);
}

TEST(ColourPasses, HslBands) {
  PassUniforms u;
  check("t_hsl", u, [&](V3 s) { return cpu_hsl(s, u); });  // lightness is clamped to 1
  // Eight values each for hue, saturation and lightness, in pairs of vectors. The -1 at p3[0]
  // belongs to centre 175 and takes all chroma from a hue exactly there.
  u.p0 = {0.4f, -0.3f, 0.5f, 0.2f};
  u.p1 = {-0.6f, 0.3f, 0.1f, -0.2f};
  u.p2 = {0.5f, -0.4f, 0.2f, 0.8f};
  u.p3 = {-1.0f, 0.6f, 0.3f, 0.0f};
  u.p4 = {0.5f, 0.2f, -0.6f, 0.3f};
  u.p5 = {0.2f, -0.8f, 0.4f, 1.0f};
  check("t_hsl", u, [&](V3 s) { return cpu_hsl(s, u); });
}

TEST(ColourPasses, GradeWheels) {
  PassUniforms u;
  u.p0 = {220, 0.4f, -0.2f, 0};
  u.p1 = {90, 0.2f, 0.1f, 0};
  u.p2 = {40, 0.5f, 0.3f, 0};
  u.p3 = {300, 0.1f, -0.1f, 0};
  u.p4 = {0.5f, 0.0f, 0, 0};
  check("t_grade", u, [&](V3 s) { return cpu_grade(s, u); });
  u.p4 = {0.0f, 1.0f, 0, 0};  // span floor 0.12, pivot 0.75
  check("t_grade", u, [&](V3 s) { return cpu_grade(s, u); });
}

TEST(ColourPasses, HarmonyAndItsMeanFreeOffsets) {
  PassUniforms u;
  u.p0 = {0.5f, 0.3f, 0.6f, 200};
  u.p1 = {0.4f, 0.7f, 0, 0};
  u.p2 = {0.3f, -0.2f, 0.5f, 0};
  u.p3 = {-0.4f, 0.1f, 0.2f, 0};
  u.p4 = {0.2f, 0.6f, -0.3f, 0};
  check("t_harmony", u, [&](V3 s) { return cpu_harmony(s, u); });
  // Equal offsets in every channel carry no colour: same as no offsets.
  PassUniforms a, b;
  // Only a carries offsets, and they are equal across channels, so removing the mean must make
  // them vanish.
  a.p0 = b.p0 = {0.2f, 0, 0, 0};
  a.p2 = a.p3 = a.p4 = {0.5f, 0.5f, 0.5f, 0};
  auto pa = pass("t_harmony", row(kColours), a), pb = pass("t_harmony", row(kColours), b);
  test::expect_near_all(pa, pb, 1e-6f);
}

TEST(ColourPasses, BlackAndWhite) {
  PassUniforms u;
  check("t_bw", u, [](V3 s) { return s; });  // disabled
  u.p2 = {40, 0, 1, 0};
  check("t_bw", u, [](V3 s) { return vmax(from_lab({sat(to_lab(vmax(s, 0)).x), 0, 0}), 0); });
  u.p0 = {0.8f, -0.5f, 0.3f, -0.7f};
  u.p1 = {0.4f, -0.9f, 0.6f, 0.2f};
  u.p2 = {40, 0.7f, 1, 0};
  check("t_bw", u, [&](V3 s) { return cpu_bw(s, u); });
  // A hue of 5 degrees: the red band weighs 0.9, magenta (324) nothing.
  float h = rad(5 + 29);
  V3 c = from_lab({0.5f, 0.15f * std::cos(h), 0.15f * std::sin(h)});
  PassUniforms m;
  m.p1 = {0, 0, 0, 1.0f};
  m.p2 = {0, 0, 1, 0};
  auto px = pass("t_bw", row({c}), m);
  EXPECT_NEAR(to_lab(at(px, 0)).x, to_lab(h16(c)).x, 2e-3f);
  PassUniforms r;
  r.p0 = {1.0f, 0, 0, 0};
  r.p2 = {0, 0, 1, 0};
  px = pass("t_bw", row({c}), r);
  // The weight is 1 - 5 / 50 = 0.9, and a slider of 1 moves lightness by 0.35 times that, 0.315.
  EXPECT_NEAR(to_lab(at(px, 0)).x, to_lab(h16(c)).x + 0.35f * 0.9f, 3e-3f);
}

TEST(ColourPasses, ToningAndFoliage) {
  PassUniforms u;
  u.p0 = {0.8f, 45, 0.3f, 220};
  u.p1 = {0.5f, -0.4f, 0, 0};
  check("t_toning", u, [&](V3 s) { return cpu_toning(s, u); });
  PassUniforms f;
  check("t_foliage", f, [&](V3 s) { return cpu_foliage(s, f); });  // the LCh round trip
  // The two signs of the amount take different branches in cpu_foliage, so each needs its own run.
  f.p0 = {0.7f, 0.4f, 0, 0};
  check("t_foliage", f, [&](V3 s) { return cpu_foliage(s, f); });
  f.p0 = {-0.6f, -0.5f, 0, 0};
  check("t_foliage", f, [&](V3 s) { return cpu_foliage(s, f); });
}

TEST(ColourPasses, NeutralParametersKeepColoursInRange) {
  std::vector<V3> in_range;
  // Drops the colour above 1 and the one with a negative channel, since clamps alter such values
  // even at neutral settings; ten of the twelve remain.
  for (V3 c : kColours)
    if (c.x >= 0 && c.x <= 1 && c.y >= 0 && c.y <= 1 && c.z >= 0 && c.z <= 1) in_range.push_back(c);
  const PassUniforms zero;  // bw: disabled
  for (const char* name :
       {"t_color", "t_hsl", "t_grade", "t_harmony", "t_toning", "t_foliage", "t_bw"}) {
    auto px = pass(name, row(in_range), zero);
    for (size_t i = 0; i < in_range.size(); ++i)
      expect_near3(at(px, i), h16(in_range[i]), 2e-3f, std::string(name) + " " + std::to_string(i));
  }
}

}  // namespace
}  // namespace quenlory
