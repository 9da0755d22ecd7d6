// The water and supercontrast chains: their final passes against the
// formulas computed here, and the chains' edge cases.
#include "tool_math.h"

namespace quenlory {
namespace {

using namespace tm;
using test::edit_of;

// Index 2, the strong red, is looked up by position in the water test, so the order matters. The
// entry above 1 and the black one reach the highlight and zero-chroma branches.
const std::vector<V3> kColours = {{0.1f, 0.3f, 0.45f}, {0.05f, 0.2f, 0.3f}, {0.9f, 0.1f, 0.05f},
                                  {0.8f, 0.6f, 0.1f},  {0.3f, 0.3f, 0.3f},  {0.02f, 0.02f, 0.02f},
                                  {1.4f, 1.3f, 1.2f},  {0.0f, 0.0f, 0.0f}};

// CPU reference for the t_water pass. b1 and b2 affect the result only when u.p0[2] is above 0.
V3 cpu_water(V3 s, float wm, V3 b1, V3 b2, const PassUniforms& u) {
  const V3 c0 = to_lab(s);
  const float ch0 = chroma(c0);
  const auto wd = wheel_dir(200);
  // Cosine between the colour's hue and the 200 degree direction. A near-grey has no usable hue,
  // so it counts as fully aligned, which also avoids dividing by zero.
  const float along = ch0 > 0.0001f ? (c0.y * wd[0] + c0.z * wd[1]) / ch0 : 1;
  // Only a colour that is both strong and turned away from the water hue loses its mask; weak
  // colours keep wm whatever their hue.
  const float mk = wm * (1 - smooth(0.06f, 0.13f, ch0) * (1 - smooth(-0.3f, 0.2f, along)));
  const float sm = u.p0[2];
  const V3 b = mix3(b1, b2, sm * 0.5f);
  const V3 L = sm > 0 ? to_lab(mix3(s, b, sm)) : c0;
  // Maps -1..1 onto 180..240 degrees: p0[1] = -0.3 gives 0.35, so 201 degrees.
  const auto g = wheel_dir(mixf(180, 240, u.p0[1] * 0.5f + 0.5f));
  // The chroma floor lets grey water take a tint too: zero chroma still aims for 0.045 * 1.2 =
  // 0.054.
  const float gl = std::max(chroma(L), 0.045f) * 1.2f, k = 0.6f * u.p0[0];
  const V3 c = warm(
      from_lab({L.x * (1 + 0.06f * u.p0[0]), mixf(L.y, g[0] * gl, k), mixf(L.z, g[1] * gl, k)}),
      0.6f * u.p0[3]);
  return mix3(s, c, mk);
}

TEST(WaterChain, FinalPassRecoloursTheWaterAndSparesStrongColours) {
  std::vector<V3> cols;
  for (V3 c : kColours) cols.push_back(h16(c));
  std::vector<float> wm = {1, 0.8f, 1, 1, 0.5f, 1, 1, 0};
  std::vector<V3> wpx, b1, b2;
  for (size_t i = 0; i < cols.size(); ++i) {
    // Rounded through h16 so that the reference gets the same mask value as the texture.
    wpx.push_back({h16(wm[i]), 0, 0});
    // Neighbouring colours stand in for the two blurs, so a pass that swapped or ignored them
    // would miss the reference.
    b1.push_back(cols[(i + 1) % cols.size()]);
    b2.push_back(cols[(i + 2) % cols.size()]);
  }
  GpuTex src = row(cols), wt = row(wpx), b1t = row(b1), b2t = row(b2);
  for (const Vec4& p0 : {Vec4{0.8f, -0.3f, 0, 0.2f}, Vec4{0.5f, 0.6f, 0.7f, -0.4f}}) {
    PassUniforms u;
    u.p0 = p0;
    const auto out =
        pass("t_water", src, u, &wt, p0[2] != 0 ? &b1t : nullptr, p0[2] != 0 ? &b2t : nullptr);
    for (size_t i = 0; i < cols.size(); ++i)
      expect_near3(at(out, i), cpu_water(cols[i], wpx[i].x, b1[i], b2[i], u), 4e-3f,
                   std::to_string(i));
  }
  // The strong red far from the water hue keeps its colour entirely.
  PassUniforms u;
  u.p0 = {1, 0, 0, 0};
  expect_near3(at(pass("t_water", src, u, &wt), 2), cols[2], 2e-3f, "red boat");
}

TEST(WaterChain, PassesThroughWithoutItsMap) {
  const auto px = rgba(kColours);
  test::expect_near_all(test::run_edit(px, 8, 1, edit_of("water", R"({"amount": 80})")), px, 2e-3f);
}

// Soft limit: close to d when small, and its size stays below 1/k. lim(0.1, 10) is 0.05.
float lim(float d, float k) { return d / (1 + std::fabs(d) * k); }

V3 cpu_supercontrast(V3 s, float b1, float b2, float nlo, float nhi, const PassUniforms& u) {
  const float l = elum(s);
  // The two ranges do not overlap, so the three weights add up to 1; b2 = 0.45 is pure midtone.
  const float hi = smooth(0.5f, 0.82f, b2), lo = 1 - smooth(0.14f, 0.42f, b2);
  const float md = std::max(0.0f, 1 - hi - lo);
  float c = hi * u.p0[0] + md * u.p0[2] + lo * u.p1[0];
  // The sign is handled apart because pow of a negative base with a fractional exponent is NaN.
  c = (c < 0 ? -1.0f : c > 0 ? 1.0f : 0.0f) * std::pow(std::fabs(c), 0.6f);
  const float df = l - b1;
  const float fine =
      lim(df, 10) * 1.6f * smooth(0.004f, 0.02f, std::fabs(df)) / (1 + 0.9f * std::fabs(c));
  const float detail = fine + lim(b1 - b2, 3) * 2;
  // The curve is zero at the pivot pz, which follows the tonal weights, and fades out far from it.
  const float pz = hi * 0.74f + md * 0.46f + lo * 0.18f, t = (b1 - pz) / 0.2f;
  const float curve = c * 0.45f * (b1 - pz) * std::exp(-0.5f * t * t);
  const float bal = (hi * u.p0[1] + md * u.p0[3] + lo * u.p1[1]) * 0.07f * smooth(0, 0.08f, b1);
  float sum = 0.22f * std::tanh((c * detail + curve + bal) / 0.22f);
  sum *= smooth(0, 0.05f, l);
  // Brightening shrinks near white: b1 = 0.94 leaves 0.4 + 0.15 = 0.55 of it, and from 1 upwards
  // 0.15 remains.
  if (sum > 0) sum *= sat((std::max(b1, 1.0f) - b1) / 0.15f + 0.15f);
  // The margin past the local range is 0.025, growing to 0.075 when nlo equals nhi.
  const float m = 0.025f + 0.5f * std::max(0.0f, 0.1f - (nhi - nlo));
  return scale_luma(s, dec1(std::max(0.0f, std::clamp(l + sum, nlo - m, nhi + m))));
}

TEST(SupercontrastChain, FinalPassOnAFlatPictureAndItsNeutralEdge) {
  // Flat colours: every probe of the halo guard reads the pixel itself.
  for (V3 c : kColours) {
    const V3 s = h16(c);
    GpuTex src = test::upload(6, 6, rgba(std::vector<V3>(36, s)));
    const float l = elum(s);
    for (const auto& [b1, b2] : {std::pair{l - 0.1f, l + 0.2f}, std::pair{l + 0.05f, 0.3f}}) {
      GpuTex t1 = test::upload(6, 6, rgba(std::vector<V3>(36, V3{h16(b1), 0, 0})));
      GpuTex t2 = test::upload(6, 6, rgba(std::vector<V3>(36, V3{h16(b2), 0, 0})));
      PassUniforms u;
      u.p0 = {0.8f, 0.4f, -0.6f, 0.2f};
      u.p1 = {0.5f, -0.3f, 1.5f, 0};
      const auto out = pass("t_supercontrast", src, u, &t1, &t2);
      // On a flat picture the local minimum and maximum are both l. Pixel 14 is column 2, row 2,
      // away from the border.
      const V3 want = cpu_supercontrast(s, h16(b1), h16(b2), l, l, u);
      expect_near3(at(out, 14), want, 3e-3f, "flat");
      // A flat area moves by at most 0.075 in encoded luma.
      EXPECT_LE(std::fabs(elum(at(out, 14)) - std::max(l, 0.0f)), 0.075f + 2e-3f);
    }
  }
  // Every contrast and balance at 0 changes nothing, whatever the smoothings.
  const std::vector<V3> grad = {
      {0.1f, 0.1f, 0.1f}, {0.3f, 0.2f, 0.1f}, {0.6f, 0.6f, 0.7f}, {0.9f, 0.5f, 0.2f}};
  // The blurs differ from the picture, so the detail term is nonzero and only the zero contrast
  // cancels it.
  GpuTex src = row(grad), b = row({{0.7f, 0, 0}, {0.1f, 0, 0}, {0.4f, 0, 0}, {0.9f, 0, 0}});
  PassUniforms u;
  u.p1[2] = 1.5f;
  test::expect_near_all(pass("t_supercontrast", src, u, &b, &b), rgba(grad), 2e-3f);
}

}  // namespace
}  // namespace quenlory
