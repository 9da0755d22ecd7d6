// Layers and the result compositing passes: the blend modes as a table,
// placement, a photo layer's own edits and mask, overlays, AI gains and
// erase patches, against formulas computed here.
#include "contract/json.h"
#include "engine/tool_layers.h"
#include "engine/uniforms.h"
#include "tool_math.h"

namespace quenlory {
namespace {

using namespace tm;
using test::edit_of;

const float k2020[9] = {0.6274039f, 0.329283f,  0.0433131f, 0.0690973f, 0.9195404f,
                        0.0113623f, 0.0163914f, 0.0880133f, 0.8955953f};
V3 to2020(V3 c) {
  return {k2020[0] * c.x + k2020[1] * c.y + k2020[2] * c.z,
          k2020[3] * c.x + k2020[4] * c.y + k2020[5] * c.z,
          k2020[6] * c.x + k2020[7] * c.y + k2020[8] * c.z};
}

std::vector<float> blend(int mode, V3 base, V3 top, float opacity = 1, float base_alpha = 1,
                         float top_alpha = 1, float mask = 1) {
  GpuTex b = test::upload(1, 1, {base.x, base.y, base.z, base_alpha});
  GpuTex t = test::upload(1, 1, {top.x, top.y, top.z, top_alpha});
  GpuTex m = test::upload(1, 1, {mask, mask, mask, 1});
  PassUniforms u;
  u.p0 = {float(mode), opacity, 0, 0};
  return test::run("blend_layer", shaders::body("blend_layer"), b, u, &t, &m);
}

TEST(Layers, BlendModesByCode) {
  // Per channel, sRGB-encoded: base (0.25, 0.75, 0.6), top (0.5, 0.2, 0.9).
  const V3 be{0.25f, 0.75f, 0.6f}, te{0.5f, 0.2f, 0.9f};
  struct Row {
    int mode;
    V3 result;  // encoded
  } rows[] = {
      {1, {0.125f, 0.15f, 0.54f}},        // multiply
      {2, {0.625f, 0.8f, 0.96f}},         // screen
      {3, {0.25f, 0.6f, 0.92f}},          // overlay
      {4, {0.25f, 0.6375f, 0.7396773f}},  // soft light; 0.5 takes the second formula
      {5, {0.25f, 0.3f, 0.92f}},          // hard light; likewise
      {6, {0.25f, 0.2f, 0.6f}},           // darken
      {7, {0.5f, 0.75f, 0.9f}},           // lighten
      {8, {0.25f, 0.55f, 0.3f}},          // difference
  };
  for (const Row& r : rows) {
    auto px = blend(r.mode, dec3(be), dec3(te));
    expect_near3(enc3(at(px, 0)), r.result, 2e-3f, "mode " + std::to_string(r.mode));
    EXPECT_EQ(px[3], 1.0f);
  }
  // Normal and unknown codes take the top's linear colour, negatives included.
  const V3 top{-0.05f, 1.7f, 0.3f};
  for (int mode : {0, 11, -1})
    expect_near3(at(blend(mode, dec3(be), top), 0), h16(top), 1e-6f, "top " + std::to_string(mode));
  // Colour keeps the base's OKLab lightness, luminosity the top's.
  const V3 b{0.5f, 0.2f, 0.1f}, t{0.1f, 0.3f, 0.6f};
  V3 lb = to_lab(h16(b)), lt = to_lab(h16(t));
  expect_near3(to_lab(at(blend(9, b, t), 0)), {lb.x, lt.y, lt.z}, 1e-3f, "color");
  expect_near3(to_lab(at(blend(10, b, t), 0)), {lt.x, lb.y, lb.z}, 1e-3f, "luminosity");
  // Multiply by white leaves the base; difference of equal pictures is black.
  expect_near3(at(blend(1, b, {1, 1, 1}), 0), h16(b), 1e-3f, "white multiply");
  expect_near3(at(blend(8, b, b), 0), {0, 0, 0}, 1e-6f, "difference");
  // Opacity, the top's alpha and the mask multiply; alpha is composited over.
  auto px = blend(0, b, t, 0.5f, 0.5f, 0.8f, 0.5f);
  const float a = 0.5f * 0.8f * 0.5f;
  expect_near3(at(px, 0), mix3(h16(b), h16(t), a), 1e-3f, "partial");
  EXPECT_NEAR(px[3], 0.5f + a * 0.5f, 1e-3f);
}

// A w x h 8-bit picture whose left half is one colour and right half another.
GpuTex two_tone(uint32_t w, uint32_t h, std::array<uint8_t, 4> left, std::array<uint8_t, 4> right) {
  std::vector<uint8_t> px;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const auto& c = x < w / 2 ? left : right;
      px.insert(px.end(), c.begin(), c.end());
    }
  return test::engine().upload_rgba8(w, h, px);
}
V3 lin(std::array<uint8_t, 4> c) {
  return to2020(dec3({c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f}));
}

std::vector<float> place(const Layer& l, const GpuTex& pic, uint32_t w, uint32_t h) {
  GpuTex frame = flat(w, h, {0, 0, 0});
  return test::run("place_layer", shaders::body("place_layer"), frame,
                   layers::place_uniforms(l, pic.width, pic.height, w, h), &pic);
}

TEST(Layers, PlacementFitsTurnsAndMirrors) {
  const std::array<uint8_t, 4> red{200, 40, 30, 255}, blue{20, 60, 220, 255};
  GpuTex pic = two_tone(8, 8, red, blue);
  Layer l;
  l.kind = LayerKind::Image;
  // A square picture at scale 1 in a 16 x 8 frame covers the middle 8 x 8,
  // with an edge about a pixel and a half wide.
  auto px = place(l, pic, 16, 8);
  auto cover = [](float d) {
    const float e = 0.75f / 8 + 1e-6f;
    return smooth(-e, e, d) * smooth(-e, e, 1 - d);
  };
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 16; ++x) {
      const size_t i = y * 16 + x;
      const float a = cover((x + 0.5f - 4) / 8) * cover((y + 0.5f) / 8);
      EXPECT_NEAR(px[4 * i + 3], a, 2e-3f) << x << "," << y;
      if (a > 0)
        expect_near3(at(px, i), lin(x < 8 ? red : blue), 2e-3f, "placed");
      else
        expect_near3(at(px, i), {0, 0, 0}, 0, "outside");
    }
  // Mirrored: blue on the left. Turned a quarter: the halves become top and bottom.
  l.flipX = true;
  px = place(l, pic, 8, 8);
  expect_near3(at(px, 8 * 4 + 1), lin(blue), 2e-3f, "mirrored left");
  expect_near3(at(px, 8 * 4 + 6), lin(red), 2e-3f, "mirrored right");
  l.flipX = false;
  l.rotate = 90;
  px = place(l, pic, 8, 8);
  const V3 top = at(px, 1 * 8 + 4), bottom = at(px, 6 * 8 + 4);
  EXPECT_NE(std::round(top.z * 100), std::round(bottom.z * 100));
  expect_near3(top, lin(top.z > bottom.z ? blue : red), 2e-3f, "turned top");
  expect_near3(at(px, 1 * 8 + 1), top, 2e-3f, "turned: rows are one colour");
  // Scale 2 of a 4 x 4 picture moved to the corner: centre at uv (0, 0).
  l.rotate = 0;
  l.scale = 2;
  l.x = l.y = 0;
  px = place(l, pic, 8, 8);
  EXPECT_NEAR(px[4 * (2 * 8 + 2) + 3], 1.0f, 1e-3f);  // inside the placed 16 x 16
  expect_near3(at(px, 2 * 8 + 2), lin(blue), 2e-3f, "right half at the corner");
}

