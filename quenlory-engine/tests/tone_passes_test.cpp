// The light, white balance and curves passes on llvmpipe against their
// formulas on the processor, with the inputs the sequencer prepares.
#include <algorithm>

#include "contract/json.h"
#include "engine/shaders.h"
#include "engine/tool_shaders.h"
#include "engine/tool_uniforms.h"
#include "engine/wb.h"
#include "support.h"

namespace quenlory {
namespace {

using test::edit_of;
using test::engine;
using test::params;
using test::run_edit;
using test::srgb_dec;
using test::srgb_enc;

// Hermite step: 0 at or below e0, 1 at or above e1, 0.5 halfway. The edges must differ, since
// their distance is the divisor.
float smooth01(float e0, float e1, float x) {
  float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

// "t_light" without the highlight colour repair; base is the smoothed
// encoded luma, absent when the pass gets no aux1.
std::array<float, 3> light_cpu(std::array<float, 3> s, const PassUniforms& u,
                               std::optional<float> base) {
  // The slider value counts in stops: 1 doubles the linear colour, -0.5 scales it by about 0.71.
  const float gain = std::exp2(u.p0[0]);
  std::array<float, 3> c = {s[0] * gain, s[1] * gain, s[2] * gain};
  if (base) {
    // The base was smoothed before exposure, so it is decoded, given the same gain and encoded
    // again. Without this the highlight and shadow weights would follow the old brightness.
    const float b = srgb_enc(std::max(srgb_dec(*base) * gain, 0.0f));
    // The two ranges overlap between 0.45 and 0.6, where both sliders act on a pixel.
    const float hi = smooth01(0.45f, 1, b), lo = 1 - smooth01(0.05f, 0.6f, b);
    const float fh = u.p0[2] < 0 ? 1.15f : 0.9f, fs = u.p0[3] > 0 ? 1.9f : 1.3f;
    // The last factor holds back the shadow slider near black: at b = 0 it is smooth01(-0.02,
    // 0.12, 0.02), about 0.2.
    const float ev = u.p0[2] * fh * hi + u.p0[3] * fs * lo * smooth01(-0.02f, 0.12f, b + 0.02f);
    for (float& v : c) v *= std::exp2(ev);
  }
  const float l = test::luma(std::max(c[0], 0.0f), std::max(c[1], 0.0f), std::max(c[2], 0.0f));
  float n = srgb_enc(l);
  // Kept so that an untouched tone can be recognised below, which skips the encode and decode
  // round trip.
  const float a = n;
  n += u.p1[0] * 0.22f * smooth01(0.3f, 1, n) * std::max(n, 0.0f);
  // Blacks reads the n that whites has already moved, so swapping these two steps changes the
  // result.
  n += u.p1[1] * 0.16f * (1 - smooth01(0, 0.45f, n));
  // Contrast bends each side of 0.46 with a power that holds 0, 0.46 and 1 in place. With p0[1] =
  // 0.8, kc is 1.72 and n = 0.23 falls to 0.46 * 0.5^1.72, about 0.14. Values at or beyond 0 and 1
  // skip the curve, where the power's base could turn negative.
  if (n > 0 && n < 1 && u.p0[1] != 0) {
    const float m = 0.46f, kc = u.p0[1] > 0 ? 1 + 0.9f * u.p0[1] : 1 + 0.6f * u.p0[1];
    n = n < m ? m * std::pow(n / m, kc) : 1 - (1 - m) * std::pow((1 - n) / (1 - m), kc);
  }
  if (n == a) return c;
  const float y = srgb_dec(n);
  // Scaling by y / l keeps the ratios between the channels. Close to black that quotient is
  // unstable, so the luma difference is added to each channel instead.
  if (l > 1e-5f) return {c[0] * y / l, c[1] * y / l, c[2] * y / l};
  return {c[0] + y - l, c[1] + y - l, c[2] + y - l};
}

// The tests upload these as a 6 x 1 picture with the width written out, and the bases below pair
// with them by index, so a change in their number has to be made there too.
const std::vector<std::array<float, 3>> kColours = {{0.02f, 0.03f, 0.01f}, {0.1f, 0.2f, 0.05f},
                                                    {0.3f, 0.01f, 0.2f},   {0.5f, 0.5f, 0.5f},
                                                    {0.9f, 0.7f, 0.4f},    {1.4f, 1.2f, 1.1f}};

// Alpha is 0.75 rather than 1 so that a pass overwriting it would show; the value is exact in
// binary floating point.
std::vector<float> pixels_of(const std::vector<std::array<float, 3>>& colours) {
  std::vector<float> px;
  for (auto c : colours) px.insert(px.end(), {c[0], c[1], c[2], 0.75f});
  return px;
}

TEST(LightPass, MatchesItsFormulaForEverySlider) {
  const std::string_view body = shaders::body("t_light");
  GpuTex src = test::upload(6, 1, pixels_of(kColours));
  // aux1: a smoothed base that differs from the pixels' own luma.
  const std::vector<float> bases = {0.05f, 0.2f, 0.35f, 0.5f, 0.8f, 0.95f};
  std::vector<float> aux;
  for (float b : bases) aux.insert(aux.end(), {b, b, b, 1});
  GpuTex smooth = test::upload(6, 1, aux);
  struct Case {
    const char* json;
    bool with_base;
  } cases[] = {
      {R"({})", false},
      {R"({"exposure": 1})", false},
      {R"({"exposure": -0.5, "contrast": 60})", false},
      {R"({"contrast": -70})", false},
      {R"({"whites": 80, "blacks": -40})", false},
      {R"({"highlights": 60, "shadows": 50})", true},
      {R"({"highlights": 60, "shadows": 50})", false},  // no aux1: both ignored
      {R"({"highlights": -40, "shadows": -30, "exposure": 0.3})", true},
  };
  for (const Case& c : cases) {
    auto p = parse_json(c.json);
    PassUniforms u = uniforms::pack_tool_uniforms("light", *p->as_object(), 6, 1);
    // The flag has to agree with whether aux1 is handed over and whether light_cpu gets a base, so
    // it is set by hand for each case.
    u.flags[2] = c.with_base ? 1.0f : 0.0f;
    auto out = test::run("t_light", body, src, u, c.with_base ? &smooth : nullptr);
    for (size_t i = 0; i < kColours.size(); ++i) {
      auto want = light_cpu(kColours[i], u, c.with_base ? std::optional(bases[i]) : std::nullopt);
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(out[i * 4 + k], want[k], 2e-3f * std::max(1.0f, want[k])) << c.json << " " << i;
      EXPECT_EQ(out[i * 4 + 3], 0.75f);
    }
  }
}

TEST(LightPass, NeutralSlidersAndPivotKeepValues) {
  const std::vector<float> px = pixels_of(kColours);
  auto same = test::run("t_light", shaders::body("t_light"), test::upload(6, 1, px), {});
  test::expect_near_all(same, px, 1e-3f);
  // Contrast leaves the pivot 0.46 (encoded) alone.
  const float g = srgb_dec(0.46f) / test::luma(1, 1, 1);
  PassUniforms u;
  // At the pivot n / m and (1 - n) / (1 - m) are both 1, so either branch returns 0.46 whatever
  // the exponent; here that is 1.72.
  u.p0 = {0, 0.8f, 0, 0};
  auto out = test::run("t_light", shaders::body("t_light"), test::upload(1, 1, {g, g, g, 1}), u);
  EXPECT_NEAR(out[0], g, 1e-3);
}

TEST(LightPass, SequencerBindsTheSmoothedBaseForHighlightsAndShadows) {
  // A uniform picture smooths to its own encoded luma.
  const std::array<float, 3> c = {0.6f, 0.55f, 0.5f};
  const std::vector<float> px = pixels_of(std::vector(4, c));
  const float base = srgb_enc(test::luma(c[0], c[1], c[2]));
  // Highlights are positive or unset here, because light_cpu leaves out the colour repair. The
  // second case adds whites to cover the tone step after the base has acted.
  for (const char* json : {R"({"highlights": 30.0})", R"({"shadows": -30.0, "whites": 20.0})"}) {
    Edit e = edit_of("light", json);
    PassUniforms u = uniforms::pack_tool_uniforms("light", e.params, 2, 2);
    auto want = light_cpu(c, u, base);
    auto out = run_edit(px, 2, 2, e);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[k], want[k], 3e-3) << json;
  }
}

// The luma lies between 0.2 and 0.4, so its encoded value is past 0.45, where highlights begin to
// act: the slider does change these pixels.
TEST(LightPass, NegativeHighlightsOnDullPixelsLeaveTheirColour) {
  // Below mx 0.6 the colour repair never runs, so the formula holds with aux2 bound.
  const std::array<float, 3> c = {0.4f, 0.3f, 0.2f};
  const std::vector<float> px = pixels_of(std::vector(4, c));
  Edit e = edit_of("light", R"({"highlights": -50.0})");
  PassUniforms u = uniforms::pack_tool_uniforms("light", e.params, 2, 2);
  auto want = light_cpu(c, u, srgb_enc(test::luma(c[0], c[1], c[2])));
  auto out = run_edit(px, 2, 2, e);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[k], want[k], 3e-3);
}

TEST(BalancePass, AppliesTheSolvedMatrix) {
  const std::vector<float> px = pixels_of(kColours);
  RenderInputs in;
  in.as_shot_kelvin = 4300;
  auto out = run_edit(px, 6, 1, edit_of("balance", R"({"temp": 35.0, "tint": -20.0})"), in);
  // The same as-shot temperature must go to the render and to this call, or the two matrices
  // differ. The nine values are read row by row.
  const auto m = wb::balance_matrix(35, -20, 4300);
  for (size_t i = 0; i < kColours.size(); ++i)
    for (int r = 0; r < 3; ++r) {
      const float want =
          m[r * 3] * kColours[i][0] + m[r * 3 + 1] * kColours[i][1] + m[r * 3 + 2] * kColours[i][2];
      EXPECT_NEAR(out[i * 4 + r], want, 2e-3f * std::max(1.0f, want)) << i;
    }
  // An identity matrix returns the source.
  PassUniforms u;
  // Each of p0, p1 and p2 carries one matrix row in its first three components.
  u.p0 = {1, 0, 0, 0};
  u.p1 = {0, 1, 0, 0};
  u.p2 = {0, 0, 1, 0};
  test::expect_near_all(
      test::run("t_balance", shaders::body("t_balance"), test::upload(6, 1, px), u), px, 1e-3f);
}

TEST(CurvesPass, ChannelAndLuminanceCurvesOnEncodedValues) {
  const std::vector<float> px = pixels_of(kColours);
  // Identity curves give the source back, the encoded 1.2 included.
  auto same = run_edit(px, 6, 1, edit_of("curves", R"({"rgb": [[0, 0], [0.5, 0.5], [1, 1]]})"));
  test::expect_near_all(same, px, 3e-3f);

  // Red halved on the encoded scale; whatever lies beyond 1 comes back on top.
  auto red = run_edit(px, 6, 1, edit_of("curves", R"({"r": [[0, 0], [1, 0.5]]})"));
  for (size_t i = 0; i < kColours.size(); ++i) {
    const float e = srgb_enc(kColours[i][0]);
    // For the last colour, red 1.4 encodes to about 1.16: the curve gives 0.5 for the part up to 1
    // and 0.16 is added, so about 0.66 is decoded.
    const float want = srgb_dec(0.5f * std::min(e, 1.0f) + std::max(e - 1, 0.0f));
    EXPECT_NEAR(red[i * 4], want, 3e-3f) << i;
    // Green must stay put, which shows that the red curve does not leak into another channel.
    EXPECT_NEAR(red[i * 4 + 1], kColours[i][1], 3e-3f) << i;
  }

  // A luminance curve lifting everything to at least 0.5 (encoded) rescales the luma.
  auto lum = run_edit(px, 6, 1, edit_of("curves", R"({"luma": [[0, 0.5], [1, 1]]})"));
  for (size_t i = 0; i < kColours.size(); ++i) {
    const auto& c = kColours[i];
    const float l = srgb_enc(test::luma(c[0], c[1], c[2]));
    const float y = srgb_dec(0.5f + 0.5f * std::min(l, 1.0f) + std::max(l - 1, 0.0f));
    // All three channels share one factor, so hue is kept; an encoded luma of 0.6 becomes 0.8. The
    // division needs a luma above zero, which these colours have.
    const float k = y / test::luma(c[0], c[1], c[2]);
    for (int j = 0; j < 3; ++j)
      EXPECT_NEAR(lum[i * 4 + j], c[j] * k, 4e-3f * std::max(1.0f, c[j] * k)) << i;
  }
}

}  // namespace
}  // namespace quenlory
