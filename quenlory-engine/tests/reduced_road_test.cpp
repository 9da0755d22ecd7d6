// Wide blurs and guided smoothings on the reduced road against the full-size
// road, tool by tool, on a photographic picture made by ImageMagick.
#include <algorithm>
#include <string>

#include "engine/chain_helpers.h"
#include "engine/shaders.h"
#include "plasma_photo.h"
#include "special/blur_tilt.h"
#include "special/chain_kit.h"
#include "support.h"

namespace quenlory {
namespace {

using test::engine;

constexpr uint32_t kW = 1800, kH = 1200;

// Plasma with noise, as linear Rec.2020-ish floats; empty when ImageMagick fails.
std::vector<float> photo() {
  return test::plasma_photo(
      kW, kH, "-seed 11 plasma:fractal -blur 0x1.5 -seed 5 -attenuate 0.5 +noise Gaussian");
}

Edit with_mask(Edit e, float feather) {
  MaskNode n;
  n.shape.v = MaskShape::Radial{{0.45f, 0.55f}, {0.35f, 0.3f}, 20, 40};
  e.mask = Mask{};
  e.mask->nodes.push_back(n);
  e.mask->feather = feather;
  return e;
}

std::vector<float> render(const GpuTex& src, const Edit& edit, const RenderInputs& in, uint32_t w,
                          bool full_size) {
  Engine& e = engine();
  e.full_size_blurs = full_size;
  Recipe recipe;
  recipe.edits = {edit};
  RenderOptions o;
  o.width = w;
  o.height = w * kH / kW;
  GpuTex out = e.render(src, false, recipe, in, o, gpu::TextureFormat::Rgba32Float, false);
  e.full_size_blurs = false;
  return test::read(out);
}

// How far a render strays from the reference over the colour channels, in
// 8-bit steps: the mean, the 99.9th percentile and the largest but `flips`.
struct Gap {
  float mean, p999, most;
  std::string text;
};

Gap gap(const std::vector<float>& got, const std::vector<float>& want, size_t flips) {
  std::vector<float> d;
  d.reserve(got.size());
  for (size_t i = 0; i < got.size(); ++i)
    if (i % 4 != 3) d.push_back(std::fabs(got[i] - want[i]) * 255.0f);
  double sum = 0;
  for (float x : d) sum += x;
  const float mean = float(sum / double(d.size()));
  std::sort(d.begin(), d.end());
  const float p999 = d[d.size() - d.size() / 1000];
  return {mean, p999, d[d.size() - 1 - flips],
          "mean " + std::to_string(mean) + ", 99.9th " + std::to_string(p999) + ", largest " +
              std::to_string(d.back())};
}

TEST(ReducedRoad, ToolsStayWithinAnEighthBitOfTheFullSizeRoad) {
  const std::vector<float> px = photo();
  ASSERT_FALSE(px.empty()) << "ImageMagick did not make the picture";
  GpuTex src = test::upload(kW, kH, px);
  // The overlay's sky snapping blurs little below a long side of 2500 pixels,
  // so its case renders larger; the picture serves as its own sky map.
  const RenderInputs none;
  RenderInputs sky;
  sky.pictures.emplace("photo", test::upload(kW, kH, px));
  sky.maps.emplace(Aux::Sky, test::upload(kW, kH, px));
  const char* strokes =
      R"({"amount": 60, "light": [{"points": [[0.2, 0.3], [0.5, 0.45], [0.7, 0.4]],
          "size": 0.15, "softness": 0.6, "flow": 0.8}], "dark": [{"points": [[0.3, 0.8],
          [0.8, 0.7]], "size": 0.08, "softness": 0.4, "flow": 0.7}]})";
  // Light's colour repair switches on hard thresholds of the blurred
  // surround's chroma and weight: a pixel on such a contour flips under any
  // change of the blur, however small, so that case allows a few pixels past
  // the largest difference. Supercontrast gates its fine detail by a steep
  // ramp of the small smoothing's difference, which does the same to one
  // pixel. Just past 1800 px dramatic's fine smoothing is shrunk three times
  // keeping the fewest texels of its sigma, at 1667 px twice. At 1750 px
  // structure's middle band is shrunk three times keeping the fewest texels
  // of its sigma.
  struct Case {
    Edit edit;
    size_t flips;
    const RenderInputs* in = nullptr;
    uint32_t w = kW;
  } cases[] = {
      {test::edit_of("light", R"({"highlights": -60, "shadows": 50, "contrast": 20})"), 4},
      {test::edit_of("light", R"({"highlights": 40, "shadows": -30})"), 0},
      {with_mask(test::edit_of("light", R"({"highlights": -60, "shadows": 50})"), 0), 4},
      {test::edit_of("enhance", R"({"amount": 60})"), 0},
      {test::edit_of("dramatic", R"({"amount": 60, "contrast": 50})"), 0},
      {test::edit_of("dramatic", R"({"amount": 60, "contrast": 50})"), 0, nullptr, 1667},
      {test::edit_of("dramatic", R"({"amount": 60, "contrast": 50})"), 0, nullptr, 1801},
      {test::edit_of("structure", R"({"amount": 60, "clarity": 60, "texture": 60})"), 0},
      {test::edit_of("structure", R"({"amount": 60, "clarity": 60, "texture": 60})"), 0, nullptr,
       1750},
      {test::edit_of("supercontrast", R"({"midContrast": 60, "highContrast": 40})"), 3},
      {test::edit_of("highkey", R"({"amount": 60, "glow": 60})"), 0},
      {test::edit_of("dodgeburn", strokes), 0},
      {with_mask(test::edit_of("balance", R"({"temp": 60, "tint": -30})"), 60), 0},
      {test::edit_of("overlay", R"({"asset": "photo", "sky": true, "amount": 80})"), 0, &sky, 2700},
  };
  for (size_t n = 0; n < std::size(cases); ++n) {
    const auto& [edit, flips, in, w] = cases[n];
    const std::vector<float> want = render(src, edit, in ? *in : none, w, true);
    const std::vector<float> got = render(src, edit, in ? *in : none, w, false);
    ASSERT_EQ(got.size(), want.size());
    const Gap g = gap(got, want, flips);
    const std::string what = "case " + std::to_string(n) + " (" + edit.tool + "): " + g.text;
    EXPECT_LE(g.p999, 1.0f) << what;
    EXPECT_LE(g.most, 3.0f) << what;
    EXPECT_LE(g.mean, 0.25f) << what;
  }
}

