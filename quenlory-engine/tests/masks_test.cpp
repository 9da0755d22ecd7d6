// Masks on llvmpipe against the shape formulas, node operations, feather and
// finish; the brush rasteriser, its raster sizes and stroke lists.
#include <algorithm>
#include <cmath>

#include "contract/json.h"
#include "engine/brush.h"
#include "engine/mask_reach.h"
#include "engine/shaders.h"
#include "support.h"

namespace quenlory {
namespace {

using test::engine;

// The reference ramp: clamps x between the two edges and eases it with 3t^2 - 2t^3, so halfway
// gives 0.5. The edges must differ, since their difference is the divisor.
float smooth01(float e0, float e1, float x) {
  float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

// The red channel of the rendered mask.
std::vector<float> mask_px(const GpuTex& base, const Mask& m, const RenderInputs& in = {}) {
  auto px = test::record(
      [&](gpu::CommandEncoder& enc) { return engine().render_mask(enc, base, m, in); });
  // The readback has four floats a texel, so a step of 4 keeps red and the result is indexed as y
  // * width + x.
  std::vector<float> red;
  for (size_t i = 0; i < px.size(); i += 4) red.push_back(px[i]);
  return red;
}

// A call with just a Linear matches this overload and the template below; the plain function wins.
// As soon as an operation is passed the template is taken. Both build an added, uninverted node at
// opacity 100.
MaskNode node(MaskShape::Linear s) { return {"", "", MaskOp::Add, false, true, 100, {s}}; }
template <class S>
MaskNode node(S s, MaskOp op = MaskOp::Add, float opacity = 100, bool invert = false) {
  MaskNode n;
  n.shape.v = s;
  n.op = op;
  n.opacity = opacity;
  n.invert = invert;
  return n;
}
// Leaves inversion, shift, density and feather at the Mask defaults; tests that need the finish
// set those fields afterwards.
Mask mask_of(std::vector<MaskNode> nodes) {
  Mask m;
  m.nodes = std::move(nodes);
  return m;
}

// Fills all four channels with v, alpha included. Most shapes ignore these values and take only
// the size from the base.
GpuTex grey_base(uint32_t w, uint32_t h, float v = 0.5f) {
  return test::upload(w, h, std::vector<float>(size_t(w) * h * 4, v));
}

// A map whose red channel is the given values, one a texel in a row.
GpuTex map_row(const std::vector<float>& values) {
  std::vector<float> px;
  for (float v : values) px.insert(px.end(), {v, v, v, 1});
  return test::upload(uint32_t(values.size()), 1, px);
}

// With the axis pointing up from y = 0, a texel centre at y = 0.5 projects to -0.5, which clamps
// to 0 and gives the full weight 1 - 0.
const MaskShape::Linear kFull{{0, 0}, {0, -1}};  // every texel lies beyond `from` away from `to`

TEST(Masks, LinearGradientFadesFromFromToTo) {
  GpuTex base = grey_base(8, 2);
  // Both ends share y = 0.5, so the two rows must agree. The first texel centre lies at 1/16,
  // where the ramp is about 0.011 and the mask about 0.989.
  auto m = mask_px(base, mask_of({node(MaskShape::Linear{{0, 0.5f}, {1, 0.5f}})}));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 8; ++x)
      EXPECT_NEAR(m[y * 8 + x], 1 - smooth01(0, 1, (x + 0.5f) / 8), 2e-3) << x;
}

TEST(Masks, RadialEllipseTurnsWithItsAngle) {
  const int W = 8, H = 8;
  GpuTex base = grey_base(W, H);
  // Centre, radii, angle in degrees and feather. A feather of 50 starts the fall-off at half the
  // normalised radius, which is why the expectation ramps from 0.5 to 1.
  MaskShape::Radial r{{0.5f, 0.5f}, {0.45f, 0.2f}, 90, 50};
  auto m = mask_px(base, mask_of({node(r)}));
  // The angle is negated to turn each texel back into the ellipse's own axes, where dividing by
  // the radii makes the rim lie at distance 1.
  const float a = -90 * 0.017453292f;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const float dx = (x + 0.5f) / W - 0.5f, dy = (y + 0.5f) / H - 0.5f;
      const float rx = (dx * std::cos(a) - dy * std::sin(a)) / 0.45f;
      const float ry = (dx * std::sin(a) + dy * std::cos(a)) / 0.2f;
      EXPECT_NEAR(m[y * W + x], 1 - smooth01(0.5f, 1, std::hypot(rx, ry)), 3e-3) << x << "," << y;
    }
  // Turned a quarter, the long axis runs down: more of the column than of the row is inside.
  EXPECT_GT(m[1 * W + 4], 0.2f);
  // Texel (4, 1) is about 0.76 of the way to the rim and gets about 0.47. Its mirror (1, 4) has
  // 0.3125 over the short radius 0.2, a distance above 1.5, so it is outside.
  EXPECT_LT(m[4 * W + 1], 0.05f);
}

TEST(Masks, LuminanceRangeSelectsOnTheBase) {
  const std::vector<float> lin = {0.0f, 0.02f, 0.05f, 0.1f, 0.2f, 0.35f, 0.6f, 1.0f};
  std::vector<float> px;
  for (float v : lin) px.insert(px.end(), {v, v, v, 1});
  GpuTex base = test::upload(8, 1, px);
  // The range runs from 20 to 60 and the 10 widens each end both ways, giving ramps from 0.1 to
  // 0.3 and from 0.5 to 0.7 with the half weight right on the given ends.
  auto m = mask_px(base, mask_of({node(MaskShape::Luma{20, 60, 10})}));
  for (int i = 0; i < 8; ++i) {
    // The range applies to sRGB-encoded luminance, not to the linear value. Linear 0.2 encodes to
    // about 0.48 and is fully selected; compared unencoded it would sit in the middle of the lower
    // ramp and give 0.5.
    const float l = test::srgb_enc(test::luma(lin[i], lin[i], lin[i]));
    const float want = smooth01(0.1f, 0.3f, l) * (1 - smooth01(0.5f, 0.7f, l));
    EXPECT_NEAR(m[i], want, 3e-3) << i;
  }
}

// Reference conversion from linear RGB to Oklab: a matrix to cone responses, a cube root, then a
// second matrix. The rows of the first matrix sum to 1, so a grey has l = m = s and its last two
// components come out near 0.
std::array<float, 3> oklab(std::array<float, 3> c) {
  auto cbrt = [](float x) { return std::cbrt(x); };
  const float l = cbrt(0.6167558f * c[0] + 0.3601984f * c[1] + 0.0230458f * c[2]);
  const float m = cbrt(0.2651330f * c[0] + 0.6358394f * c[1] + 0.0990276f * c[2]);
  const float s = cbrt(0.1001026f * c[0] + 0.2039065f * c[1] + 0.6959908f * c[2]);
  return {0.2104542553f * l + 0.7936177850f * m - 0.0040720468f * s,
          1.9779984951f * l - 2.4285922050f * m + 0.4505937099f * s,
          0.0259040371f * l + 0.7827717662f * m - 0.8086757660f * s};
}

TEST(Masks, ColourRangeMeasuresOklabDistance) {
  // Ordered from the shape's own colour outwards: the same colour, a close one, a farther one and
  // a blue that must be left out.
  const std::vector<std::array<float, 3>> colours = {
      {0.5f, 0.1f, 0.1f}, {0.45f, 0.12f, 0.1f}, {0.3f, 0.2f, 0.1f}, {0.1f, 0.1f, 0.5f}};
  std::vector<float> px;
  for (auto c : colours) px.insert(px.end(), {c[0], c[1], c[2], 1});
  GpuTex base = test::upload(4, 1, px);
  MaskShape::Color shape{{0.5f, 0.1f, 0.1f}, 20, 30};
  auto m = mask_px(base, mask_of({node(shape)}));
  const auto want_lab = oklab(shape.color);
  for (int i = 0; i < 4; ++i) {
    const auto lab = oklab(colours[i]);
    const float d = std::hypot(lab[0] - want_lab[0], lab[1] - want_lab[1], lab[2] - want_lab[2]);
    // For the shape's 20 and 30 the weight stays 1 up to distance 0.08 and reaches 0 at 0.08 +
    // 0.115 = 0.195. The tolerance is wider here because the cube roots are computed on both
    // sides.
    EXPECT_NEAR(m[i], 1 - smooth01(0.08f, 0.08f + 0.105f + 0.01f, d), 5e-3) << i;
  }
  // These two pin the ends without the formula: distance 0 selects fully and the blue not at all,
  // so an error shared by shader and reference would still show.
  EXPECT_NEAR(m[0], 1, 1e-3);
  EXPECT_NEAR(m[3], 0, 1e-3);
}

TEST(Masks, DepthRangeReadsTheDepthMapOrIsEmpty) {
  const std::vector<float> depth = {0.0f, 0.15f, 0.3f, 0.5f, 0.7f, 0.9f};
  GpuTex base = grey_base(6, 1);
  Mask m = mask_of({node(MaskShape::Depth{20, 60, 10})});
  RenderInputs in;
  in.maps[Aux::Depth] = map_row(depth);
  auto got = mask_px(base, m, in);
  // The same ramps as the luminance range, but on the map's value as it is, with no encoding:
  // depth 0.15 is a quarter up the lower ramp and gives about 0.156.
  for (int i = 0; i < 6; ++i)
    EXPECT_NEAR(got[i], smooth01(0.1f, 0.3f, depth[i]) * (1 - smooth01(0.5f, 0.7f, depth[i])), 3e-3)
        << i;
  // Default inputs carry no depth map. The node must then select nothing rather than fall back to
  // a constant depth that might lie in the range.
  for (float v : mask_px(base, m)) EXPECT_EQ(v, 0);
}

TEST(Masks, AiShapeIsItsMapOrEmpty) {
  const std::vector<float> sky = {0.0f, 0.25f, 0.5f, 1.0f};
  GpuTex base = grey_base(4, 1);
  Mask m = mask_of({node(MaskShape::Ai{Aux::Sky})});
  RenderInputs in;
  in.maps[Aux::Sky] = map_row(sky);
  test::expect_near_all(mask_px(base, m, in), sky, 1e-3f);
  // A map for another target is present, so the result is empty because the shape looks up its own
  // target and does not take whichever map it finds.
  in.maps.erase(Aux::Sky);
  in.maps[Aux::Water] = map_row(sky);
  for (float v : mask_px(base, m, in)) EXPECT_EQ(v, 0);
}

TEST(Masks, ObjectShapeIsItsPictureOrEmpty) {
  GpuTex base = grey_base(4, 1);
  RenderInputs in;
  const std::vector<uint8_t> grey = {0, 64, 128, 255};
  // The bytes are read as plain coverage: 64 must give 64 / 255, about 0.251, where an sRGB decode
  // would give about 0.051.
  in.pictures["cup"] = engine().upload_gray8(4, 1, grey);
  auto got = mask_px(base, mask_of({node(MaskShape::Object{{}, "cup"})}), in);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], grey[i] / 255.0f, 1e-3) << i;
  // An object with no picture name yet and one whose picture was not loaded both count as empty.
  for (const char* name : {"", "saucer"})
    for (float v : mask_px(base, mask_of({node(MaskShape::Object{{}, name})}), in))
      EXPECT_EQ(v, 0) << name;
}