TEST(Layers, PhotoLayerWithItsOwnEditAndMask) {
  Layer l;
  l.kind = LayerKind::Photo;
  l.edits.push_back(edit_of("light", R"({"exposure": 1.0})"));
  Mask m;
  MaskNode n;
  n.shape.v = MaskShape::Linear{{0, 0.5f}, {1, 0.5f}};
  m.nodes.push_back(n);
  l.mask = m;
  const std::vector<float> px = rgba(std::vector<V3>(4, V3{0.2f, 0.2f, 0.2f}));
  auto out = test::record([&](gpu::CommandEncoder& enc) {
    return layers::apply(test::engine(), enc, test::upload(4, 1, px), l, {});
  });
  for (int x = 0; x < 4; ++x) {
    const float t = (x + 0.5f) / 4, mk = 1 - t * t * (3 - 2 * t);
    EXPECT_NEAR(out[x * 4], 0.2f + 0.2f * mk, 2e-3f) << x;
  }
  // Through the render: disabled or transparent layers leave the picture.
  Recipe r;
  r.layers = {l, l};
  r.layers[0].enabled = false;
  r.layers[1].opacity = 0;
  GpuTex src = test::upload(4, 1, px);
  RenderOptions o;
  o.width = 4;
  o.height = 1;
  Recipe plain;
  auto with = test::read(
      test::engine().render(src, false, r, {}, o, gpu::TextureFormat::Rgba32Float, false));
  auto without = test::read(
      test::engine().render(src, false, plain, {}, o, gpu::TextureFormat::Rgba32Float, false));
  test::expect_near_all(with, without, 1e-6f);
}