// The tilt's two blurs made from one shrunk copy of the picture stay within
// the reduced-road bounds of the two made from the picture each, in display
// values: amounts whose narrow blur Engine::gauss shrinks by 2 and 3.
TEST(ReducedRoad, TiltBlursFromOneCopyAsFromThePictureEach) {
  const std::vector<float> px = photo();
  ASSERT_FALSE(px.empty()) << "ImageMagick did not make the picture";
  GpuTex src = test::upload(kW, kH, px);
  // Amount, centre, angle in degrees, focus share.
  const float cases[][5] = {
      {60, 0.5f, 0.5f, 0, 0.25f}, {80, 0.3f, 0.6f, 30, 0.1f}, {90, 0.5f, 0.2f, -80, 0}};
  const auto display = [](std::vector<float> v) {
    for (float& x : v) x = test::srgb_enc(std::clamp(x, 0.0f, 1.0f));
    return v;
  };
  for (const auto& k : cases) {
    const Edit e = test::edit_of("blur", R"({"amount": )" + std::to_string(k[0]) + "}");
    const float th = k[3] * 0.017453292f;
    const auto got = display(test::record([&](gpu::CommandEncoder& enc) {
      special::Chain c = special::make_chain(engine(), enc, src, e, {});
      return special::tilt_blur(c, {k[1], k[2]}, th, k[4]);
    }));
    const auto want = display(test::record([&](gpu::CommandEncoder& enc) {
      special::Chain c = special::make_chain(engine(), enc, src, e, {});
      GpuTex b1 = wide_blur(c.e, enc, src, c.L * 0.006f * c.a);
      GpuTex b2 = wide_blur(c.e, enc, src, c.L * 0.022f * c.a);
      PassUniforms u = c.base;
      u.p0 = {k[1], k[2], -std::sin(th), std::cos(th)};
      u.p1[0] = k[4] * 0.35f + 0.02f;
      GpuTex out = run_sized_pass(c.e, enc, "c_blur_tilt", shaders::body("c_blur_tilt"), src, &b1,
                                  &b2, nullptr, u);
      c.give(std::move(b1));
      c.give(std::move(b2));
      return out;
    }));
    ASSERT_EQ(got.size(), want.size());
    const Gap g = gap(got, want, 0);
    EXPECT_GT(g.mean, 0.0f) << k[0] << ": the blurs were made one by one";
    EXPECT_LE(g.p999, 1.0f) << k[0] << ": " << g.text;
    EXPECT_LE(g.most, 3.0f) << k[0] << ": " << g.text;
    EXPECT_LE(g.mean, 0.25f) << k[0] << ": " << g.text;
  }
}

}  // namespace
}  // namespace quenlory