TEST(Masks, BrushShapeIsItsRaster) {
  // 64 x 64 keeps the raster at the picture's size, texel for texel.
  GpuTex base = grey_base(64, 64);
  Stroke s;
  // A horizontal stroke through the middle row; points are fractions of the picture, so it runs
  // from x = 16 to x = 48 at y = 32.
  s.points = {{0.25f, 0.5f}, {0.75f, 0.5f}};
  s.size = 0.2f;
  s.softness = 0.5f;
  s.flow = 0.8f;
  auto got = mask_px(base, mask_of({node(MaskShape::Brush{{s}})}));
  auto raster = assets_gpu::rasterize_brush({s}, 64, 64);
  // ASSERT stops at the first wrong texel; otherwise a shifted raster would report up to 4096
  // failures.
  for (size_t i = 0; i < raster.size(); ++i) ASSERT_NEAR(got[i], raster[i] / 255.0f, 1e-3) << i;
  // The stroke's middle must really be painted, since the comparison above would also hold for two
  // empty rasters.
  EXPECT_GT(got[32 * 64 + 32], 0.7f);
}

TEST(Masks, NodeOperationsCombineInOrder) {
  GpuTex base = grey_base(4, 1);
  // The zero-length axis also checks that the gradient does not divide by its length of zero.
  const MaskShape::Linear half{{0, 0}, {0, 0}};  // from == to: t = 0 everywhere, full
  // The nodes fold from an empty mask, with o the node's value times its opacity: add gives m +
  // o(1 - m), subtract m(1 - o), intersect m * o. So two adds at 50 give 0.5 + 0.5 * 0.5 = 0.75,
  // and a first node that subtracts or intersects has nothing to work on and leaves 0. An opacity
  // above 100 counts as 100.
  struct Case {
    const char* what;
    std::vector<MaskNode> nodes;
    float want;
  } cases[] = {
      {"one add at 50", {node(kFull, MaskOp::Add, 50)}, 0.5f},
      {"two adds at 50", {node(kFull, MaskOp::Add, 50), node(kFull, MaskOp::Add, 50)}, 0.75f},
      {"subtract 40 from full", {node(half), node(kFull, MaskOp::Subtract, 40)}, 0.6f},
      {"intersect 40 with 50",
       {node(kFull, MaskOp::Add, 50), node(kFull, MaskOp::Intersect, 40)},
       0.2f},
      {"first node subtracts", {node(kFull, MaskOp::Subtract)}, 0.0f},
      {"first node intersects", {node(kFull, MaskOp::Intersect)}, 0.0f},
      {"inverted node at 30",
       {node(kFull, MaskOp::Add, 100, true), node(kFull, MaskOp::Add, 30)},
       0.3f},
      {"opacity above 100", {node(kFull, MaskOp::Add, 250)}, 1.0f},
  };
  for (const Case& c : cases)
    for (float v : mask_px(base, mask_of(c.nodes))) EXPECT_NEAR(v, c.want, 2e-3) << c.what;
}

