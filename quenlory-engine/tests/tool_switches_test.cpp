// The switches of the tool and layer passes: which ones the uniforms select,
// and that each switched variant gives the pixels of the plain body for them.
#include <random>

#include "engine/params.h"
#include "engine/place.h"
#include "engine/shaders.h"
#include "engine/tool_layers.h"
#include "engine/tool_shaders.h"
#include "engine/tool_switches.h"
#include "engine/tool_uniforms.h"
#include "lib/luma_blur.h"
#include "tool_math.h"

namespace quenlory {
namespace {

using namespace tm;

// The height is a multiple of 4, so the packed luma rows further down fill their texels exactly.
constexpr uint32_t kW = 16, kH = 8;

// Colours from below black to above white, different at every pixel so the
// ring and gradient taps see detail.
GpuTex noise(uint32_t seed, float lo, float hi, uint32_t w = kW, uint32_t h = kH) {
  // A fixed seed gives the same picture on each run, and different seeds keep the inputs of one
  // pass apart: two textures swapped by a variant would change the result.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(lo, hi);
  std::vector<V3> px(size_t(w) * h);
  for (V3& c : px) c = {d(rng), d(rng), d(rng)};
  return test::upload(w, h, rgba(px));
}

// Unlike tm::pass, this takes the body explicitly and leaves the flags alone, so a plain body and
// its variant can be run with identical uniforms.
std::vector<float> run(std::string_view pass, std::string_view body, const GpuTex& src,
                       PassUniforms u, const std::array<const GpuTex*, 3>& aux) {
  u.size = size_of(float(src.width), float(src.height));
  return test::run(pass, body, src, u, aux[0], aux[1], aux[2]);
}

void expect_same(const std::vector<float>& got, const std::vector<float>& want,
                 const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  // The tolerance has an absolute and a relative part: near 0 it is 2e-6, at 1 it is 4e-6. It
  // leaves room for rounding in differently arranged arithmetic, not for a different formula.
  for (size_t i = 0; i < got.size(); ++i)
    ASSERT_NEAR(got[i], want[i], 2e-6f + 2e-6f * std::fabs(want[i])) << what << " at " << i;
}

// Switches are derived from the uniforms, then the plain body and the switched variant run on the
// same source, uniforms and textures. A switch that removes a term which still counts shows up as
// a pixel difference. The preparation step is not run here, so the loop fills in by hand the slots
// it would have written.
TEST(ToolSwitches, VariantsGiveThePixelsOfThePlainBody) {
  // Reaches below 0 and above 1 so that clamps which a variant might lose are exercised.
  const GpuTex src = noise(1, -0.05f, 1.4f);
  const GpuTex smooth = noise(2, 0.0f, 1.0f);
  const GpuTex bands = noise(3, 0.0f, 1.0f);
  const GpuTex person = noise(4, 0.0f, 1.0f);
  const GpuTex mean = flat(1, 1, {0.6f, 0.03f, -0.02f});
  const GpuTex strip = noise(5, 0.0f, 1.0f, 4, 2);  // a 2-point table
  const GpuTex stats = flat(1, 1, {0.01f, 0.12f, 0.7f});
  const GpuTex top = noise(9, 0.0f, 1.0f);
  const GpuTex gain = noise(10, -1.0f, 1.0f);
  struct Case {
    const char* tool;
    const char* json;
    // A null entry stands for an unbound slot; the loop turns it into a zero flag.
    std::array<const GpuTex*, 3> aux;
    // Compared in order as well as content, so the names must be listed in the order pass_switches
    // emits them.
    std::vector<std::string_view> want;
  } cases[] = {
      {"color", R"({"saturation": 20})", {}, {"COLOR_NO_CAST", "COLOR_NO_VIB"}},
      {"color", R"({"vibrance": -40, "cast": 50})", {&mean}, {}},
      {"color", R"({"vibrance": 40})", {}, {"COLOR_NO_CAST"}},
      {"hsl", R"({"orangeS": -20, "blueL": -15})", {}, {"HSL_NO_HUE"}},
      {"hsl", R"({"magentaH": 30, "redL": 20})", {}, {"HSL_NO_SAT"}},
      {"hsl", R"({"aquaH": -30, "greenS": 40})", {}, {"HSL_NO_LUM"}},
      {"grade",
       R"({"shadowHue": 210, "shadowSat": 30, "highHue": 45, "highSat": 20})",
       {},
       {"GRADE_NO_MID", "GRADE_NO_GLOBAL"}},
      {"grade",
       R"({"midHue": 100, "midLum": 20, "globalHue": 300, "globalSat": 10, "shadowLum": -30})",
       {},
       {"GRADE_NO_HIGH"}},
      {"structure",
       R"({"amount": 40})",
       {&bands},
       {"STRUCT_NO_TEXTURE", "STRUCT_NO_CLARITY", "STRUCT_NO_PEOPLE"}},
      {"structure",
       R"({"clarity": -50, "texture": 60})",
       {&bands, &person},
       {"STRUCT_NO_STRUCTURE"}},
      {"sharpen", R"({"amount": 80, "detail": 60})", {&smooth}, {"SHARPEN_NO_MASK"}},
      {"sharpen", R"({"amount": 80, "masking": 50})", {&smooth, &bands}, {}},
      {"grain", R"({"amount": 60, "roughness": 0})", {}, {"GRAIN_NO_ROUGH"}},
      {"grain", R"({"amount": 60})", {}, {}},
      {"lut", R"({"amount": 100})", {}, {"LUT_ABSENT"}},
      {"lut", R"({"amount": 70})", {&strip}, {"LUT_NO_CONTRAST", "LUT_NO_SAT"}},
      {"film", R"({"amount": 70, "contrast": 40, "saturation": -30})", {&strip}, {}},
      {"enhance", R"({"amount": 60})", {nullptr, &smooth, &stats}, {"ENHANCE_NO_SKY"}},
      {"enhance", R"({"amount": 60, "sky": 40})", {&person, &smooth, &stats}, {}},
      {"dodgeburn", R"({"amount": 80})", {nullptr, &person}, {"DODGE_NO_LIGHT"}},
      {"dodgeburn", R"({"amount": 80})", {&person}, {"DODGE_NO_DARK"}},
      {"depthlight", R"({"amount": 50, "focus": 60})", {}, {"DEPTH_NO_MAP"}},
      {"depthlight", R"({"amount": 50, "warmth": 40})", {&smooth}, {}},
      {"highkey", R"({"amount": 70, "glow": 0})", {}, {"HIGHKEY_NO_GLOW"}},
      {"highkey", R"({"amount": 70})", {&smooth}, {}},
      {"harmony",
       R"({"brilliance": 40, "warmth": 20})",
       {},
       {"HARMONY_NO_CONTRAST", "HARMONY_NO_OFFSETS"}},
      {"harmony", R"({"contrast": 40, "contrastHue": 30, "midRed": 20})", {}, {}},
      {"overlay", R"({"amount": 80})", {}, {"OVERLAY_ABSENT"}},
      {"overlay",
       R"({"amount": 80, "blend": "multiply", "behind": true})",
       {&top, &person},
       {"OVERLAY_NO_SKY", "OVERLAY_MODE_1"}},
      {"overlay",
       R"({"amount": 80, "blend": "soft light", "behind": true, "sky": true})",
       {&top, nullptr, &person},
       {"OVERLAY_NO_SUBJECT", "OVERLAY_MODE_3"}},
      {"overlay",
       R"({"amount": 80, "blend": "normal", "sky": true})",
       {&top},
       {"OVERLAY_NO_SUBJECT", "OVERLAY_NO_SKY", "OVERLAY_MODE_4"}},
      {"aidenoise", R"({"amount": 80})", {}, {"AI_ABSENT"}},
      {"aidenoise", R"({"amount": 80})", {&gain}, {"AI_NO_DETAIL"}},
      {"restore", R"({"detail": 40})", {&gain, &smooth}, {}},
      {"aidenoise", R"({"detail": 0})", {&gain, &smooth}, {"AI_NO_DETAIL"}},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.tool) + " " + c.json;
    PassUniforms u = uniforms::pack_tool_uniforms(c.tool, test::params(c.json), kW, kH);
    // p0[3] is the protection strength that depends on a person map being there, so it follows the
    // second texture. At 0 the switch STRUCT_NO_PEOPLE is expected.
    if (std::string_view(c.tool) == "structure") u.p0[3] = c.aux[1] ? 1.0f : 0.0f;
    if (std::string_view(c.tool) == "lut" || std::string_view(c.tool) == "film") {
      const ParamMap p = test::params(c.json);
      // Amount, points per axis, contrast and saturation. The 2 must match the 4 x 2 strip above;
      // with another count the pass would look up the wrong texels. Absent contrast and saturation
      // come out as 0, which selects LUT_NO_CONTRAST and LUT_NO_SAT.
      u.p0 = {params::pct(p, "amount", 75), 2, params::pct(p, "contrast"),
              params::pct(p, "saturation")};
    }
    const std::string_view tool = c.tool;
    // The placement depends on the size of the overlay picture, so it can be computed only when
    // one is bound. It comes before the switches are read from u.
    if (tool == "overlay" && c.aux[0])
      place::place_overlay(u, test::params(c.json), c.aux[0]->width, c.aux[0]->height, kW, kH);
    // The strength is fixed at 0.8 here, whatever amount the JSON gives; the detail still comes
    // from the JSON. A detail of 0 yields AI_NO_DETAIL even when the second texture is bound.
    if (tool == "aidenoise" || tool == "restore")
      u.p0 = {0.8f, params::pct(test::params(c.json), "detail"), 0, 0};
    // Slots map to flags 2, 3 and 1 in that order. They must be set before pass_switches runs,
    // since it reads them to tell a missing texture: lut with no strip gives LUT_ABSENT.
    u.flags[2] = c.aux[0] ? 1.0f : 0.0f;
    u.flags[3] = c.aux[1] ? 1.0f : 0.0f;
    u.flags[1] = c.aux[2] ? 1.0f : 0.0f;
    const auto switches = shaders::tools::pass_switches(c.tool, u);
    EXPECT_EQ(switches, c.want) << what;

    // The unswitched body is the reference. Both runs get the same u, whose flags still describe
    // the bound textures, so the switches are the one difference.
    const shaders::tools::ToolPass plain = shaders::tools::shader_for_tool(c.tool);
    const shaders::Variant v = shaders::variant(plain.pass, plain.body, switches);
    const std::vector<float> want = run(plain.pass, plain.body, src, u, c.aux);
    const std::vector<float> got = run(v.pass, v.text, src, u, c.aux);
    expect_same(got, want, what);
  }
}

// The sequencer's half-float result against a pass read back in full floats.
void expect_same_in_half(const std::vector<float>& got, const std::vector<float>& want,
                         const std::string& what) {
  // Fatal in this helper, so a short result is not read past its end.
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i)
    ASSERT_NEAR(got[i], h16(want[i]), 1e-6f + std::fabs(want[i]) / 1024) << what << " at " << i;
}