TEST(Layers, ImageLayerCoveringTheFrameShowsThePicture) {
  const std::array<uint8_t, 4> c{180, 120, 60, 255};
  RenderInputs in;
  in.pictures.emplace("paper.png", two_tone(6, 3, c, c));
  Layer l;
  l.kind = LayerKind::Image;
  l.asset = "paper.png";
  l.scale = 3;
  const std::vector<float> px(4 * 4 * 4, 0.3f);
  auto out = test::record([&](gpu::CommandEncoder& enc) {
    return layers::apply(test::engine(), enc, test::upload(4, 4, px), l, in);
  });
  for (size_t i = 0; i < 16; ++i) expect_near3(at(out, i), lin(c), 2e-3f, "covered");
  // A missing picture: the layer does not take part.
  l.asset = "gone.png";
  EXPECT_FALSE(layers::takes_part(l, in));
}

TEST(CompositePasses, OverlayModesInsideThePlacedPicture) {
  const std::vector<V3> base = {
      {0.05f, 0.2f, 0.6f}, {0.5f, 0.4f, 0.3f}, {1.8f, 0.9f, 0.2f}, {0.01f, 0.02f, 0.0f}};
  GpuTex src = row(base);
  const std::array<uint8_t, 4> oc{230, 100, 40, 200};
  GpuTex ov = two_tone(8, 8, oc, oc);
  const V3 sc{230 / 255.0f, 100 / 255.0f, 40 / 255.0f};
  PassUniforms u;
  u.p1 = {0.5f, 0.5f, 0.3f, 0};
  u.p2 = {40, 40, 4, 1};  // far larger than the frame: every pixel inside
  for (int mode = 0; mode <= 4; ++mode) {
    u.p0 = {0.7f, float(mode), 0, 0};
    auto px = pass("t_overlay", src, u, &ov);
    for (size_t i = 0; i < base.size(); ++i) {
      V3 b = enc3(h16(base[i])), bc = sat3(b), over = vmax(b - V3{1, 1, 1}, 0), res;
      auto per = [&](auto f) { return V3{f(bc.x, sc.x), f(bc.y, sc.y), f(bc.z, sc.z)}; };
      if (mode == 0) res = V3{1, 1, 1} - (V3{1, 1, 1} - bc) * (V3{1, 1, 1} - sc) + over;
      if (mode == 1) res = bc * sc + over;
      if (mode == 2)
        res =
            per([](float x, float y) { return x < 0.5f ? 2 * x * y : 1 - 2 * (1 - x) * (1 - y); }) +
            over;
      if (mode == 3)
        res = per([](float x, float y) {
                return y < 0.5f ? x - (1 - 2 * y) * x * (1 - x)
                                : x + (2 * y - 1) * (std::sqrt(x) - x);
              }) +
              over;
      if (mode == 4) res = sc;
      const float a = 200 / 255.0f * 0.7f;
      expect_near3(at(px, i), dec3(mix3(b, res, a)), 3e-3f * std::max(1.0f, base[i].x),
                   "overlay mode " + std::to_string(mode));
    }
  }
  // Amount 0 and a missing picture leave the source; behind the subject
  // follows the subject map, only when it is there.
  u.p0 = {0, 0, 0, 0};
  test::expect_near_all(
      pass("t_overlay", src, u, &ov),
      rgba(std::vector<V3>{h16(base[0]), h16(base[1]), h16(base[2]), h16(base[3])}), 1e-5f);
  u.p0 = {1, 4, 1, 0};
  GpuTex subject = flat(4, 1, {1, 1, 1});
  test::expect_near_all(
      pass("t_overlay", src, u, &ov, &subject),
      rgba(std::vector<V3>{h16(base[0]), h16(base[1]), h16(base[2]), h16(base[3])}), 1e-5f);
  auto pasted = pass("t_overlay", src, u, &ov);
  expect_near3(at(pasted, 1), dec3(mix3(enc3(h16(base[1])), sc, 200 / 255.0f)), 2e-3f, "pasted");
}