namespace quenlory {
namespace {

// A figure's matte (the subject's, and the skin's when `skin`) and a depth
// map that recedes to the right, as bytes: `inside(far)` is the figure's
// depth where the background's is `far`.
template <typename Inside>
RenderInputs figure_maps(Inside inside, bool skin) {
  const uint32_t w = 600, h = 400;
  std::vector<uint8_t> matte(size_t(w) * h), depth(size_t(w) * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const float a = (float(x) / w - 0.4f) / 0.15f, b = (float(y) / h - 0.55f) / 0.4f;
      const bool in = a * a + b * b < 1;
      const int far = int(110 + x * 140 / w);
      matte[size_t(y) * w + x] = in ? 255 : 0;
      depth[size_t(y) * w + x] = uint8_t(in ? inside(far) : far);
    }
  RenderInputs in;
  in.maps.emplace(Aux::Subject, engine().upload_gray8(w, h, matte));
  if (skin) in.maps.emplace(Aux::Skin, engine().upload_gray8(w, h, matte));
  in.maps.emplace(Aux::Depth, engine().upload_gray8(w, h, depth));
  return in;
}

RenderInputs portrait_maps() {
  return figure_maps([](int) { return 60; }, true);
}

TEST(ReducedRoad, PortraitChainsStayWithinAnEighthBitOfTheFullSizeRoad) {
  const std::vector<float> px = photo();
  ASSERT_FALSE(px.empty()) << "ImageMagick did not make the picture";
  GpuTex src = test::upload(kW, kH, px);
  const RenderInputs in = portrait_maps();
  const Edit cases[] = {
      test::edit_of("bokeh", R"({"amount": 60})"),
      test::edit_of("bokeh", R"({"amount": 100, "shape": "hexagon", "edge": 60})"),
      test::edit_of("skin", R"({"smooth": 60, "shine": 40, "even": 40})"),
      test::edit_of("skin", R"({"smooth": 60, "texture": 40, "shine": 40, "blemish": 50,
                                "even": 40})"),
      test::edit_of("studio", R"({"amount": 60, "background": 40})"),
      test::edit_of("starlight", R"({"amount": 60, "threshold": 40})"),
      test::edit_of("blur", R"({"amount": 60, "type": "twist"})"),
      test::edit_of("blur", R"({"amount": 100, "type": "twist", "center": [0.3, 0.7]})"),
      test::edit_of("blur", R"({"amount": 40, "type": "twist", "focus": 0, "protect": false})"),
  };
  for (const Edit& edit : cases) {
    const std::vector<float> want = render(src, edit, in, kW, true);
    const std::vector<float> got = render(src, edit, in, kW, false);
    ASSERT_EQ(got.size(), want.size());
    const Gap g = gap(got, want, 0);
    EXPECT_LE(g.p999, 1.0f) << edit.tool << ": " << g.text;
    EXPECT_LE(g.most, 3.0f) << edit.tool << ": " << g.text;
    EXPECT_LE(g.mean, 0.25f) << edit.tool << ": " << g.text;
  }
}

// Depth of field at the smallest and largest reductions whose gather reads
// the circle of confusion packed with the colours (1 and 4; the portrait
// chains' test takes 2 and 3), and at a width whose coarser gather grid
// (4 pixels a texel against 3) meets the picture's edges apart from it.
TEST(ReducedRoad, BokehAtEachPackedReductionStaysNearTheFullSizeRoad) {
  const std::vector<float> px = photo();
  ASSERT_FALSE(px.empty()) << "ImageMagick did not make the picture";
  GpuTex src = test::upload(kW, kH, px);
  const RenderInputs in = portrait_maps();
  const struct {
    const char* params;
    uint32_t width;
  } cases[] = {
      {R"({"amount": 30, "brightness": 80})", kW},
      {R"({"amount": 100, "shape": "ring"})", 2700},
      {R"({"amount": 90, "shape": "octagon"})", 2333},
  };
  for (const auto& [params, width] : cases) {
    const Edit edit = test::edit_of("bokeh", params);
    const std::vector<float> want = render(src, edit, in, width, true);
    const std::vector<float> got = render(src, edit, in, width, false);
    ASSERT_EQ(got.size(), want.size());
    const Gap g = gap(got, want, 0);
    EXPECT_LE(g.p999, 1.0f) << params << ": " << g.text;
    EXPECT_LE(g.most, 3.0f) << params << ": " << g.text;
    EXPECT_LE(g.mean, 0.25f) << params << ": " << g.text;
  }
}

// A dark night with a few bright points, 1200 x 800.
GpuTex night() {
  const uint32_t sw = 1200, sh = 800;
  std::vector<float> px(size_t(sw) * sh * 4, 0.02f);
  for (size_t i = 3; i < px.size(); i += 4) px[i] = 1.0f;
  for (uint32_t s = 0; s < 12; ++s) {
    const uint32_t cx = 100 + s * 83, cy = 150 + (s * 197) % 500;
    for (uint32_t y = cy - 1; y <= cy + 1; ++y)
      for (uint32_t x = cx - 1; x <= cx + 1; ++x)
        for (int c = 0; c < 3; ++c) px[(size_t(y) * sw + x) * 4 + c] = 4.0f;
  }
  return test::upload(sw, sh, px);
}

// Below export sizes the stars' rays are made at half size. Sharp points are
// their worst case, as for the reduced road at export sizes: a few levels at
// the rays' sides (bilinear rays read back up miss by 10, a blur not taken
// off the soft copy by 9).
TEST(ReducedRoad, HalfSizeStarRaysStayNearTheFullSizeRoad) {
  GpuTex src = night();
  for (const char* p : {R"({"amount": 100, "threshold": 60, "size": 80})",
                        R"({"amount": 60, "beams": 15, "rotate": 20, "size": 10})"}) {
    const Edit edit = test::edit_of("starlight", p);
    const std::vector<float> want = render(src, edit, {}, kW, true);
    const std::vector<float> got = render(src, edit, {}, kW, false);
    ASSERT_EQ(got.size(), want.size());
    const Gap g = gap(got, want, 0);
    EXPECT_LE(g.p999, 4.0f) << p << ": " << g.text;
    EXPECT_LE(g.most, 7.0f) << p << ": " << g.text;
    EXPECT_LE(g.mean, 0.25f) << p << ": " << g.text;
  }
}

// At export sizes the stars' soft copy comes back reduced; its rays keep their length.
TEST(ReducedRoad, StarRaysKeepTheirLengthAtExportSize) {
  GpuTex src = night();
  const Edit edit = test::edit_of("starlight", R"({"amount": 100, "threshold": 60, "size": 80})");
  const uint32_t w = 4800;
  const std::vector<float> want = render(src, edit, {}, w, true);
  const std::vector<float> got = render(src, edit, {}, w, false);
  ASSERT_EQ(got.size(), want.size());
  const Gap g = gap(got, want, 0);
  // Points this sharp are the reduced road's worst case, a few levels at the
  // rays' ends; rays of twice the length miss by tens of levels.
  EXPECT_LE(g.p999, 6.0f) << g.text;
  EXPECT_LE(g.most, 12.0f) << g.text;
  EXPECT_LE(g.mean, 0.25f) << g.text;
}

}  // namespace
}  // namespace quenlory

