// Switched pass variants against their unswitched bodies: for the uniforms
// that select them, the switches are the expected ones and the pixels match.
#include <cmath>
#include <random>

#include "engine/look.h"
#include "engine/mask_switches.h"
#include "engine/render.h"
#include "engine/shaders.h"
#include "engine/tool_switches.h"
#include "engine/tool_uniforms.h"
#include "engine/uniforms.h"
#include "support.h"

namespace quenlory {
namespace {

// The uniforms are packed for this size and the source textures are uploaded at it, so both have
// to change together.
constexpr uint32_t kW = 24, kH = 16;

// Colour channels are drawn from [lo, hi) and every fourth float, the alpha, is fixed at 1 without
// using up a draw. The generator is seeded on each call, so the same seed and size give the same
// pixels again and a failing case can be repeated.
std::vector<float> noise(uint32_t w, uint32_t h, unsigned seed, float lo, float hi) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(lo, hi);
  std::vector<float> px(size_t(w) * h * 4);
  for (size_t i = 0; i < px.size(); ++i) px[i] = i % 4 == 3 ? 1.0f : d(rng);
  return px;
}

// Packs the tool's parameters as the engine does, then sets by hand the two flags that say which
// extra textures are bound. They have to agree with the case's aux fields: `base` goes with a
// picture in aux1, `wide` with one in aux2.
PassUniforms light(std::string_view json, bool base, bool wide) {
  PassUniforms u = uniforms::pack_tool_uniforms("light", test::params(json), kW, kH);
  u.flags[2] = base ? 1.0f : 0.0f;
  u.flags[3] = wide ? 1.0f : 0.0f;
  return u;
}

// With its base as guided-filter coefficients in aux1.
PassUniforms fitted(PassUniforms u) {
  u.p1[2] = 1;
  return u;
}

// Builds the mask_shape uniforms by hand. `kind` lands in p1[0] and picks the shape, 0 to 5 in the
// cases below. p2 holds the cosine and sine of -p1y, so the radial case's 0.5 gives about (0.878,
// -0.479) and the default 0 gives (1, 0).
PassUniforms shape(float kind, Vec4 p0, float p1y = 0, float p1z = 0) {
  PassUniforms u;
  u.size = size_of(float(kW), float(kH));
  u.p0 = p0;
  u.p1 = {kind, p1y, p1z, 0};
  u.p2 = {std::cos(-p1y), std::sin(-p1y), 0, 0};
  return u;
}

look::OutputChoice choice(uint8_t profile, bool look_here) {
  look::OutputChoice c;
  c.profile = profile;
  c.look_here = look_here;
  return c;
}

PassUniforms output(look::OutputChoice c) { return look::output_uniforms(c); }

// Says which engine function derives the switches from a case's uniforms.
enum class Pick { Tool, Output, Shape, Fetch };

// One pass body with the uniforms that select its variant. The cases below fill it by position, so
// a new field has to go at the end or every case shifts.
struct Case {
  const char* what;
  const char* pass;  // the body's pass name
  const char* tool;  // for Pick::Tool
  Pick pick;
  PassUniforms u;
  // Compared as a whole vector, so the order of the names counts as well as the names.
  std::vector<std::string_view> want;
  int aux1 = 0, aux2 = 0;  // 0 none, 1 a picture, 2 a 4 x 2 lattice, 3 a 1024 x 1 lookup
};

// Asks the engine's own selection code for the switches, so the test follows the choice a real
// render would make from these uniforms. A mask shape has a single switch, which is wrapped in a
// list to compare like the others.
std::vector<std::string_view> switches_of(const Case& c) {
  switch (c.pick) {
    case Pick::Tool:
      return shaders::tools::pass_switches(c.tool, c.u);
    case Pick::Output:
      return look::output_switches(c.u);
    case Pick::Shape:
      return {masks::shape_switch(c.u)};
    case Pick::Fetch:
      return render::fetch_switches(c.u);
  }
  // The switch handles all four enumerators; this return serves only a value outside them.
  return {};
}

// Each case checks two things: that the uniforms lead to the expected switches, and that the body
// built with those switches draws what the plain body draws from the same inputs.
TEST(PassVariants, SwitchedBodiesGiveTheUnswitchedPixels) {
  // An untouched Geometry is packed into the four parameter vectors, which should be recognised as
  // the identity and give GEO_IDENTITY in the last case.
  Geometry g;
  const auto gb = uniforms::pack_geometry(g, kW, kH);
  PassUniforms geo;
  geo.size = size_of(float(kW), float(kH));
  geo.p0 = gb[0], geo.p1 = gb[1], geo.p2 = gb[2], geo.p3 = gb[3];

  // Turns on look, split and clip warning together. A feature in use shows as the absence of its
  // OUT_NO_ switch, so this case expects only the DCP and grey ones besides OUT_ENCODED.
  look::OutputChoice split = choice(2, true);
  split.split = 0.4f;
  split.clip_warning = true;
  look::OutputChoice hdr = choice(0, false);
  hdr.linear_hdr = true;
  hdr.space = 1;
  // A nonzero size is what drops OUT_NO_DCP from the expected list; the case binds the 4 x 2
  // lattice as aux2 for it.
  look::OutputChoice dcp = choice(0, true);
  dcp.dcp_size = 2;

  // The light cases step through the ways its base is used: none, read from aux1, and applied as
  // coefficients once `fitted` has set p1[2]. Contrast left out of the JSON adds
  // LIGHT_NO_CONTRAST. Each output case ends in exactly one of OUT_ENCODED, OUT_HDR and
  // OUT_LINEAR.
  const std::vector<Case> cases = {
      {"light alone",
       "t_light",
       "light",
       Pick::Tool,
       light(R"({"exposure": 0.6, "whites": 30, "blacks": -20})", false, false),
       {"LIGHT_NO_BASE", "LIGHT_NO_REPAIR", "LIGHT_NO_CONTRAST"}},
      {"light lifting shadows",
       "t_light",
       "light",
       Pick::Tool,
       light(R"({"exposure": -0.3, "shadows": 40, "highlights": 20, "contrast": 30})", true, false),
       {"LIGHT_BASE_READ", "LIGHT_NO_REPAIR"},
       1},
      {"light pulling highlights",
       "t_light",
       "light",
       Pick::Tool,
       light(R"({"exposure": 0.8, "highlights": -60})", true, true),
       {"LIGHT_BASE_READ", "LIGHT_NO_CONTRAST"},
       1,
       1},
      {"light applying its base's coefficients",
       "t_light",
       "light",
       Pick::Tool,
       fitted(light(R"({"exposure": 0.8, "highlights": -60, "contrast": -20})", true, true)),
       {"LIGHT_BASE_FIT"},
       1,
       1},
      {"curves without luma",
       "t_curves",
       "curves",
       Pick::Tool,
       PassUniforms{},
       {"CURVES_NO_LUMA"},
       3},
      {"output plain",
       "output",
       nullptr,
       Pick::Output,
       output(choice(0, false)),
       {"OUT_NO_SPLIT", "OUT_NO_DCP", "OUT_NO_LOOK", "OUT_NO_GREY", "OUT_NO_CLIP", "OUT_ENCODED"}},
      {"output look, split, clip",
       "output",
       nullptr,
       Pick::Output,
       output(split),
       {"OUT_NO_DCP", "OUT_NO_GREY", "OUT_ENCODED"},
       1},
      {"output monochrome",
       "output",
       nullptr,
       Pick::Output,
       output(choice(6, true)),
       {"OUT_NO_SPLIT", "OUT_NO_DCP", "OUT_NO_CLIP", "OUT_ENCODED"}},
      {"output HDR",
       "output",
       nullptr,
       Pick::Output,
       output(hdr),
       {"OUT_NO_SPLIT", "OUT_NO_DCP", "OUT_NO_LOOK", "OUT_NO_GREY", "OUT_NO_CLIP", "OUT_HDR"}},
      {"output DCP",
       "output",
       nullptr,
       Pick::Output,
       output(dcp),
       {"OUT_NO_SPLIT", "OUT_NO_LOOK", "OUT_NO_GREY", "OUT_NO_CLIP", "OUT_ENCODED"},
       0,
       2},
      {"raw look",
       "raw_look",
       nullptr,
       Pick::Output,
       look::raw_look_uniforms(4, 0),
       {"OUT_NO_SPLIT", "OUT_NO_DCP", "OUT_NO_GREY", "OUT_NO_CLIP", "OUT_LINEAR"}},
      {"linear shape",
       "mask_shape",
       nullptr,
       Pick::Shape,
       shape(0, {0.2f, 0.1f, 0.7f, 0.9f}),
       {"SHAPE_LINEAR"}},
      {"radial shape",
       "mask_shape",
       nullptr,
       Pick::Shape,
       shape(1, {0.5f, 0.45f, 0.4f, 0.3f}, 0.5f, 0.6f),
       {"SHAPE_RADIAL"}},
      {"luma shape",
       "mask_shape",
       nullptr,
       Pick::Shape,
       shape(2, {0.3f, 0.7f, 0.1f, 0}),
       {"SHAPE_LUMA"}},
      {"colour shape",
       "mask_shape",
       nullptr,
       Pick::Shape,
       shape(3, {0.6f, 0.4f, 0.2f, 0.3f}, 0.2f),
       {"SHAPE_COLOUR"}},
      {"depth shape",
       "mask_shape",
       nullptr,
       Pick::Shape,
       shape(4, {0.2f, 0.6f, 0.1f, 0}),
       {"SHAPE_DEPTH"},
       1},
      {"map shape", "mask_shape", nullptr, Pick::Shape, shape(5, {}), {"SHAPE_MAP"}, 1},
      {"no geometry", "fetch_geo", nullptr, Pick::Fetch, geo, {"GEO_IDENTITY"}},
  };

  // The source runs from -0.1 to 1.6, so negative values and values above 1 pass through both
  // bodies too. Each texture has its own seed, so reading the wrong one changes the pixels.
  GpuTex src = test::upload(kW, kH, noise(kW, kH, 3, -0.1f, 1.6f));
  GpuTex picture = test::upload(kW, kH, noise(kW, kH, 5, 0.0f, 1.0f));
  GpuTex lattice = test::upload(4, 2, noise(4, 2, 9, 0.0f, 1.0f));
  GpuTex lookup = test::upload(1024, 1, noise(1024, 1, 11, 0.0f, 1.0f));
  // Hands out pointers to the textures above, which therefore have to outlive the loop; 0 leaves
  // the slot unbound.
  auto aux = [&](int k) -> const GpuTex* {
    if (k == 1) return &picture;
    if (k == 2) return &lattice;
    if (k == 3) return &lookup;
    return nullptr;
  };

  // A wrong switch list is only an EXPECT, and the variant is built from `got`, so the pixels are
  // still compared for the switches the engine really chose.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string_view> got = switches_of(c);
    EXPECT_EQ(got, c.want);
    const std::string_view body = shaders::body(c.pass);
    const shaders::Variant v = shaders::variant(c.pass, body, got);
    // The variant needs a pass name of its own. This is an ASSERT, so a failure ends the test and
    // the cases after it do not run.
    ASSERT_NE(v.pass, c.pass);
    const auto plain = test::run(c.pass, body, src, c.u, aux(c.aux1), aux(c.aux2));
    const auto fast = test::run(v.pass, v.text, src, c.u, aux(c.aux1), aux(c.aux2));
    test::expect_near_all(fast, plain, 1e-5f);
  }
}