TEST(CompositePasses, AiGainAtAnAmountWithDetail) {
  const std::vector<V3> src_px = {{0.2f, 0.1f, 0.05f}, {-0.03f, 0.5f, 1.2f}, {0.0f, 0.0f, 0.0f}};
  const std::vector<V3> gain = {{0.5f, -0.4f, 1.0f}, {1.0f, 0.0f, -0.5f}, {2.0f, 2.0f, 2.0f}};
  const std::vector<V3> lo = {{0.1f, 0.1f, 0.1f}, {0.4f, 0.4f, 0.9f}, {0.0f, 0.0f, 0.0f}};
  GpuTex s = row(src_px), g = row(gain), l = row(lo);
  PassUniforms u;
  u.p0 = {0, 0.3f, 0, 0};
  test::expect_near_all(pass("t_ai_result", s, u, &g, &l),
                        rgba(std::vector<V3>{h16(src_px[0]), h16(src_px[1]), h16(src_px[2])}),
                        1e-6f);
  u.p0 = {0.7f, 0.3f, 0, 0};
  auto px = pass("t_ai_result", s, u, &g, &l);
  for (size_t i = 0; i < 3; ++i) {
    V3 c = h16(src_px[i]), k{0.015f, 0.015f, 0.015f};
    V3 gg = h16(gain[i]);
    V3 out = vmax(c + k, 0) *
                 V3{std::exp2(gg.x * 0.7f), std::exp2(gg.y * 0.7f), std::exp2(gg.z * 0.7f)} -
             k + vmin(c + k, 0);
    out = out + (c - h16(lo[i])) * (0.3f * 0.8f * 0.7f);
    expect_near3(at(px, i), out, 2e-3f, "gain " + std::to_string(i));
  }
  // Without its gain picture the pass leaves the source.
  test::expect_near_all(pass("t_ai_result", s, u),
                        rgba(std::vector<V3>{h16(src_px[0]), h16(src_px[1]), h16(src_px[2])}),
                        1e-6f);
}

// An erase patch over the middle 4 x 4 of an 8 x 8 photo: alpha 1 inside its
// 2 x 2 core, the photo as it was (alpha 0) around it.
struct ErasePatch {
  GpuTex tex;
  std::vector<float> px;
};
ErasePatch make_patch(V3 old_photo, V3 fill) {
  std::vector<float> px;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      const bool core = x >= 1 && x <= 2 && y >= 1 && y <= 2;
      const V3 c = core ? fill : old_photo;
      px.insert(px.end(), {c.x, c.y, c.z, core ? 1.0f : 0.0f});
    }
  return {test::upload(4, 4, px), px};
}