namespace quenlory {
namespace {

// A blurred background picture comes back reduced; its light-matching blur
// must still spread as far as the old background's (it spread f times as far:
// mean 2.5, 99.9th 29/255). The light match divides two wide blurs, which
// lifts their rounding past the usual 1/255 even with no picture blur (3.3).
TEST(ReducedRoad, BlurredBackgroundPictureMatchesLightAsAtFullSize) {
  const std::vector<float> px = photo();
  ASSERT_FALSE(px.empty()) << "ImageMagick did not make the picture";
  GpuTex src = test::upload(kW, kH, px);
  RenderInputs in = portrait_maps();
  std::vector<float> flipped(px.size());
  for (uint32_t y = 0; y < kH; ++y)
    std::copy_n(px.begin() + ptrdiff_t(size_t(kH - 1 - y) * kW * 4), kW * 4,
                flipped.begin() + ptrdiff_t(size_t(y) * kW * 4));
  in.pictures.emplace("behind", test::upload(kW, kH, flipped));
  const Edit edit = test::edit_of(
      "background", R"({"mode": "image", "asset": "behind", "bgBlur": 80, "match": 100})");
  const std::vector<float> want = render(src, edit, in, kW, true);
  const std::vector<float> got = render(src, edit, in, kW, false);
  ASSERT_EQ(got.size(), want.size());
  const Gap g = gap(got, want, 0);
  EXPECT_LE(g.p999, 4.0f) << g.text;
  EXPECT_LE(g.mean, 0.25f) << g.text;
}

}  // namespace
}  // namespace quenlory