// Inputs the uniforms leave unread are not made; the sequencer's result is the
// plain body's with them bound.
TEST(ToolSwitches, InputsThatCannotShowAreNotMade) {
  const GpuTex src = noise(11, -0.05f, 1.4f);
  const GpuTex other = noise(12, 0.0f, 1.0f);
  // Read back from the texture, so the sequencer starts from the same half-float values that the
  // direct passes sample.
  const std::vector<float> px = test::read(src);
  const auto via_edit = [&](const char* tool, const char* json) {
    return test::run_edit(px, kW, kH, test::edit_of(tool, json), {});
  };
  // Packs the uniforms and looks up the pass without running it. The textures serve here just to
  // set their flags; the ones actually sampled are bound in run.
  const auto plain = [&](const char* tool, const char* json, const GpuTex* a1, const GpuTex* a2) {
    PassUniforms u = uniforms::pack_tool_uniforms(tool, test::params(json), kW, kH);
    u.flags[2] = a1 ? 1.0f : 0.0f;
    u.flags[3] = a2 ? 1.0f : 0.0f;
    const shaders::tools::ToolPass p = shaders::tools::shader_for_tool(tool);
    return std::pair{u, p};
  };

  // Sharpen without masking: no second blur. Its full-size blur is of the
  // luma alone, in its own layout.
  const char* sharp = R"({"amount": 80, "radius": 2})";
  // other is flagged and bound as the mask although masking is off. If the pass let it show, the
  // noise would make the result differ from the sequencer's, which is the point of the comparison.
  auto [su, sp] = plain("sharpen", sharp, &src, &other);
  // The radius, written here by hand because no preparation runs on this block.
  su.p1[0] = 2;
  // The blur is made with the engine's own function, at the radius times the engine's scale, so
  // that both sides sharpen against the same blur.
  std::vector<float> blurred = test::record([&](gpu::CommandEncoder& enc) {
    return luma_blur(test::engine(), enc, src, test::engine().scale * 2);
  });
  // The blur has a quarter as many rows as the picture, rounded up: 8 rows give (8 + 3) / 4 = 2.
  const GpuTex b1 = test::upload(kW, (kH + 3) / 4, blurred);
  // The reference has to be this variant, because the plain body expects a blur of the picture's
  // own layout.
  const shaders::Variant luma = shaders::variant(sp.pass, sp.body, {"SHARPEN_LUMA"});
  expect_same_in_half(via_edit("sharpen", sharp), run(luma.pass, luma.text, src, su, {&b1, &other}),
                      "sharpen");

  // High key without glow: no wide blur.
  const char* key = R"({"amount": 70, "glow": 0})";
  // A noise texture takes the place of the wide blur. With glow at 0 it must leave no trace in the
  // result.
  auto [hu, hp] = plain("highkey", key, &other, nullptr);
  expect_same_in_half(via_edit("highkey", key), run(hp.pass, hp.body, src, hu, {&other}),
                      "highkey");
}