TEST(Masks, DisabledNodesAndTheFinish) {
  GpuTex base = grey_base(4, 1);
  MaskNode off = node(kFull);
  off.enabled = false;
  // Shift adds shift / 200 and comes before the inversion: 0.2 + 0.5 = 0.7, inverted 0.3; the
  // other order would clamp at 1. Density scales the result, 0.8 * 0.5 = 0.4. With every node
  // disabled the mask is empty, yet the finish still runs, so inverting it selects everything.
  struct Case {
    const char* what;
    bool invert;
    float shift, density;
    std::vector<MaskNode> nodes;
    float want;
  } cases[] = {
      {"all disabled", false, 0, 100, {off}, 0.0f},
      {"all disabled, inverted", true, 0, 100, {off}, 1.0f},
      {"shift 100 before the inversion", true, 100, 100, {node(kFull, MaskOp::Add, 20)}, 0.3f},
      {"shift -40", false, -40, 100, {node(kFull, MaskOp::Add, 50)}, 0.3f},
      {"density 50", false, 0, 50, {node(kFull, MaskOp::Add, 80)}, 0.4f},
  };
  // A fresh mask for each case keeps one case's finish out of the next.
  for (const Case& c : cases) {
    Mask m = mask_of(c.nodes);
    m.invert = c.invert;
    m.shift = c.shift;
    m.density = c.density;
    for (float v : mask_px(base, m)) EXPECT_NEAR(v, c.want, 2e-3) << c.what;
  }
}