namespace quenlory {
namespace {

// A sky above 40 % and a subject below the middle at a quarter of the
// picture's size, with a depth map that is `depth`'s grey (w x h).
RenderInputs sun_maps(const std::vector<float>& depth, uint32_t w, uint32_t h) {
  const uint32_t mw = kW / 4, mh = kH / 4;
  std::vector<uint8_t> sky, subject, near;
  for (uint32_t y = 0; y < mh; ++y)
    for (uint32_t x = 0; x < mw; ++x) {
      sky.push_back(y < mh * 2 / 5 ? 255 : 0);
      subject.push_back(x > mw / 3 && x < 2 * mw / 3 && y > mh / 2 ? 255 : 0);
    }
  for (size_t i = 0; i < size_t(w) * h; ++i)
    near.push_back(uint8_t(std::lround(255 * test::srgb_enc(depth[i * 4]))));
  RenderInputs in;
  in.maps.emplace(Aux::Sky, engine().upload_gray8(mw, mh, sky));
  in.maps.emplace(Aux::Subject, engine().upload_gray8(mw, mh, subject));
  in.maps.emplace(Aux::Depth, engine().upload_gray8(w, h, near));
  return in;
}

// A figure standing `step` levels nearer than the background.
RenderInputs figure_maps(int step) {
  return figure_maps([step](int far) { return far - step; }, false);
}

// Off the full-size road the march's steps read a gently stepping depth map
// resampled onto the openness's grid: a smooth map (ImageMagick), a ramp at a
// quarter of the size and a figure whose edge with the background's ramp
// steps by 8 levels at most, with the sun in the frame and beyond it. A
// figure whose edge steps by 9 or 10 and a portrait's depth are read
// themselves, as on the full-size road.
TEST(ReducedRoad, SunRaysWithTheDepthOnTheOpennessGridStayNearTheFullSizeRoad) {
  const std::vector<float> px = photo();
  ASSERT_FALSE(px.empty()) << "ImageMagick did not make the picture";
  GpuTex src = test::upload(kW, kH, px);
  const uint32_t dw = 640, dh = 427;
  const std::vector<float> smooth = test::plasma_photo(dw, dh, "-seed 3 plasma:fractal -blur 0x24");
  ASSERT_FALSE(smooth.empty()) << "ImageMagick did not make the depth map";
  std::vector<float> ramp;
  for (uint32_t y = 0; y < kH / 4; ++y)
    for (uint32_t x = 0; x < kW / 4; ++x) {
      const float v = test::srgb_dec(1.0f - float(y) / float(kH / 4 - 1));
      ramp.insert(ramp.end(), {v, v, v, 1});
    }
  const struct {
    RenderInputs maps;
    bool resampled;
  } cases[] = {{sun_maps(smooth, dw, dh), true},
               {sun_maps(ramp, kW / 4, kH / 4), true},
               {figure_maps(7), true},
               {figure_maps(9), false},
               {portrait_maps(), false}};
  const char* suns[] = {R"({"amount": 100, "center": [0.5, 0.2]})",
                        R"({"amount": 100, "center": [0.8, 0.35], "penetration": 0})",
                        R"({"amount": 100, "center": [1.3, -0.2], "penetration": 60})"};
  for (size_t n = 0; n < std::size(cases); ++n)
    for (const char* sun : suns) {
      const Edit edit = test::edit_of("sunrays", sun);
      const std::vector<float> want = render(src, edit, cases[n].maps, kW, true);
      const std::vector<float> got = render(src, edit, cases[n].maps, kW, false);
      ASSERT_EQ(got.size(), want.size());
      const std::string what = "case " + std::to_string(n) + " " + sun;
      if (!cases[n].resampled) {
        EXPECT_EQ(got, want) << what;
        continue;
      }
      const Gap g = gap(got, want, 0);
      EXPECT_GT(g.mean, 0.0f) << what << ": the depth was read from its map";
      EXPECT_LE(g.p999, 1.0f) << what << ": " << g.text;
      EXPECT_LE(g.most, 3.0f) << what << ": " << g.text;
      EXPECT_LE(g.mean, 0.25f) << what << ": " << g.text;
    }
}

}  // namespace
}  // namespace quenlory