PassUniforms erase_uniforms() {
  PassUniforms u;
  const PassUniforms g = identity_geo();
  u.p0 = {1, 0, 0, 0};
  u.p1 = {0.25f, 0.25f, 0.5f, 0.5f};
  u.p2 = g.p0;
  u.p3 = g.p1;
  u.p4 = g.p2;
  u.p5 = g.p3;
  u.p6 = {1, 0, 0, 0};
  return u;
}

TEST(CompositePasses, ErasePatchFollowsTheChangedSurroundings) {
  const V3 old_photo{0.3f, 0.25f, 0.2f}, fill{0.1f, 0.4f, 0.2f};
  ErasePatch patch = make_patch(old_photo, fill);
  const PassUniforms u = erase_uniforms();
  // Unchanged surroundings: the core is pasted as stored, the rest untouched.
  auto px = pass("t_erase", flat(8, 8, old_photo), u, &patch.tex);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const bool core = x >= 3 && x <= 4 && y >= 3 && y <= 4;
      expect_near3(at(px, y * 8 + x), h16(core ? fill : old_photo), 2e-3f,
                   "unchanged " + std::to_string(x) + "," + std::to_string(y));
    }
  // The photo is brighter now: every direction sees the same log change.
  const V3 now{0.45f, 0.3f, 0.22f};
  px = pass("t_erase", flat(8, 8, now), u, &patch.tex);
  auto lgc = [](V3 c) {
    return each(enc3(vmax(c, 0)), [](float v) { return std::log(v + 0.08f); });
  };
  const V3 qq = lgc(h16(now)) - lgc(h16(old_photo));
  const V3 want = dec3(vmax(
      each(lgc(h16(fill)) + qq, [](float v) { return std::exp(v); }) - V3{0.08f, 0.08f, 0.08f}, 0));
  expect_near3(at(px, 3 * 8 + 3), want, 3e-3f, "matched core");
  expect_near3(at(px, 0), h16(now), 1e-5f, "outside the rectangle");
  // A change below 0.02 in summed log terms is ignored.
  const V3 close{0.3f + 0.001f, 0.25f, 0.2f};
  px = pass("t_erase", flat(8, 8, close), u, &patch.tex);
  expect_near3(at(px, 3 * 8 + 3), h16(fill), 2e-3f, "small change ignored");
  // After a crop to the right half, the patch lands where its source pixels now show.
  Geometry g;
  g.crop = {0.5f, 0, 0.5f, 1};
  const auto blocks = uniforms::pack_geometry(g, 8, 8);
  PassUniforms cropped = u;
  cropped.p2 = blocks[0];
  cropped.p3 = blocks[1];
  cropped.p4 = blocks[2];
  cropped.p5 = blocks[3];
  px = pass("t_erase", flat(8, 8, old_photo), cropped, &patch.tex);
  // Output x maps to source 0.5 + 0.5 (x + 0.5) / 8, so the filtered patch
  // covers 1, 0.75 and 0.25 of the first three pixels.
  const float cover[8] = {1, 0.75f, 0.25f, 0, 0, 0, 0, 0};
  for (int x = 0; x < 8; ++x) {
    const V3 f = mix3(h16(old_photo), h16(fill), cover[x]);
    expect_near3(at(px, 3 * 8 + x), mix3(h16(old_photo), f, cover[x]), 2e-3f,
                 "cropped " + std::to_string(x));
  }
  // Without its rectangle the pass leaves the picture.
  PassUniforms no_rect = u;
  no_rect.p1 = {0, 0, 0, 0};
  px = pass("t_erase", flat(8, 8, now), no_rect, &patch.tex);
  expect_near3(at(px, 3 * 8 + 3), h16(now), 1e-5f, "no rectangle");
}

}  // namespace
}  // namespace quenlory