TEST(Masks, FeatherBlursOnlyAboveHalfAPercent) {
  GpuTex base = grey_base(32, 1);
  // The ramp spans x = 16 to 16.32 in texels, between the centres 15.5 and 16.5, so texel 15 is
  // full and texel 16 empty with nothing in between.
  const MaskShape::Linear step{{0.5f, 0.5f}, {0.51f, 0.5f}};  // a hard edge mid-row
  Mask m = mask_of({node(step)});
  // Exactly on the limit: 0.5 must still leave the edge untouched.
  m.feather = 0.5f;
  auto hard = mask_px(base, m);
  EXPECT_NEAR(hard[15], 1, 1e-3);
  EXPECT_NEAR(hard[16], 0, 1e-3);
  m.feather = 100;  // sigma max(0.06 * 32, 1) = 1.92 texels
  auto soft = mask_px(base, m);
  EXPECT_GT(soft[16], 0.1f);
  EXPECT_LT(soft[15], 0.9f);
  // A symmetric blur of a step keeps the two texels beside the edge complementary. A kernel that
  // is off centre or not normalised would break the sum.
  EXPECT_NEAR(soft[15] + soft[16], 1, 0.02);
}

TEST(Masks, MixMaskBlendsTheResultIntoTheInput) {
  Edit e;
  // A full node at 25 makes the weight 0.25 in the one texel, so the numbers below are the mix
  // itself.
  e.mask = mask_of({node(kFull, MaskOp::Add, 25)});
  GpuTex in = test::upload(1, 1, {0.2f, 0.4f, 0.6f, 1});
  GpuTex res = test::upload(1, 1, {1, 0, 0.6f, 0});
  auto px = test::record([&](gpu::CommandEncoder& enc) {
    // Both textures are moved into the call, so this recording can run just once.
    return engine().mix_mask(enc, std::move(in), std::move(res), e, {});
  });
  // Input plus a quarter of the difference: 0.2 + 0.25 * 0.8 = 0.4 and 0.4 - 0.25 * 0.4 = 0.3.
  // Alpha is mixed too, from 1 towards 0, giving 0.75.
  test::expect_near_all(px, {0.4f, 0.3f, 0.6f, 0.75f}, 2e-3f);
}

