// What the preparation of each single-pass tool binds and writes into its
// uniforms, with and without the inputs it looks for.
#include "engine/tool_inputs.h"
#include "engine/tool_uniforms.h"
#include "support.h"

namespace quenlory {
namespace {

using test::engine;

// Results copied out of an EditContext that is gone by the time the caller looks at them. bound
// says which of the three aux slots were non-null. The pointers in aux serve to compare
// identities, between slots or with a map the caller still holds; those that led into the
// context's temps must not be followed.
struct Prepared {
  std::array<bool, 3> bound{};
  std::array<const GpuTex*, 3> aux{};
  PassUniforms u;
};

// Runs a tool's preparation without its pass: the uniforms are packed first, then the function
// found by prepare_for may bind aux textures and overwrite uniform slots. A tool with no such
// function keeps its packed uniforms. The source is a flat 0.3, so the checks rest on bindings and
// uniforms, not on pixels.
Prepared prepare(const Edit& e, const RenderInputs& in, uint32_t w = 8, uint32_t h = 4) {
  GpuTex src = test::upload(w, h, std::vector<float>(size_t(w) * h * 4, 0.3f));
  auto enc = engine().device.create_command_encoder("test");
  EditContext ctx(engine(), enc, src, e, in, uniforms::pack_tool_uniforms(e.tool, e.params, w, h));
  if (auto p = inputs::prepare_for(e.tool)) p(ctx);
  // Work recorded by the preparation may write to the context's temps, so it is submitted before
  // those targets go back to the engine below.
  engine().queue.submit(enc.finish());
  Prepared out;
  for (int i = 0; i < 3; ++i) out.bound[i] = ctx.aux[i] != nullptr;
  out.aux = ctx.aux;
  out.u = ctx.u;
  for (GpuTex& t : ctx.temps) engine().release_target(std::move(t));
  return out;
}

GpuTex grey(uint32_t w = 2, uint32_t h = 2) {
  return test::upload(w, h, std::vector<float>(size_t(w) * h * 4, 0.5f));
}

// The sign of a parameter can decide a binding: light fills two slots at highlights -30 but one at
// 30. So can a map: structure fills the third slot unless a person map is present and
// protectPeople is left on.
TEST(ToolInputs, WhatEachToolBinds) {
  RenderInputs none;
  RenderInputs maps;
  maps.maps[Aux::Subject] = grey();
  maps.maps[Aux::Person] = grey();
  struct Case {
    const char* tool;
    const char* json;
    // Held by reference, so none and maps above must outlive the table.
    const RenderInputs& in;
    std::array<bool, 3> bound;
  } cases[] = {
      {"light", R"({})", none, {false, false, false}},
      {"light", R"({"highlights": -30})", none, {true, true, false}},
      {"light", R"({"highlights": 30})", none, {true, false, false}},
      {"light", R"({"shadows": -10})", none, {true, false, false}},
      {"color", R"({"cast": 0})", none, {false, false, false}},
      {"color", R"({"cast": 20})", none, {true, false, false}},
      {"enhance", R"({"amount": 20})", none, {false, true, true}},
      {"dramatic", R"({"amount": 20})", none, {true, true, false}},
      {"structure", R"({"amount": 20})", maps, {true, true, false}},
      {"structure", R"({"amount": 20, "protectPeople": false})", maps, {true, true, true}},
      {"structure", R"({"amount": 20})", none, {true, true, true}},
      // At radius 1 the luma rows its ring reads take aux3.
      {"sharpen", R"({"amount": 20, "masking": 30})", none, {true, true, true}},
      {"sharpen", R"({"amount": 20})", none, {true, false, true}},
      {"sharpen", R"({"amount": 20, "radius": 2})", none, {true, false, false}},
      {"rawdetail", R"({"amount": 20})", none, {true, true, false}},
      {"dodgeburn",
       R"({"dark": [{"points": [[0.5, 0.5]], "size": 0.2, "softness": 0.5, "flow": 1}]})",
       none,
       {false, true, false}},
      {"dodgeburn", R"({"light": 3})", none, {false, false, false}},
      {"curves", R"({})", none, {true, false, false}},
      {"balance", R"({"temp": 10})", none, {false, false, false}},
      {"lut", R"({"asset": "teal"})", none, {false, false, false}},
      {"overlay", R"({"sky": true})", maps, {false, true, false}},
      {"depthlight", R"({"amount": 20})", none, {false, false, false}},
      {"highkey", R"({"amount": 20})", none, {true, false, false}},
      {"highkey", R"({"amount": 20, "glow": 0})", none, {false, false, false}},
      {"aidenoise", R"({"result": "r"})", none, {false, true, false}},
      {"aidenoise", R"({"result": "r", "detail": 0})", none, {false, false, false}},
      {"aisharpen", R"({"result": "r"})", none, {false, false, false}},
  };
  for (const Case& c : cases) {
    Prepared p = prepare(test::edit_of(c.tool, c.json), c.in);
    EXPECT_EQ(p.bound, c.bound) << c.tool << " " << c.json;
  }
}

TEST(ToolInputs, SharpenBlursTheSourceOnceAtRadiusOne) {
  Prepared one = prepare(test::edit_of("sharpen", R"({"masking": 30})"), {});
  EXPECT_TRUE(one.bound[1]);
  // Equal pointers show that both slots share one blur at radius 1; at radius 2 the mask has a
  // texture of its own.
  EXPECT_EQ(one.aux[0], one.aux[1]);
  Prepared two = prepare(test::edit_of("sharpen", R"({"masking": 30, "radius": 2})"), {});
  EXPECT_TRUE(two.bound[1]);
  EXPECT_NE(two.aux[0], two.aux[1]);
}

TEST(ToolInputs, UniformChanges) {
  Prepared sharp = prepare(test::edit_of("sharpen", R"({"radius": 10})"), {});
  // The radius ends up within 0.5 and 4: a request of 10 comes out as 4, and 0.1 as 0.5.
  EXPECT_EQ(sharp.u.p1[0], 4);
  EXPECT_EQ(prepare(test::edit_of("sharpen", R"({"radius": 0.1})"), {}).u.p1[0], 0.5f);

  RenderInputs people;
  people.maps[Aux::Person] = grey();
  // The string "no" is not the boolean false, so protection stays on and p0[3] is 1. Without a
  // person map it is 0 whatever the parameter says, as the default parameters below show.
  Prepared s = prepare(test::edit_of("structure", R"({"protectPeople": "no"})"), people, 4000, 10);
  EXPECT_EQ(s.u.p0[3], 1);
  EXPECT_FLOAT_EQ(s.u.p1[0], 6);
  EXPECT_EQ(prepare(test::edit_of("structure", R"({})"), {}).u.p0[3], 0);

  // p0[0] tells the pass whether there is a luma curve; an rgb curve alone leaves it at 0.
  Prepared curves = prepare(test::edit_of("curves", R"({"luma": [[0, 0.2], [1, 1]]})"), {});
  EXPECT_EQ(curves.u.p0[0], 1);
  EXPECT_EQ(prepare(test::edit_of("curves", R"({"rgb": [[0, 0.2], [1, 1]]})"), {}).u.p0[0], 0);

  Prepared wb = prepare(test::edit_of("balance", R"({})"), {});
  // With no parameters the three rows must form an identity matrix with a zero fourth column, so
  // the picture keeps its colours.
  const Vec4* rows[3] = {&wb.u.p0, &wb.u.p1, &wb.u.p2};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR((*rows[r])[c], r == c ? 1 : 0, 1e-6) << r << c;

  RenderInputs luts;
  // A table of 2 points per axis is laid out as a strip 2 * 2 = 4 wide and 2 high, and its point
  // count travels with the texture.
  luts.luts["teal"] = {grey(4, 2), 2};
  Prepared lut = prepare(test::edit_of("lut", R"({"asset": "teal", "contrast": 10})"), luts);
  EXPECT_TRUE(lut.bound[0]);
  // The amount falls back to 75 percent, 2 is the point count, contrast 10 becomes 0.1 and the
  // absent saturation 0.
  EXPECT_EQ(lut.u.p0, (Vec4{0.75f, 2, 0.1f, 0}));

  Prepared ai = prepare(test::edit_of("restore", R"({"result": "r", "detail": 30})"), {});
  EXPECT_FLOAT_EQ(ai.u.p0[1], 0.3f);
}

TEST(ToolInputs, ErasePatchNeedsItsRectangleButGeometryIsAlwaysWritten) {
  RenderInputs in;
  in.gains["p"] = grey();
  // The engine is shared, so the scale set here reaches prepare() and would reach later tests too;
  // the last line of this test puts it back to 1.
  engine().scale = 0.5f;
  engine().geo = identity_geo();
  Prepared no_rect = prepare(test::edit_of("erase", R"({"result": "p"})"), in);
  // The patch texture is loaded, but without a rectangle under the same key it stays unbound and
  // p1 stays zero. The geometry and the scale are written all the same.
  EXPECT_FALSE(no_rect.bound[0]);
  EXPECT_EQ(no_rect.u.p1, (Vec4{}));
  EXPECT_EQ(no_rect.u.p2, identity_geo().p0);
  EXPECT_EQ(no_rect.u.p5, identity_geo().p3);
  EXPECT_EQ(no_rect.u.p6[0], 0.5f);
  in.patch_rects["p"] = {10, 20, 30, 40};
  Prepared with = prepare(test::edit_of("erase", R"({"result": "p"})"), in);
  EXPECT_TRUE(with.bound[0]);
  EXPECT_EQ(with.u.p1, (Vec4{10, 20, 30, 40}));
  engine().scale = 1;
}

TEST(ToolInputs, OverlayPlacesItsPictureAndRefinesTheSkyWhenAsked) {
  RenderInputs in;
  in.pictures["leak"] = grey(16, 4);
  in.maps[Aux::Sky] = grey(8, 4);
  Prepared plain = prepare(test::edit_of("overlay", R"({"asset": "leak"})"), in);
  EXPECT_EQ(plain.bound, (std::array<bool, 3>{true, false, true}));
  // Without the sky parameter the slot holds the caller's own map, so its address can be compared.
  EXPECT_EQ(plain.aux[2], &in.maps[Aux::Sky]);
  // The larger ratio, 1, makes the picture cover the frame: it stays 16 x 4 and overhangs the 8
  // pixel width.
  EXPECT_EQ(plain.u.p2, (Vec4{16, 4, 8, 4}));  // k = max(8 / 16, 4 / 4)
  Prepared sky = prepare(test::edit_of("overlay", R"({"asset": "leak", "sky": true})"), in);
  EXPECT_TRUE(sky.bound[2]);
  EXPECT_NE(sky.aux[2], &in.maps[Aux::Sky]);  // the guided copy
  EXPECT_EQ(sky.u.p0[3], 1);
}

}  // namespace
}  // namespace quenlory