// Mixes an edit through a mask of one shape in two ways and expects the same picture: mix_mask
// working straight from the edit, and the mask rendered to a texture that the mix_mask body then
// reads.
TEST(PassVariants, OneShapeMasksMixInOnePass) {
  Engine& e = test::engine();
  const std::vector<float> input = noise(kW, kH, 13, 0.0f, 1.5f);
  const std::vector<float> result = noise(kW, kH, 17, 0.0f, 1.5f);
  MaskShape linear, radial;
  linear.v = MaskShape::Linear{{0.1f, 0.2f}, {0.8f, 0.7f}};
  radial.v = MaskShape::Radial{{0.5f, 0.5f}, {0.4f, 0.3f}, 20, 50};
  for (const MaskShape& shape : {linear, radial}) {
    Edit edit;
    edit.mask = Mask{};
    edit.mask->nodes.push_back(MaskNode{});
    edit.mask->nodes[0].shape = shape;
    const auto one = test::record([&](gpu::CommandEncoder& enc) {
      return e.mix_mask(enc, test::upload(kW, kH, input), test::upload(kW, kH, result), edit, {});
    });
    // The mask drawn on its own, then mixed.
    GpuTex in = test::upload(kW, kH, input), res = test::upload(kW, kH, result);
    // The inputs are uploaded outside the lambda because two passes use them: `in` feeds the mask
    // and is also the mix's source, with the result as aux1 and the mask as aux2. The mask is
    // released only after the pass that reads it has been recorded.
    const auto two = test::record([&](gpu::CommandEncoder& enc) {
      GpuTex m = e.render_mask(enc, in, *edit.mask, {});
      GpuTex out = e.acquire_target(kW, kH, gpu::TextureFormat::Rgba16Float);
      e.run_pass(enc, "mix_mask", shaders::body("mix_mask"), out, in, &res, &m, nullptr, {});
      e.release_target(std::move(m));
      return out;
    });
    // The mask is not rounded to a half float on the way.
    test::expect_near_all(one, two, 2e-3f);
  }
}

}  // namespace
}  // namespace quenlory