// Under a lone radial shape an edit's last pass draws only around the
// ellipse: the pixels equal the whole result mixed in, even when the pool
// hands out a target full of infinities, and the reach covers the ellipse.
TEST(Masks, LoneRadialShapesDrawTheEditOnlyWhereTheyReach) {
  constexpr uint32_t W = 96, H = 64;
  std::vector<float> px(size_t(W) * H * 4);
  // Colours vary from texel to texel and go up to 100 / 80 = 1.25, so a shifted rectangle or a
  // clamp at 1 shows up as a difference. Alpha stays 1.
  for (size_t i = 0; i < px.size(); ++i) px[i] = i % 4 == 3 ? 1.0f : float((i * 37) % 101) / 80;
  // The last field says whether a reach is expected. An ellipse outside the frame still has one,
  // while one covering nearly the whole frame gives none and the edit is drawn in full.
  const struct {
    const char* what;
    MaskShape::Radial shape;
    bool reaches;
  } cases[] = {
      {"inside, turned", {{0.5f, 0.45f}, {0.3f, 0.2f}, 35, 40}, true},
      {"over the left edge", {{0.05f, 0.6f}, {0.25f, 0.35f}, -20, 100}, true},
      {"outside the frame", {{3.0f, -2.0f}, {0.2f, 0.2f}, 0, 50}, true},
      {"almost everything", {{0.5f, 0.5f}, {0.6f, 0.6f}, 0, 50}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Edit edit = test::edit_of("light", R"({"exposure": 1.2, "contrast": 30, "shadows": 40})");
    // Rendered before the mask is set: this is the edit's unmasked result, needed below to build
    // the reference.
    const std::vector<float> whole = test::run_edit(px, W, H, edit);
    edit.mask = mask_of({node(c.shape)});
    EXPECT_EQ(masks::radial_reach(edit, W, H).has_value(), c.reaches);
    // The pool's free targets of this size, all infinite.
    {
      const GpuTex one = test::upload(1, 1, {0, 0, 0, 1});
      PassUniforms u;
      // Infinity rather than an ordinary wrong colour, because infinity times a weight of 0 is
      // NaN: a stale texel is noticed even where the mask hides it.
      u.p0 = {INFINITY, INFINITY, INFINITY, INFINITY};
      auto enc = engine().device.create_command_encoder("stale");
      // The four targets are held together so the pool cannot hand the same one out twice, and
      // they go back only after the fill is submitted. The masked edit is then likely to draw into
      // one of them.
      std::vector<GpuTex> stale;
      for (int k = 0; k < 4; ++k) {
        stale.push_back(engine().acquire_target(W, H, gpu::TextureFormat::Rgba16Float));
        engine().run_pass(enc, "fill_const", shaders::body("fill_const"), stale.back(), one,
                          nullptr, nullptr, nullptr, u);
      }
      engine().queue.submit(enc.finish());
      for (GpuTex& t : stale) engine().release_target(std::move(t));
    }
    const std::vector<float> got = test::run_edit(px, W, H, edit);
    // The reference mixes over the whole frame: the untouched picture and the unmasked result,
    // combined by the same mask.
    const std::vector<float> want = test::record([&](gpu::CommandEncoder& enc) {
      return engine().mix_mask(enc, test::upload(W, H, px), test::upload(W, H, whole), edit, {});
    });
    ASSERT_EQ(got.size(), want.size());
    // Exact equality on purpose: limiting the area must not change one bit, and a leftover
    // infinity or NaN fails as well.
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << "at " << i;
  }
}

TEST(Masks, OverlayShowsTheChosenMaskOrTheRecipesFirst) {
  GpuTex src = grey_base(4, 1, 0.2f);
  Recipe r;
  Edit e = test::edit_of("light", R"({"exposure": 0.0})");
  e.mask = mask_of({node(kFull, MaskOp::Add, 40)});
  r.edits.push_back(e);
  // No mask is chosen in the options yet, so the overlay has to take the one from the recipe's
  // edit.
  RenderOptions o;
  o.width = 4;
  o.height = 1;
  o.mask_overlay = true;
  o.overlay_style = 3;  // the mask itself
  auto shown = [&](const RenderOptions& opt) {
    GpuTex out = engine().render(src, false, r, {}, opt, gpu::TextureFormat::Rgba32Float, false);
    // The overlay comes back as 8-bit although a float target was asked for, hence the tolerance
    // of one step below.
    EXPECT_EQ(out.format, gpu::TextureFormat::Rgba8Unorm);
    return test::read(out)[0];
  };
  EXPECT_NEAR(shown(o), 0.4f, 1 / 255.0f);
  // Now both masks exist and differ, 0.7 against 0.4, so the value tells which of them was shown.
  o.mask = mask_of({node(kFull, MaskOp::Add, 70)});
  EXPECT_NEAR(shown(o), 0.7f, 1 / 255.0f);
}

// A render that shows the overlay's mask itself.
RenderOptions mask_shown(uint32_t w, uint32_t h) {
  // Callers pass the source's own size, which lets them compare the output texel for texel with a
  // mask or raster.
  RenderOptions o;
  o.width = w;
  o.height = h;
  o.mask_overlay = true;
  o.overlay_style = 3;
  return o;
}

// The overlay takes the mask an edit rendered on the way when it reads no
// picture; a luminance range still selects on the finished picture.
TEST(Masks, OverlayOfAnEditsMaskIsTheOneRenderedForIt) {
  Stroke s;
  s.points = {{0.2f, 0.5f}, {0.8f, 0.4f}};
  s.size = 0.3f;
  s.softness = 0.5f;
  s.flow = 0.8f;
  const Mask brush = mask_of({node(MaskShape::Brush{{s}})});
  GpuTex src = grey_base(64, 64, 0.05f);
  RenderOptions o = mask_shown(64, 64);
  // Captures the options by reference, so later changes to o.mask apply to the following calls.
  const auto shown = [&](const Recipe& r) {
    return test::read(engine().render(src, false, r, {}, o, gpu::TextureFormat::Rgba8Unorm, false));
  };
  Recipe r;
  r.edits.push_back(test::edit_of("light", R"({"exposure": 1.0})"));
  r.edits.back().mask = brush;
  o.mask = brush;
  const auto kept = shown(r);
  // Forces the overlay to render the mask itself. The byte-for-byte comparison then proves that
  // the reused mask is the same picture.
  r.edits.back().enabled = false;  // nothing renders the mask before the overlay
  EXPECT_EQ(kept, shown(r));
  const auto raster = assets_gpu::rasterize_brush({s}, 64, 64);
  // The tolerance is below one 8-bit step of about 0.0039, so each byte has to match.
  for (size_t i = 0; i < raster.size(); ++i)
    ASSERT_NEAR(kept[i * 4], raster[i] / 255.0f, 2e-3) << i;

  // Dark under the first edit, bright once the second has run.
  const Mask luma = mask_of({node(MaskShape::Luma{50, 100, 10})});
  Recipe lr;
  lr.edits.push_back(test::edit_of("light", R"({"exposure": 1.0})"));
  lr.edits.back().mask = luma;
  lr.edits.push_back(test::edit_of("light", R"({"exposure": 3.0})"));
  o.mask = luma;
  EXPECT_LT(mask_px(src, luma)[0], 0.05f);
  EXPECT_GT(shown(lr)[0], 0.9f);
}

// Brush textures are kept and rewritten where their raster changed: each
// render shows its own strokes, also two brush parts of one size at once.
TEST(Masks, KeptBrushTexturesShowEachRendersStrokes) {
  const auto line = [](float y, float size) {
    Stroke s;
    s.points = {{0.1f, y}, {0.9f, y}};
    s.size = size;
    s.softness = 0.6f;
    s.flow = 0.7f;
    return s;
  };
  GpuTex src = grey_base(48, 32, 0.3f);
  RenderOptions o = mask_shown(48, 32);
  const auto shown = [&](const Mask& m) {
    // The options outlive the call, but each call replaces the mask, so no strokes carry over
    // through them.
    o.mask = m;
    return test::read(
        engine().render(src, false, Recipe{}, {}, o, gpu::TextureFormat::Rgba8Unorm, false));
  };
  Stroke a = line(0.3f, 0.2f), b = line(0.7f, 0.3f);
  // Each round lengthens a and, at its end, moves the last point of b, so kept textures meet both
  // an added point and a changed one.
  for (int step = 0; step < 4; ++step) {
    a.points.push_back({0.5f, 0.1f * float(step)});
    // Alternating a and b makes each render follow one with other strokes; texels left from the
    // previous raster would fail the comparison.
    for (const Stroke& s : {a, b}) {
      const auto got = shown(mask_of({node(MaskShape::Brush{{s}})}));
      const auto raster = assets_gpu::rasterize_brush({s}, 48, 32);
      for (size_t i = 0; i < raster.size(); ++i)
        ASSERT_NEAR(got[i * 4], raster[i] / 255.0f, 2e-3f) << step << " " << i;
    }
    // Two brush parts of the same raster size in one mask need separate textures. If they shared
    // one, b would be subtracted from itself instead of from a.
    const Mask both =
        mask_of({node(MaskShape::Brush{{a}}), node(MaskShape::Brush{{b}}, MaskOp::Subtract, 60)});
    const auto got = shown(both);
    const auto want = mask_px(src, both);
    // The overlay is rounded to 8 bits while the mask is read as float, so one step plus a small
    // margin is allowed.
    for (size_t i = 0; i < want.size(); ++i)
      ASSERT_NEAR(got[i * 4], want[i], 1 / 255.0f + 1e-4f) << step << " " << i;
    // The point count stays the same here, so the change can be noticed only through the
    // coordinates.
    b.points.back()[1] -= 0.05f;
  }
}

// ---- The brush on the processor ----

Stroke dab(float x, float y, float size, float soft, float flow, std::optional<bool> erase = {}) {
  // A stroke with a single point. Leaving erase out keeps it unset, which is a different state
  // from false and matters to the cache key.
  Stroke s;
  s.points = {{x, y}};
  s.size = size;
  s.softness = soft;
  s.flow = flow;
  s.erase = erase;
  return s;
}

TEST(Brush, OnePointPaintsARoundDabTwice) {
  auto r = assets_gpu::rasterize_brush({dab(0.5f, 0.5f, 0.25f, 0.05f, 0.4f)}, 64, 64);
  // Two coats at flow 0.4 leave 0.6 * 0.6 = 0.36 bare, so coverage is 0.64 and 0.64 * 255 rounds
  // to 163. One coat would give 102.
  const uint8_t core = uint8_t(int((1 - 0.6f * 0.6f) * 255 + 0.5f));
  EXPECT_EQ(r[32 * 64 + 32], core);
  // Size is a diameter: 0.25 * 64 = 16 texels. The centre of texel 39 lies 7.5 from the middle,
  // that of texel 41 lies 9.5.
  EXPECT_EQ(r[32 * 64 + 40 - 1], core);  // R = 8: still inside
  EXPECT_EQ(r[32 * 64 + 41], 0);         // beyond the radius
  EXPECT_EQ(r[0], 0);
}

TEST(Brush, EraseClearsTheInnerPart) {
  // The strokes apply in list order, so the eraser works on the paint already there; at flow 1 it
  // clears its core completely.
  auto r = assets_gpu::rasterize_brush(
      {dab(0.5f, 0.5f, 0.5f, 0.05f, 1), dab(0.5f, 0.5f, 0.25f, 0.05f, 1, true)}, 64, 64);
  EXPECT_EQ(r[32 * 64 + 32], 0);
  EXPECT_EQ(r[32 * 64 + 44], 255);  // painted, outside the eraser's radius 8
}

TEST(Brush, RasterSizes) {
  using assets_gpu::brush_raster_size;
  EXPECT_EQ(brush_raster_size(100, 50), std::pair(100u, 50u));
  // The long side is capped at 2048 and the other follows: 4000 * 2048 / 6000 = 1365.3, cut to
  // 1365. Small sides are raised to 32, which also covers an empty picture.
  EXPECT_EQ(brush_raster_size(6000, 4000), std::pair(2048u, 1365u));
  EXPECT_EQ(brush_raster_size(10, 10), std::pair(32u, 32u));
  EXPECT_EQ(brush_raster_size(0, 0), std::pair(32u, 32u));
}

TEST(Brush, CacheKeySeesEverythingThatPaints) {
  const Stroke s = dab(0.5f, 0.5f, 0.25f, 0.5f, 0.5f);
  const uint64_t k = assets_gpu::brush_key({s}, 64, 64);
  Stroke erased = s, moved = s, falsy = s;
  erased.erase = true;
  falsy.erase = false;
  moved.points[0][1] = 0.51f;
  EXPECT_EQ(assets_gpu::brush_key({s}, 64, 64), k);
  // An unset erase, false and true each need their own key; folding unset into false would make
  // falsy collide with s.
  for (const Stroke& o : {erased, falsy, moved}) EXPECT_NE(assets_gpu::brush_key({o}, 64, 64), k);
  EXPECT_NE(assets_gpu::brush_key({s}, 64, 65), k);
  // Repeating a stroke paints a second coat, so the number of strokes has to enter the key.
  EXPECT_NE(assets_gpu::brush_key({s, s}, 64, 64), k);
  auto a = assets_gpu::cached_brush_raster({s}, 64, 64);
  // The cache returns a pointer, so this asks for the very same raster, not merely one with equal
  // contents.
  EXPECT_EQ(assets_gpu::cached_brush_raster({s}, 64, 64), a);
}

// A stroke that grows point by point, a new stroke, an erasing one and an
// edit of an earlier stroke: the cached raster equals a whole painting.
TEST(Brush, AGrowingStrokePaintsLikeTheWholeList) {
  std::vector<Stroke> list = {dab(0.2f, 0.3f, 0.1f, 0.5f, 0.7f)};
  // Compares the cached raster, which may be continued from the previous call, with one painted
  // from nothing. The calls build on each other, so their order matters.
  const auto check = [&](const char* step) {
    EXPECT_EQ(*assets_gpu::cached_brush_raster(list, 200, 120),
              assets_gpu::rasterize_brush(list, 200, 120))
        << step;
  };
  check("one dab");
  for (int i = 1; i < 12; ++i) {
    list.back().points.push_back({0.2f + 0.05f * float(i), 0.3f + 0.02f * float(i % 3)});
    check("growing");
  }
  list.push_back(dab(0.6f, 0.6f, 0.2f, 0.3f, 0.9f, true));
  check("an erasing stroke");
  list.back().points.push_back({0.7f, 0.5f});
  check("it grows");
  list.push_back(dab(0.1f, 0.9f, 0.05f, 0.9f, 0.4f));
  list.back().points.push_back({0.3f, 0.8f});
  check("two points at once");
  // Point 3 belongs to a stroke under later ones, so continuing the last raster would be wrong and
  // the list has to be painted anew.
  list[0].points[3][0] += 0.01f;
  check("an earlier stroke moved");
  // After the repaint, growth must continue from the new raster and not from the one before the
  // move.
  list.back().points.push_back({0.35f, 0.8f});
  check("growing again");
}

// Renders of several sizes in turn each grow their own raster (the largest
// paints bands of rows side by side); strokes at the four edges clip their
// rows and columns.
TEST(Brush, GrowingRastersOfSeveralSizesInTurn) {
  std::vector<Stroke> list = {dab(0.1f, 0.02f, 0.2f, 0.4f, 0.6f)};
  for (int i = 1; i < 16; ++i) {
    // The jump from y = 0 to 0.99 at i = 7 draws a line across the whole height, and the last
    // points reach x = 1.15, past the right edge.
    list.back().points.push_back({0.1f + 0.07f * float(i), i < 7 ? 0.0f : 0.99f});
    if (i == 9) list.push_back(dab(0.5f, 1.0f, 0.1f, 0.8f, 0.9f, true));
    if (i == 12) list.push_back(dab(0.0f, 0.5f, 0.15f, 0.3f, 0.7f));
    // The sizes alternate within each step, so growing one raster must not use or disturb the
    // state kept for another.
    for (const auto& [w, h] : {std::pair(200u, 120u), std::pair(48u, 32u), std::pair(900u, 600u)})
      ASSERT_EQ(*assets_gpu::cached_brush_raster(list, w, h),
                assets_gpu::rasterize_brush(list, w, h))
          << i << " at " << w;
  }
}

TEST(Brush, StrokesParamReadsOnlyWholeLists) {
  auto p = parse_json(R"({
    "n": 3,
    "good": [{"points": [[0.1, 0.2], [0.3, 0.4]], "size": 0.1, "softness": 0.5, "flow": 1},
             {"points": [], "size": 0.1, "softness": 0.5, "flow": 1},
             {"points": [[0.5, 0.5]], "size": 0.2, "softness": 0, "flow": 0.5, "erase": true}],
    "nosize": [{"points": [[0.1, 0.2]], "softness": 0.5, "flow": 1}]
  })");
  // The map below is reached through p, so a failed parse has to stop the test here.
  ASSERT_TRUE(p.ok());
  const ParamMap& m = *p->as_object();
  EXPECT_TRUE(strokes_param(m, "n").empty());
  EXPECT_TRUE(strokes_param(m, "missing").empty());
  EXPECT_TRUE(strokes_param(m, "nosize").empty());
  auto good = strokes_param(m, "good");
  // The stroke without points is dropped and its neighbours stay. In the other lists, a number, a
  // missing key and a stroke without a size all read as no strokes.
  ASSERT_EQ(good.size(), 2u);
  EXPECT_EQ(good[0].points.size(), 2u);
  // An absent erase stays unset instead of turning into false.
  EXPECT_FALSE(good[0].erase.has_value());
  EXPECT_EQ(good[1].erase, std::optional<bool>(true));
}

}  // namespace
}  // namespace quenlory