TEST(ToolSwitches, EachBlendModeVariantGivesThePixelsOfThePlainBody) {
  const GpuTex base = noise(6, -0.05f, 1.4f);
  const GpuTex top = noise(7, -0.05f, 1.4f);
  const GpuTex mask = noise(8, 0.0f, 1.0f);
  // Walks the numeric codes, so the Blend values have to run without gaps from 0 to Luminosity; a
  // mode placed after Luminosity would not be covered.
  for (int code = 0; code <= int(Blend::Luminosity); ++code) {
    Layer layer;
    layer.blend = Blend(code);
    // Partial opacity, together with the noisy mask, keeps the base visible in the result, so the
    // mixing is compared as well as the blend formula.
    layer.opacity = 80;
    const std::string_view sw = layers::blend_switch(layer.blend);
    // The switch name carries the enum's number, so renumbering the modes also changes which
    // variant is chosen.
    EXPECT_EQ(sw, "BLEND_CODE_" + std::to_string(code));
    const std::string_view body = shaders::body("blend_layer");
    const shaders::Variant v = shaders::variant("blend_layer", body, {sw});
    const PassUniforms u = layers::blend_uniforms(layer);
    expect_same(run(v.pass, v.text, base, u, {&top, &mask}),
                run("blend_layer", body, base, u, {&top, &mask}), "code " + std::to_string(code));
  }
}

}  // namespace
}  // namespace quenlory
