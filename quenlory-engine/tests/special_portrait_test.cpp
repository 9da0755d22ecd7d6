// The portrait, face and skin chains: chain choice, shared passes and the
// behaviour at their edges, on tiny pictures.
#include <array>
#include <cstring>
#include <random>

#include "engine/chain_helpers.h"
#include "engine/half_float.h"
#include "engine/shaders.h"
#include "engine/special_passes.h"
#include "lib/many_pass.h"
#include "lib/two_target_pass.h"
#include "special/bokeh_areas.h"
#include "special/chain_kit.h"
#include "special/portrait.h"
#include "special_faces.h"
#include "tool_math.h"

namespace quenlory {
namespace {

using namespace tm;
using test::edit_of;
using test::engine;

std::vector<float> textured(uint32_t w, uint32_t h) {
  std::vector<float> px;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const float t = 0.1f + 0.05f * float((x * 3 + y * 5) % 9);
      px.insert(px.end(), {t, t * 0.9f, t * 1.1f, 1});
    }
  return px;
}

// Waves over a ramp of steps in a skin-like colour.
std::vector<float> waves(uint32_t w, uint32_t h) {
  std::vector<float> px;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const float v = 0.25f + 0.12f * std::sin(0.21f * float(x)) * std::cos(0.17f * float(y)) +
                      0.08f * float((x * 5 + y * 3) % 7) / 7;
      px.insert(px.end(), {v, 0.75f * v, 0.6f * v, 1});
    }
  return px;
}

GpuTex grey(uint32_t w, uint32_t h, uint8_t v) {
  return engine().upload_gray8(w, h, std::vector<uint8_t>(size_t(w) * h, v));
}

// The face pass with its shortcuts ([0]) and running every part everywhere.
std::array<std::vector<float>, 2> face_both_ways(const GpuTex& src, const Edit& edit,
                                                 const RenderInputs& in) {
  auto render = [&](bool everywhere) {
    return test::record([&](gpu::CommandEncoder& enc) {
      return *special::run_face_pass(engine(), enc, src, edit, in, everywhere);
    });
  };
  return {render(false), render(true)};
}

TEST(PortraitChains, MissingMapsGiveAnUnchangedCopy) {
  const uint32_t w = 12, h = 8;
  const auto px = textured(w, h);
  RenderInputs depth_only;
  depth_only.maps[Aux::Depth] = grey(w, h, 128);
  RenderInputs matte;
  matte.maps[Aux::Person] = grey(w, h, 0);
  const std::pair<Edit, const RenderInputs*> cases[] = {
      {edit_of("bokeh", R"({"amount": 80})"), nullptr},
      {edit_of("studio", R"({"amount": 80})"), nullptr},
      {edit_of("background", R"({"mode": "color"})"), &depth_only},
      // "none" leaves the picture alone whatever else is set.
      {edit_of("background", R"({"mode": "none", "feather": 50, "edge": 40})"), &matte},
  };
  const RenderInputs none;
  for (const auto& [e, in] : cases) {
    auto out = test::run_edit(px, w, h, e, in ? *in : none);
    test::expect_near_all(out, px, 1e-3f);
  }
  // Any other text takes the colour: white over a matte of nothing.
  auto white = test::run_edit(px, w, h, edit_of("background", R"({"mode": "None"})"), matte);
  for (size_t i = 0; i < white.size(); ++i) EXPECT_NEAR(white[i], 1.0f, 1e-3f) << i;
}

TEST(PortraitChains, FaceGeometryAndBokehReduction) {
  EXPECT_FALSE(special::face_geom(test::synthetic_face(0.5f, 0.5f, 0.2f, 477), 100, 100));
  auto side = test::synthetic_face(0.5f, 0.5f, 0.2f);
  side[234] = {0.5f, 0.5f};
  side[454] = {0.501f, 0.5f};
  const auto g = special::face_geom(side, 100, 100);
  ASSERT_TRUE(g);
  EXPECT_NEAR(g->height, 40.0f, 1e-3f);
  EXPECT_NEAR(g->width, 0.7f * 40.0f, 1e-3f);
  const std::pair<float, uint32_t> ks[] = {{0, 1}, {17, 1}, {18, 2}, {136, 8}, {200, 8}};
  for (const auto& [R, k] : ks) EXPECT_EQ(special::bokeh_reduction(R), k) << R;
}

TEST(PortraitChains, SubjectDepthFallsBackToLooserMatte) {
  // 32 x 32 grid over a 32 x 32 matte: sample (x, y) reads texel (x, y).
  auto stats = [](uint8_t strong, int n_strong, int n_loose) {
    std::vector<uint8_t> m(32 * 32, 0), d(32 * 32, 0);
    for (int i = 0; i < n_strong; ++i) m[i] = strong, d[i] = 51;
    for (int i = 0; i < n_loose; ++i) m[500 + i] = 128, d[500 + i] = 204;
    GpuTex mt = engine().upload_gray8(32, 32, m), dt = engine().upload_gray8(32, 32, d);
    return test::record(
        [&](gpu::CommandEncoder& enc) { return special::subject_depth(engine(), enc, dt, mt); });
  };
  auto strong = stats(255, 20, 10);  // enough samples at 0.9: their depth 0.2
  EXPECT_NEAR(strong[0], 0.2f, 2e-3f);
  EXPECT_NEAR(strong[1], 0.01f, 1e-3f);
  auto loose = stats(255, 11, 11);  // too few: the samples at 0.35 and above join
  EXPECT_NEAR(loose[0], (11 * 0.2f + 11 * 0.8f) / 22, 2e-3f);
  EXPECT_NEAR(loose[1], 2.56f * 0.3f, 3e-3f);
  auto none = stats(0, 0, 1);
  test::expect_near_all(std::vector<float>(none.begin(), none.begin() + 4), {0.5f, 0.6f, 0, 0},
                        1e-3f);
}

TEST(PortraitChains, BokehAtZeroAmountStaysSharp) {
  const uint32_t w = 96, h = 64;
  const auto px = textured(w, h);
  RenderInputs in;
  in.maps[Aux::Subject] = grey(w, h, 0);
  in.maps[Aux::Depth] = grey(w, h, 200);
  // Not neutral: the focus moved, but no blur radius.
  auto out = test::run_edit(px, w, h, edit_of("bokeh", R"({"amount": 0, "focus": 90})"), in);
  test::expect_near_all(out, px, 1e-3f);
  auto blurred = test::run_edit(px, w, h, edit_of("bokeh", R"({"amount": 100})"), in);
  float most = 0;
  for (size_t i = 0; i < px.size(); ++i) most = std::max(most, std::fabs(blurred[i] - px[i]));
  EXPECT_GT(most, 0.05f);
}

TEST(PortraitChains, StudioLampsAndBackground) {
  const uint32_t w = 16, h = 16;
  const auto px = textured(w, h);
  RenderInputs in;
  in.maps[Aux::Subject] = grey(w, h, 0);
  auto lit = [&](const char* json) {
    return test::run_edit(px, w, h, edit_of("studio", json), in);
  };
  // A black lamp acts as white.
  test::expect_near_all(lit(R"({"amount": 70, "colorA": "#000000"})"),
                        lit(R"({"amount": 70, "colorA": "#ffffff"})"), 1e-4f);
  // Amount 0 still darkens the background.
  auto dark = lit(R"({"amount": 0, "background": 50})");
  const float dk = 1 - 0.95f * 0.55f * 0.875f;
  for (size_t i = 0; i < px.size(); i += 4) EXPECT_NEAR(dark[i], px[i] * dk, 2e-3f) << i;
}

TEST(PortraitChains, TransparentBackgroundKeepsTheSteepMatteAndKeepStrokes) {
  const uint32_t w = 32, h = 16;
  std::vector<float> px;
  for (uint32_t i = 0; i < w * h; ++i) px.insert(px.end(), {0.3f, 0.4f, 0.5f, 1});
  RenderInputs in;
  in.maps[Aux::Subject] = grey(w, h, 153);  // 0.6: steepened to 0.75
  auto out = test::run_edit(px, w, h, edit_of("background", R"({"mode": "transparent",
      "feather": 0, "refine": [{"points": [[0.1, 0.5], [0.2, 0.5]], "size": 0.3, "softness": 0,
      "flow": 1, "erase": true}]})"),
                            in);
  EXPECT_NEAR(out[(8 * w + 5) * 4 + 3], 1.0f, 2e-3f);
  EXPECT_NEAR(out[(8 * w + 28) * 4 + 3], 0.75f, 8e-3f);
  EXPECT_NEAR(out[(8 * w + 28) * 4], 0.3f, 2e-3f);  // the subject's own colour
}

TEST(FaceChain, OnlyInsideTheFaceAndNegativesSurvive) {
  const uint32_t w = 64, h = 64;
  auto px = textured(w, h);
  px[(32 * w + 32) * 4] = -0.05f;  // a colour outside the positive range at the centre
  RenderInputs in;
  in.faces = {test::synthetic_face(0.5f, 0.5f, 0.15f), test::synthetic_face(0.5f, 0.5f, 0.1f, 477)};
  auto out = test::run_edit(px, w, h, edit_of("face", R"({"light": 100, "eyeSize": 60})"), in);
  // F = max(0.3, 0.7 x 0.3) x 64 px = 19.2: beyond 1.25 F nothing changes.
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const float r = std::hypot(x + 0.5f - 32, y + 0.5f - 32);
      const size_t i = (size_t(y) * w + x) * 4;
      if (r > 1.25f * 19.2f + 1) {
        EXPECT_NEAR(out[i], px[i], 1e-3f) << x << "," << y;
      }
    }
  EXPECT_NEAR(out[(32 * w + 32) * 4], -0.05f, 2e-3f);
  EXPECT_GT(out[(32 * w + 32) * 4 + 1], px[(32 * w + 32) * 4 + 1] + 0.01f);  // lightened
  // No face list, or every slider 0: nothing at all.
  GpuTex src = test::upload(w, h, px);
  auto enc = engine().device.create_command_encoder("test");
  EXPECT_FALSE(run_special_passes(engine(), enc, src, edit_of("face", R"({"light": 50})"), {}));
  EXPECT_FALSE(run_special_passes(engine(), enc, src, edit_of("face", R"({"light": "x"})"), in));
  engine().queue.submit(enc.finish());
}

TEST(FaceChain, DarkCirclesMoveWithTheFace) {
  // The blurred picture the dark circles read is made only around the face:
  // the same face and surroundings 37 px right and 23 px down must give the
  // same pixels there.
  const uint32_t w = 240, h = 200, dx = 37, dy = 23;
  auto pattern = [](int64_t x, int64_t y) {
    return 0.2f + 0.15f * std::sin(0.31f * float(x)) * std::cos(0.23f * float(y)) +
           0.1f * float((x * 5 + y * 3) % 7) / 7;
  };
  std::vector<float> a, b;
  for (int64_t y = 0; y < h; ++y)
    for (int64_t x = 0; x < w; ++x) {
      const float va = pattern(x, y), vb = pattern(x - dx, y - dy);
      a.insert(a.end(), {va, 0.8f * va, 0.6f * va, 1});
      b.insert(b.end(), {vb, 0.8f * vb, 0.6f * vb, 1});
    }
  const Edit edit = edit_of("face", R"({"darkCircles": 100})");
  RenderInputs ia, ib;
  ia.faces = {test::synthetic_face(80.0f / w, 70.0f / h, 0.1f)};
  ib.faces = {test::synthetic_face((80.0f + dx) / w, (70.0f + dy) / h, 0.1f)};
  const auto oa = test::run_edit(a, w, h, edit, ia), ob = test::run_edit(b, w, h, edit, ib);
  double change = 0;
  for (uint32_t y = 40; y < 100; ++y)
    for (uint32_t x = 50; x < 110; ++x) {
      const size_t i = (size_t(y) * w + x) * 4, j = (size_t(y + dy) * w + x + dx) * 4;
      for (size_t c = 0; c < 3; ++c) {
        ASSERT_NEAR(oa[i + c], ob[j + c], 2e-3f) << x << "," << y;
        change += std::fabs(oa[i + c] - a[i + c]);
      }
    }
  EXPECT_GT(change, 0.5);  // the circles were lightened
}

// The face light against its formula: the lift inside the face oval, by
// the signed distance to the ring (even-odd inside), from landmarks kept at
// half precision relative to the face. A plain face and one whose oval
// crosses itself everywhere, as points of one ellipse taken out of order.
TEST(FaceChain, LightFollowsTheSignedDistanceToTheOval) {
  constexpr int kOval[] = {10,  338, 297, 332, 284, 251, 389, 356, 454, 323, 361, 288,
                           397, 365, 379, 378, 400, 377, 152, 148, 176, 149, 150, 136,
                           172, 58,  132, 93,  234, 127, 162, 21,  54,  103, 67,  109};
  const uint32_t w = 96, h = 80;
  const auto px = varied(w, h);
  std::vector<std::array<float, 2>> crossed(478);
  for (size_t i = 0; i < crossed.size(); ++i) {
    const float a = 6.2831853f * float(i) / 478;
    crossed[i] = {0.5f + 0.25f * std::cos(a), 0.5f + 0.33f * std::sin(a)};
  }
  for (const auto& face : {test::synthetic_face(0.45f, 0.55f, 0.3f), crossed}) {
    RenderInputs in;
    in.faces = {face};
    const auto out = test::run_edit(rgba(px), w, h, edit_of("face", R"({"light": 80})"), in);
    const auto g = *special::face_geom(face, w, h);
    const float F = g.width;
    std::vector<std::array<float, 2>> ring;
    for (int i : kOval)
      ring.push_back({g.centre[0] + h16((face[i][0] * w - g.centre[0]) / F) * F,
                      g.centre[1] + h16((face[i][1] * h - g.centre[1]) / F) * F});
    size_t lifted = 0;
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        const float qx = x + 0.5f, qy = y + 0.5f;
        V3 want = px[y * w + x];
        if (std::hypot(qx - g.centre[0], qy - g.centre[1]) <= 1.25f * F) {
          float d = 1e20f;
          bool inside = false;
          for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
            const float ex = ring[j][0] - ring[i][0], ey = ring[j][1] - ring[i][1];
            const float wx = qx - ring[i][0], wy = qy - ring[i][1];
            const float t =
                std::clamp((wx * ex + wy * ey) / std::max(ex * ex + ey * ey, 1e-12f), 0.0f, 1.0f);
            d = std::min(d, (wx - ex * t) * (wx - ex * t) + (wy - ey * t) * (wy - ey * t));
            if ((qy >= ring[i][1]) != (qy >= ring[j][1]) && (ex * wy > ey * wx) == (ey > 0))
              inside = !inside;
          }
          const float m =
              smooth(0.05f * F, -0.16f * F, inside ? -std::sqrt(d) : std::sqrt(d)) * 0.8f;
          const float l = elum(want);
          want = scale_luma(
              want,
              dec1(std::max(l + 0.8f * m * l * std::max(1 - l, 0.0f) * (1 - 0.35f * l), 0.0f)));
          lifted += m > 0.5f;
        }
        const V3 got = at(out, y * w + x);
        ASSERT_NEAR(got.x, want.x, 2e-3f) << x << "," << y;
        ASSERT_NEAR(got.y, want.y, 2e-3f) << x << "," << y;
        ASSERT_NEAR(got.z, want.z, 2e-3f) << x << "," << y;
      }
    EXPECT_GT(lifted, 200u);
  }
}

// The dark circles' blurred picture made only where it is read, against
// the one made for the face's whole reach: a large face on the reduced blur
// road with the warp on, a small one at full size cut by the picture's edge.
TEST(FaceChain, BlurMadeWhereTheDarkCirclesReadIt) {
  const uint32_t w = 720, h = 560;
  const std::vector<float> px = waves(w, h);
  GpuTex src = test::upload(w, h, px);
  RenderInputs in;
  in.faces = {test::synthetic_face(0.45f, 0.5f, 0.3f), test::synthetic_face(0.93f, 0.06f, 0.08f)};
  for (const char* p :
       {R"({"darkCircles": 100})", R"({"darkCircles": 80, "slim": 60, "eyeSize": -70})"}) {
    const auto [near, all] = face_both_ways(src, edit_of("face", p), in);
    ASSERT_EQ(near.size(), all.size());
    float most = 0, change = 0;
    for (size_t i = 0; i < near.size(); ++i) {
      most = std::max(most, std::fabs(near[i] - all[i]));
      change = std::max(change, std::fabs(all[i] - px[i]));
    }
    EXPECT_LE(most, 2.5e-4f) << p;
    EXPECT_GT(change, 0.02f) << p;
  }
}

// The face pass leaving parts out of the blocks where they change nothing
// is the pass running every part everywhere, bit for bit: plain faces, and
// faces whose rings are points of one ellipse out of order, so that they
// cross each other over the whole face; the warp on and off.
TEST(FaceChain, PartsLeftOutWhereTheyChangeNothing) {
  const uint32_t w = 900, h = 600;
  const std::vector<float> px = waves(w, h);
  const GpuTex src = test::upload(w, h, px);
  const auto crossed = [](float cx, float cy, float r) {
    std::vector<std::array<float, 2>> f(478);
    for (size_t i = 0; i < f.size(); ++i) {
      const float a = 6.2831853f * float(i) / 478;
      f[i] = {cx + 0.5f * r * std::cos(a), cy + 0.9f * r * std::sin(a)};
    }
    for (int k = 0; k < 5; ++k) {
      const float a = 1.2566f * float(k), d = k ? 0.04f * r * std::cos(a) : 0;
      f[468 + k] = {cx - 0.2f * r + d, cy - 0.15f * r};
      f[473 + k] = {cx + 0.2f * r + d, cy - 0.15f * r};
    }
    return f;
  };
  RenderInputs in;
  in.maps.emplace(Aux::Person, grey(w, h, 255));
  const std::vector<std::array<float, 2>> faces[][2] = {
      {test::synthetic_face(0.45f, 0.5f, 0.3f), test::synthetic_face(0.9f, 0.1f, 0.1f)},
      {crossed(0.3f, 0.18f, 0.2f), crossed(0.7f, 0.4f, 0.12f)}};
  for (const auto& pair : faces) {
    in.faces = {pair[0], pair[1]};
    for (const char* p :
         {R"({"light": 50, "slim": 30, "eyeWhiten": 40, "eyeSize": 20, "iris": 40,
              "redEye": 50, "lips": 40, "teeth": 40})",
          R"({"eyeWhiten": 100, "iris": 60, "redEye": 100, "slim": -60, "eyeSize": -70})",
          R"({"eyeWhiten": 100, "lips": 50})"}) {
      const auto [left_out, all] = face_both_ways(src, edit_of("face", p), in);
      ASSERT_EQ(left_out.size(), all.size());
      size_t differ = 0;
      for (size_t i = 0; i < all.size(); ++i) differ += left_out[i] != all[i];
      EXPECT_EQ(differ, 0u) << p;
    }
  }
}

TEST(SkinChain, OutsideTheMaskAndTextureAlone) {
  const uint32_t w = 32, h = 16;
  const auto px = textured(w, h);
  std::vector<uint8_t> half(w * h, 0);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w / 2; ++x) half[y * w + x] = 255;
  RenderInputs in;
  in.maps[Aux::Skin] = engine().upload_gray8(w, h, half);
  auto out = test::run_edit(px, w, h, edit_of("skin", R"({"smooth": 100, "even": 60})"), in);
  float inside = 0;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const size_t i = (size_t(y) * w + x) * 4;
      if (x >= w / 2 + 1) {
        EXPECT_NEAR(out[i], px[i], 1e-4f) << x;
      }
      if (x + 2 < w / 2) inside = std::max(inside, std::fabs(out[i] - px[i]));
    }
  EXPECT_GT(inside, 0.01f);
  test::expect_near_all(test::run_edit(px, w, h, edit_of("skin", R"({"texture": 90})"), in), px,
                        1e-3f);
}

TEST(SkinChain, FullSmoothingCutsDetailToItsShares) {
  // Flat skin, no lines or spots: detail 10 %, finest 35 %, grain 57.75 %.
  const V3 pt{0.52f, 0.5f, 0.48f}, b{0.5f, 0.5f, 0.5f};
  GpuTex e2 = flat(2, 2, pt), core = flat(2, 2, b), pack = flat(2, 2, {1, 0, 0});
  PassUniforms u;
  u.p0 = {1, 0, 0, 0};
  auto low = pass("skin_low", e2, u, &core, &core, &pack);
  expect_near3(at(low, 0), b + (pt - b) * 0.1f, 2e-3f, "base");
  const V3 c{0.6f, 0.58f, 0.55f}, e1{0.59f, 0.575f, 0.545f}, e2c{0.585f, 0.57f, 0.54f};
  GpuTex src = flat(2, 2, dec3(c)), t1 = flat(2, 2, e1), t2 = flat(2, 2, e2c);
  auto high = pass("skin_high", src, u, &t1, &t2, &pack);
  expect_near3(at(high, 0), (c - e1) * 0.35f + (e1 - e2c) * 0.5775f, 2e-3f, "detail");
}

TEST(SkinChain, BareMapReadsAsTheMaskPack) {
  // Without blemishes the skin map is read directly where the mask and pack
  // would be; a blemish strength too small to show takes the packed road.
  const uint32_t w = 48, h = 32;
  const auto px = textured(w, h);
  std::vector<uint8_t> soft(size_t(w) * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) soft[size_t(y) * w + x] = uint8_t(std::min(x * 9, 255u));
  RenderInputs in;
  in.maps[Aux::Skin] = engine().upload_gray8(w, h, soft);
  for (const char* p :
       {R"("smooth": 70, "shine": 40, "even": 50)", R"("smooth": 40, "texture": 0)"}) {
    const auto bare = test::run_edit(px, w, h, edit_of("skin", "{" + std::string(p) + "}"), in);
    const auto packed = test::run_edit(
        px, w, h, edit_of("skin", "{" + std::string(p) + R"(, "blemish": 0.001})"), in);
    test::expect_near_all(bare, packed, 2e-3f);
    float moved = 0;
    for (size_t i = 0; i < px.size(); ++i) moved = std::max(moved, std::fabs(bare[i] - px[i]));
    EXPECT_GT(moved, 0.005f) << p;
  }
}

// A w x h picture as its texture stores it, read with clamped bilinear
// filtering at uv, as the sampler does.
struct Stored {
  uint32_t w, h;
  std::vector<float> px;
  float at(float u, float v, int c) const {
    const float x = u * float(w) - 0.5f, y = v * float(h) - 0.5f;
    const float fx = std::floor(x), fy = std::floor(y), ax = x - fx, ay = y - fy;
    auto texel = [&](float tx, float ty) {
      const int ix = std::clamp(int(tx), 0, int(w) - 1), iy = std::clamp(int(ty), 0, int(h) - 1);
      return px[(size_t(iy) * w + size_t(ix)) * 4 + size_t(c)];
    };
    return (texel(fx, fy) * (1 - ax) + texel(fx + 1, fy) * ax) * (1 - ay) +
           (texel(fx, fy + 1) * (1 - ax) + texel(fx + 1, fy + 1) * ax) * ay;
  }
};

float smooth01(float a, float b, float x) {
  const float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

TEST(BokehChain, GatherFollowsItsTapsForEveryShape) {
  // A smooth picture with a highlight, and a blur that grows to the right.
  const uint32_t w = 24, h = 18;
  std::vector<float> pic, coc;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const float hot = std::hypot(float(x) - 15, float(y) - 8) < 2.5f ? 2.5f : 0;
      pic.insert(pic.end(), {0.2f + 0.02f * float(x) + hot, 0.5f - 0.015f * float(y) + hot,
                             0.3f + 0.01f * float(x + y), 1});
      const float c = 0.3f + 0.7f * float(x) / float(w - 1);
      coc.insert(coc.end(), {c, c, c, 1});
    }
  GpuTex sb = test::upload(w, h, pic), cb = test::upload(w, h, coc);
  const Stored S{w, h, test::read(sb)}, C{w, h, test::read(cb)};
  for (int shape = 0; shape < 4; ++shape) {
    PassUniforms u;
    u.size = size_of(float(w), float(h));
    u.p0 = {6, 0.4f, float(shape), 0};
    const auto got = test::run("p_gather", shaders::body("p_gather"), sb, u, &cb);
    for (uint32_t y = 0; y < h; y += 3)
      for (uint32_t x = 0; x < w; x += 2) {
        const float uu = (float(x) + 0.5f) / float(w), vv = (float(y) + 0.5f) / float(h);
        const float Rp = C.at(uu, vv, 0) * u.p0[0];
        float sum[3] = {0, 0, 0}, ws = 0;
        for (int i = 0; i < 160; ++i) {
          const float a = 2.39996323f * float(i), r = std::sqrt((float(i) + 0.5f) / 160);
          float f = 1;
          if (shape == 1 || shape == 2) {
            const float n = shape == 1 ? 6.0f : 8.0f, s = 2 * 3.14159265f / n;
            const float am = std::fmod(a, 2 * 3.14159265f);
            f = std::cos(s / 2) / std::cos(am - s * std::floor(am / s) - s / 2);
          }
          const float q = r * f * Rp;
          const float tu = uu + std::cos(a) * q / float(w), tv = vv + std::sin(a) * q / float(h);
          const float c[3] = {S.at(tu, tv, 0), S.at(tu, tv, 1), S.at(tu, tv, 2)};
          float wt = smooth01(-1.5f, 0.5f, C.at(tu, tv, 0) * u.p0[0] - 0.75f * q);
          const float l =
              test::luma(std::max(c[0], 0.0f), std::max(c[1], 0.0f), std::max(c[2], 0.0f));
          wt *= 1 + u.p0[1] * smooth01(0.55f, 1.1f, l) * (6 + 10 * std::min(l, 4.0f));
          if (shape == 3) wt *= 0.12f + 0.88f * smooth01(0.55f, 0.8f, r);
          for (int k = 0; k < 3; ++k) sum[k] += wt * c[k];
          ws += wt;
        }
        for (int k = 0; k < 3; ++k)
          EXPECT_NEAR(got[(size_t(y) * w + x) * 4 + size_t(k)], sum[k] / ws, 4e-3f)
              << "shape " << shape << " at " << x << ", " << y;
      }
  }
}

// The two halves "skin_blur" keeps in one float.
std::pair<float, float> unpack2(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  bits -= 128u << 16;
  return {half_float::to_f32(uint16_t(bits & 0xffff)), half_float::to_f32(uint16_t(bits >> 16))};
}

// A w x h picture of stripes of three periods, one in each channel.
GpuTex striped(uint32_t w, uint32_t h) {
  std::vector<float> px;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      px.insert(px.end(), {0.1f + 0.8f * float((x * 7 + y * 3) % 11) / 10, float(y % 5) / 4,
                           float(x % 3) / 2 + 0.01f, 1});
  return test::upload(w, h, px);
}

TEST(SkinChain, PairedFineBlursEqualEachGauss) {
  // Within two steps of a half: packing rounds to nearest, the targets of
  // the separate blurs round their own way. Odd sizes, one row and one column reach the edges from
  // both sides; the sigmas give the smallest kernel, two of the same and the widest pair.
  const std::pair<uint32_t, uint32_t> sizes[] = {{37, 23}, {1, 9}, {9, 1}};
  const std::pair<float, float> sigmas[] = {{0.3f, 0.5f}, {1.7f, 1.7f}, {1.73f, 4.9f}};
  Engine& e = engine();
  for (const auto& [w, h] : sizes) {
    GpuTex src = striped(w, h);
    for (const auto& [s1, s2] : sigmas) {
      PassUniforms u;
      u.size = size_of(float(w), float(h));
      u.p0 = {s1, s2, 0, 0};
      auto enc = e.device.create_command_encoder("test");
      GpuTex across = e.acquire_target(w, h, gpu::TextureFormat::Rgba32Float);
      e.run_pass(enc, "skin_blur", shaders::body("skin_blur"), across, src, nullptr, nullptr,
                 nullptr, u);
      e.queue.submit(enc.finish());
      const shaders::Variant down =
          shaders::variant("skin_blur", shaders::body("skin_blur"), {"SKIN_BLUR_DOWN"});
      GpuTex packed = e.display_target(w, h, gpu::TextureFormat::Rgba32Float);
      enc = e.device.create_command_encoder("test");
      e.run_pass(enc, down.pass, down.text, packed, across, nullptr, nullptr, nullptr, u);
      e.queue.submit(enc.finish());
      e.release_target(std::move(across));
      const auto got = test::read(packed);
      const auto g1 = test::record([&](gpu::CommandEncoder& en) { return e.gauss(en, src, s1); });
      const auto g2 = test::record([&](gpu::CommandEncoder& en) { return e.gauss(en, src, s2); });
      // The detail and base read the packed blurs as they read the two.
      GpuTex t1 = test::upload(w, h, g1), t2 = test::upload(w, h, g2);
      GpuTex mask = test::upload(w, h, std::vector<float>(size_t(w) * h * 4, 1.0f));
      PassUniforms lu = u;
      lu.p0 = {0.8f, 0.3f, 0.5f, 0.4f};
      const std::pair<std::vector<float>, std::vector<float>> layers[] = {
          {test::run("skin_high", shaders::body("skin_high"), src, lu, &t1, &t2, &mask),
           test::run(
               "skin_high+SKIN_PACKED",
               shaders::variant("skin_high", shaders::body("skin_high"), {"SKIN_PACKED"}).text, src,
               lu, &packed, nullptr, &mask)},
          {test::run("skin_low", shaders::body("skin_low"), t2, lu, &t1, &t2, &mask),
           test::run("skin_low+SKIN_PACKED",
                     shaders::variant("skin_low", shaders::body("skin_low"), {"SKIN_PACKED"}).text,
                     packed, lu, &t1, &t2, &mask)}};
      for (const auto& [plain, from_packed] : layers)
        test::expect_near_all(from_packed, plain, 2e-3f);
      // The spot search's keys, 0.7 g + 0.3 b, blurred the same way.
      const shaders::Variant keys =
          shaders::variant("skin_blur", shaders::body("skin_blur"), {"SKIN_BLUR_KEYS"});
      const shaders::Variant keys_down = shaders::variant("skin_blur", shaders::body("skin_blur"),
                                                          {"SKIN_BLUR_PAIR", "SKIN_BLUR_DOWN"});
      const auto key_across = test::run(keys.pass, keys.text, src, u);
      GpuTex kt = test::upload(w, h, key_across);
      const auto k = test::run(keys_down.pass, keys_down.text, kt, u);
      for (size_t i = 0; i < size_t(w) * h; ++i) {
        for (int n = 0; n < 2; ++n) {
          const auto& g = n ? g2 : g1;
          const float want = 0.7f * g[i * 4 + 1] + 0.3f * g[i * 4 + 2];
          EXPECT_NEAR(k[i * 4 + size_t(n)], want, 2e-3f * std::max(want, 0.1f))
              << w << "x" << h << " sigmas " << s1 << ", " << s2 << " key " << n;
        }
        const auto [a, b] = unpack2(got[i * 4]);
        const auto [c, d] = unpack2(got[i * 4 + 1]);
        const auto [f, g] = unpack2(got[i * 4 + 2]);
        const float want[6] = {g1[i * 4], g1[i * 4 + 1], g1[i * 4 + 2],
                               g2[i * 4], g2[i * 4 + 1], g2[i * 4 + 2]};
        const float have[6] = {a, b, c, d, f, g};
        for (int k = 0; k < 6; ++k)
          EXPECT_NEAR(have[k], want[k], 2e-3f * std::max(want[k], 0.1f))
              << w << "x" << h << " sigmas " << s1 << ", " << s2 << " texel " << i << " value "
              << k;
      }
    }
  }
}

// The fine blurs and the spot keys' blurs across made in one pass give the
// bits of each made alone: sigmas whose widest reach is either pair's, an
// odd size and a single column.
TEST(SkinChain, FineAndKeyBlursInOnePassEqualEachAlone) {
  const std::pair<uint32_t, uint32_t> sizes[] = {{37, 23}, {1, 9}};
  const std::array<float, 4> sigmas[] = {{1.73f, 2.52f, 1.43f, 2.59f}, {0.5f, 1.0f, 1.5f, 3.0f}};
  Engine& e = engine();
  const auto blur = [](std::initializer_list<std::string_view> on) {
    return shaders::variant("skin_blur", shaders::body("skin_blur"), on);
  };
  const shaders::Variant both = blur({"SKIN_BLUR_WITH_KEYS"}), keys = blur({"SKIN_BLUR_KEYS"});
  for (const auto& [w, h] : sizes) {
    GpuTex src = striped(w, h);
    for (const auto& s : sigmas) {
      PassUniforms u;
      u.size = size_of(float(w), float(h));
      u.p0 = {s[0], s[1], 0, 0};
      u.p2 = {s[2], s[3], 0, 0};
      GpuTex fine = e.display_target(w, h, gpu::TextureFormat::Rgba32Float);
      GpuTex key = e.display_target(w, h, gpu::TextureFormat::Rgba32Float);
      auto enc = e.device.create_command_encoder("test");
      run_pass_two(e, enc, both.pass, both.text, fine, key, src, nullptr, nullptr, nullptr, u);
      e.queue.submit(enc.finish());
      const auto fine_alone = test::run("skin_blur", shaders::body("skin_blur"), src, u);
      PassUniforms ku = u;
      ku.p0 = {s[2], s[3], 0, 0};
      const auto keys_alone = test::run(keys.pass, keys.text, src, ku);
      EXPECT_EQ(test::read(fine), fine_alone) << w << "x" << h << " sigma " << s[0];
      EXPECT_EQ(test::read(key), keys_alone) << w << "x" << h << " sigma " << s[0];
    }
  }
}

// A w x h picture of steps and ramps in every channel, alpha included.
GpuTex patterned(uint32_t w, uint32_t h) {
  std::vector<float> px;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      px.insert(px.end(), {float((x * 7 + y * 13) % 17) / 16, float(x) / float(w), float(y % 4) / 3,
                           float((x + y) % 2)});
  return test::upload(w, h, px);
}

// The skin's own shrink, which makes the take and the core weights only in
// their blurs' copies, shrinks as the reduced road does: margins, edges
// repeating, sizes that are no multiple of the shrink; its crop drops the
// margin.
TEST(SkinChain, ShrinkMatchesTheReducedRoadsShrink) {
  struct Case {
    uint32_t w, h, f, sw, sh, margin;
  } cases[] = {{60, 40, 5, 12, 8, 3}, {67, 41, 7, 10, 6, 4}, {23, 9, 3, 8, 3, 2}};
  Engine& e = engine();
  for (const Case& c : cases) {
    GpuTex src = patterned(c.w, c.h);
    PassUniforms u;
    u.p0 = {float(c.f), float(c.margin), float(c.w) / float(c.sw), float(c.h) / float(c.sh)};
    const uint32_t tw = c.sw + 2 * c.margin, th = c.sh + 2 * c.margin;
    const auto shrink = [&](std::string_view pass, std::string_view body) {
      GpuTex out = e.display_target(tw, th, gpu::TextureFormat::Rgba32Float);
      auto enc = e.device.create_command_encoder("test");
      e.run_pass(enc, pass, body, out, src, nullptr, nullptr, nullptr, u);
      e.queue.submit(enc.finish());
      return out;
    };
    GpuTex want = shrink("blur_down", shaders::body("blur_down"));
    GpuTex got = shrink("skin_shrink", shaders::body("skin_shrink"));
    const auto a = test::read(got), b = test::read(want);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
      EXPECT_NEAR(a[i], b[i], 1e-6f) << c.w << "x" << c.h << " by " << c.f << " at " << i;
    const shaders::Variant crop =
        shaders::variant("skin_shrink", shaders::body("skin_shrink"), {"SKIN_SHRINK_CROP"});
    GpuTex inner = e.display_target(c.sw, c.sh, gpu::TextureFormat::Rgba32Float);
    auto enc = e.device.create_command_encoder("test");
    e.run_pass(enc, crop.pass, crop.text, inner, got, nullptr, nullptr, nullptr, u);
    e.queue.submit(enc.finish());
    const auto in = test::read(inner);
    for (uint32_t y = 0; y < c.sh; ++y)
      for (uint32_t x = 0; x < c.sw; ++x)
        for (size_t k = 0; k < 4; ++k)
          EXPECT_EQ(in[(size_t(y) * c.sw + x) * 4 + k],
                    a[(size_t(y + c.margin) * tw + x + c.margin) * 4 + k])
              << "crop at " << x << ", " << y;
  }
}

TEST(SkinChain, SpotsAreDarkerThanTheirWholeRing) {
  // Dark dots of many depths, each with a darker pixel on one of the twelve
  // directions of its ring (a different one for each dot, none for some),
  // over a mask with a soft band: spots full, partial and cut off by a
  // neighbour early or late in the ring.
  const int w = 60, h = 48;
  const float radius = 4.5f;
  std::vector<float> key(size_t(w) * h), mask(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int i = x / 10, j = y / 12, n = j * 6 + i;
      const float dx = float(x % 10) - 5, dy = float(y % 12) - 6;
      float k = 0.5f + 0.002f * float(x) - 0.001f * float(y);
      if (dx * dx + dy * dy < 2) k -= 0.006f * float(n % 17);
      const float a = rad(30.0f * float(n % 14));
      if (n % 14 < 12 && std::lround(radius * std::cos(a)) == dx &&
          std::lround(radius * std::sin(a)) == dy)
        k -= 0.02f + 0.01f * float(n % 3);
      key[size_t(y) * w + x] = h16(k);
      mask[size_t(y) * w + x] = h16(y < 36 ? 1.0f : std::max(0.0f, 1 - 0.05f * float(y - 36)));
    }
  std::vector<float> px, mx;
  for (size_t i = 0; i < key.size(); ++i) {
    px.insert(px.end(), {0, key[i], key[i], 1});
    mx.insert(mx.end(), {mask[i], mask[i], mask[i], 1});
  }
  PassUniforms u;
  u.size = size_of(float(w), float(h));
  u.p0 = {radius, 0, 0, 0};
  const GpuTex mt = test::upload(w, h, mx);
  const auto got =
      test::run("skin_spot", shaders::body("skin_spot"), test::upload(w, h, px), u, &mt);
  size_t full = 0, partial = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float cu = (float(x) + 0.5f) / float(w), cv = (float(y) + 0.5f) / float(h);
      const float k0 = bilinear1(key, w, h, cu, cv);
      float least = 1e9f, m = bilinear1(mask, w, h, cu, cv);
      const bool ring = m > 0.5f;
      for (int i = 0; ring && i < 12; ++i) {
        const float su = std::cos(rad(30.0f * float(i))) * radius / float(w),
                    sv = std::sin(rad(30.0f * float(i))) * radius / float(h);
        least = std::min(least, bilinear1(key, w, h, cu + su, cv + sv) - k0);
        m = std::min(m, bilinear1(mask, w, h, cu + 0.8f * su, cv + 0.8f * sv));
      }
      const float want = smooth(0.012f, 0.035f, least) * smooth(0.5f, 0.9f, m);
      const float s = got[(size_t(y) * w + x) * 4];
      EXPECT_NEAR(s, want, 2e-3f) << x << ", " << y;
      full += s > 0.999f;
      partial += s > 0.01f && s < 0.99f;
    }
  EXPECT_GT(full, 3u);
  EXPECT_GT(partial, 3u);
}

TEST(SkinChain, BothScalesInOnePassEqualEachAlone) {
  // Keys with dark dots of two sizes over a mask that is skin in the middle:
  // each scale's ring reaches past its own dots but not past the larger.
  const uint32_t w = 40, h = 30;
  std::vector<float> keys, grey1, grey2, mask;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const float d1 = std::hypot(float(x % 12) - 6, float(y % 12) - 6);
      const float k1 = d1 < 3 ? 0.3f : 0.5f + 0.004f * float(x);
      const float k2 = std::hypot(float(x) - 20, float(y) - 14) < 5 ? 0.25f : 0.55f;
      keys.insert(keys.end(), {k1, k2, 0, 1});
      grey1.insert(grey1.end(), {0, k1, k1, 1});
      grey2.insert(grey2.end(), {0, k2, k2, 1});
      const float m = x > 4 && x < 36 ? 1.0f : 0.2f;
      mask.insert(mask.end(), {m, m, m, 1});
    }
  GpuTex kt = test::upload(w, h, keys), g1 = test::upload(w, h, grey1),
         g2 = test::upload(w, h, grey2), mt = test::upload(w, h, mask);
  PassUniforms u;
  u.size = size_of(float(w), float(h));
  auto variant = [](const char* pass, const char* on) {
    return shaders::variant(pass, shaders::body(pass), {on});
  };
  const auto sv = variant("skin_spot", "SKIN_SPOT_BOTH");
  u.p0 = {4.5f, 7.0f, 0, 0};
  const auto both = test::run(sv.pass, sv.text, kt, u, &mt);
  GpuTex bt = test::upload(w, h, both);
  float found = 0;
  for (int n = 0; n < 2; ++n) {
    u.p0 = {n ? 7.0f : 4.5f, 0, 0, 0};
    const auto one = test::run("skin_spot", shaders::body("skin_spot"), n ? g2 : g1, u, &mt);
    for (size_t i = 0; i < size_t(w) * h; ++i) {
      EXPECT_NEAR(both[i * 4 + size_t(n)], one[i * 4], 1e-3f) << "spots " << n << " at " << i;
      found = std::max(found, one[i * 4]);
    }
  }
  EXPECT_GT(found, 0.5f);
  // Dilating both at once, and their join where the mask is packed.
  const auto wv = variant("skin_widen", "SKIN_WIDEN_BOTH");
  u.p0 = {2.0f, 3.5f, 0, 0};
  const auto wide = test::run(wv.pass, wv.text, bt, u);
  // Each scale's spots into a target of its own, and their widening, give
  // the bits of both in one.
  {
    Engine& e = engine();
    const auto sa = shaders::variant("skin_spot", shaders::body("skin_spot"),
                                     {"SKIN_SPOT_BOTH", "SKIN_SPOT_APART"});
    const auto wa = variant("skin_widen", "SKIN_WIDEN_APART");
    PassUniforms su = u;
    su.p0 = {4.5f, 7.0f, 0, 0};
    GpuTex a = e.display_target(w, h, gpu::TextureFormat::Rgba32Float);
    GpuTex b = e.display_target(w, h, gpu::TextureFormat::Rgba32Float);
    auto enc = e.device.create_command_encoder("test");
    run_pass_two(e, enc, sa.pass, sa.text, a, b, kt, &mt, nullptr, nullptr, su);
    e.queue.submit(enc.finish());
    const auto ar = test::read(a), br = test::read(b);
    // Uploaded as the spots of both were.
    GpuTex at = test::upload(w, h, ar), bt2 = test::upload(w, h, br);
    const auto apart = test::run(wa.pass, wa.text, at, u, nullptr, &bt2);
    for (size_t i = 0; i < size_t(w) * h; ++i) {
      EXPECT_EQ(ar[i * 4], both[i * 4]) << "spots apart at " << i;
      EXPECT_EQ(br[i * 4], both[i * 4 + 1]) << "spots apart at " << i;
      EXPECT_EQ(apart[i * 4], wide[i * 4]) << "widened apart at " << i;
      EXPECT_EQ(apart[i * 4 + 1], wide[i * 4 + 1]) << "widened apart at " << i;
    }
  }
  std::vector<float> s1, s2;
  for (size_t i = 0; i < size_t(w) * h; ++i) {
    s1.insert(s1.end(), {both[i * 4], both[i * 4], both[i * 4], 1});
    s2.insert(s2.end(), {both[i * 4 + 1], both[i * 4 + 1], both[i * 4 + 1], 1});
  }
  GpuTex st1 = test::upload(w, h, s1), st2 = test::upload(w, h, s2);
  u.p0 = {2.0f, 0, 0, 0};
  const auto w1 = test::run("skin_widen", shaders::body("skin_widen"), st1, u);
  u.p0 = {3.5f, 0, 0, 0};
  const auto w2 = test::run("skin_widen", shaders::body("skin_widen"), st2, u);
  // The two blurs of the dilated spots, and their join packed with the mask
  // where the second blur ends.
  GpuTex wt = test::upload(w, h, wide);
  const auto across = variant("skin_blur", "SKIN_BLUR_PAIR");
  const auto down = shaders::variant("skin_blur", shaders::body("skin_blur"),
                                     {"SKIN_BLUR_PAIR", "SKIN_BLUR_DOWN"});
  const auto packed = shaders::variant("skin_blur", shaders::body("skin_blur"),
                                       {"SKIN_BLUR_PAIR", "SKIN_BLUR_DOWN", "SKIN_BLUR_PACK"});
  u.p0 = {0.8f, 1.4f, 0, 0};
  u.p1 = {0, 0, 0, 0.5f};
  GpuTex at = test::upload(w, h, test::run(across.pass, across.text, wt, u));
  const auto blurs = test::run(down.pass, down.text, at, u);
  const auto pack = test::run(packed.pass, packed.text, at, u, nullptr, &mt);
  for (size_t i = 0; i < size_t(w) * h; ++i) {
    EXPECT_NEAR(wide[i * 4], w1[i * 4], 1e-3f) << i;
    EXPECT_NEAR(wide[i * 4 + 1], w2[i * 4], 1e-3f) << i;
    EXPECT_NEAR(pack[i * 4], mask[i * 4], 1e-3f) << i;
    EXPECT_NEAR(pack[i * 4 + 1], 0.5f * std::max(blurs[i * 4], blurs[i * 4 + 1]), 1e-3f) << i;
  }
}

TEST(BokehChain, ShrinkBlurredEqualsThePreBlurredCopy) {
  // Shrinks by whole and broken factors, odd sizes, the bokeh's sigmas of
  // 0.5 k, k = 2 to 8, and a copy of one row.
  struct Case {
    uint32_t w, h, sw, sh;
    float sigma;
  } cases[] = {{64, 48, 32, 24, 1},
               {67, 41, 23, 14, 1.5f},
               {90, 30, 15, 5, 3},
               {80, 64, 10, 8, 4},
               {33, 5, 11, 1, 2}};
  for (const Case& c : cases) {
    GpuTex src = patterned(c.w, c.h);
    Engine& e = engine();
    const auto want = test::record(
        [&](gpu::CommandEncoder& en) { return shrunk_pre_blur(e, en, src, c.sigma, c.sw, c.sh); });
    const auto got = test::record([&](gpu::CommandEncoder& en) {
      return special::shrink_blurred(e, en, src, c.sigma, c.sw, c.sh);
    });
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
      EXPECT_NEAR(got[i], want[i], 2e-3f * std::max(std::fabs(want[i]), 0.1f))
          << c.w << "x" << c.h << " to " << c.sw << "x" << c.sh << " at " << i;
  }
}

// The band flags of the background's guided filter follow from the matte:
// kept for it, a second render runs fewer passes with the same pixels, and
// another matte of the same size gets its own flags, as when nothing is kept.
TEST(BackgroundChain, BandFlagsKeptForTheMatteServeItsNextRender) {
  const uint32_t w = 240, h = 160;
  const GpuTex src = test::upload(w, h, textured(w, h));
  const auto disc = [&](float cx) {
    std::vector<uint8_t> m(size_t(w) * h);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x)
        m[size_t(y) * w + x] = std::hypot(float(x) - cx, float(y) - 80) < 50 ? 255 : 0;
    return engine().upload_gray8(w, h, m);
  };
  RenderInputs one, other;
  one.maps[Aux::Subject] = disc(90);
  other.maps[Aux::Subject] = disc(150);
  const Edit edit = edit_of("background", R"({"mode": "color", "feather": 20})");
  const auto render = [&](const RenderInputs& in, uint64_t& passes) {
    return test::record([&](gpu::CommandEncoder& enc) {
      const uint64_t before = engine().device.stats().buffers_created;
      GpuTex out = special::run_portrait_passes(engine(), enc, src, edit, in);
      passes = engine().device.stats().buffers_created - before;
      return out;
    });
  };
  uint64_t first = 0, second = 0, third = 0, fresh = 0;
  const auto a = render(one, first), again = render(one, second);
  EXPECT_EQ(again, a);
  EXPECT_LT(second, first);
  const auto b = render(other, third);
  EXPECT_EQ(third, first);
  engine().kept_from_maps.clear();
  EXPECT_EQ(render(other, fresh), b);
  EXPECT_NE(a, b);
}

// Two figures on a 480 x 320 matte: a hard disc and a soft one.
uint8_t figures_at(uint32_t x, uint32_t y) {
  const float a = std::hypot(float(x) - 110, float(y) - 150) / 60;
  const float b = std::hypot(float(x) - 340, float(y) - 170) / 70;
  float v = a < 1 ? 1 : 0;
  if (b < 1.3f) v = std::clamp((1.3f - b) / 0.5f, 0.0f, 1.0f);
  return uint8_t(std::lround(v * 255));
}

// Drawn apart around the matte's edges, the feather's blur and the cut-out
// give the pixels of drawing them whole: figures apart, a soft edge, a
// subject filling the frame's left side; colour and transparent
// backgrounds; an edge that moves the matte's flat parts off 0 and 1.
TEST(BackgroundChain, WorkAroundTheMattesEdgesChangesNothing) {
  const uint32_t w = 480, h = 320;
  const GpuTex src = test::upload(w, h, textured(w, h));
  std::vector<uint8_t> m(size_t(w) * h), left(size_t(w) * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      m[size_t(y) * w + x] = figures_at(x, y);
      left[size_t(y) * w + x] = float(x) < 200 + 30 * std::sin(float(y) / 20) ? 255 : 0;
    }
  const GpuTex figures = engine().upload_gray8(w, h, m), side = engine().upload_gray8(w, h, left);
  for (const char* p : {R"({"mode": "color", "feather": 20})",
                        R"({"mode": "transparent", "feather": 20, "edge": 50})",
                        R"({"mode": "transparent", "feather": 40, "edge": 50})",
                        R"({"mode": "color", "feather": 20, "edge": -90})"})
    for (const GpuTex* M : {&figures, &side}) {
      const Edit edit = edit_of("background", p);
      const auto render = [&](bool everywhere) {
        return test::record([&](gpu::CommandEncoder& enc) {
          special::Chain c = special::make_chain(engine(), enc, src, edit, {});
          return special::run_background(c, *M, everywhere);
        });
      };
      const auto near = render(false), all = render(true);
      ASSERT_EQ(near.size(), all.size());
      size_t differ = 0;
      for (size_t i = 0; i < all.size(); ++i) differ += near[i] != all[i];
      EXPECT_EQ(differ, 0u) << p << (M == &side ? " beside" : " figures");
    }
}

// Whatever the pool's free targets held, the background gives the pixels of
// a render with a clean pool: around the matte's edges and everywhere, over
// a colour, a placed picture and nothing.
TEST(BackgroundChain, StalePoolTargetsChangeNothing) {
  const uint32_t w = 480, h = 320;
  const GpuTex src = test::upload(w, h, textured(w, h));
  std::vector<uint8_t> m(size_t(w) * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) m[size_t(y) * w + x] = figures_at(x, y);
  const GpuTex M = engine().upload_gray8(w, h, m);
  RenderInputs in;
  std::vector<float> pic(size_t(w) * h * 4);
  for (size_t i = 0; i < pic.size(); ++i) pic[i] = i % 4 == 3 ? 1.0f : float((i * 7) % 13) / 13;
  in.pictures.emplace("p", test::upload(w, h, pic));
  const struct {
    const char* params;
    bool everywhere;
  } cases[] = {
      {R"({"mode": "image", "asset": "p", "feather": 30, "match": 50})", false},
      {R"({"mode": "image", "asset": "p", "feather": 30, "match": 50})", true},
      {R"({"mode": "color", "feather": 20})", false},
      {R"({"mode": "transparent", "feather": 20})", false},
  };
  for (const auto& c : cases) {
    const Edit edit = edit_of("background", c.params);
    const auto render = [&] {
      return test::record([&](gpu::CommandEncoder& enc) {
        special::Chain chain = special::make_chain(engine(), enc, src, edit, in);
        return special::run_background(chain, M, c.everywhere);
      });
    };
    engine().targets.clear();
    const auto clean = render();
    test::stain_free_targets(w, h);
    const auto stale = render();
    ASSERT_EQ(stale.size(), clean.size());
    size_t differ = 0;
    for (size_t i = 0; i < clean.size(); ++i) differ += stale[i] != clean[i];
    EXPECT_EQ(differ, 0u) << c.params << (c.everywhere ? " everywhere" : " near the edges");
  }
}

// The shrink that weighs each texel as it reads it gives the shrunk copy of
// the premultiplied picture, within its half-float rounding; weighed only
// near the maps' texels above 0, it changes nothing: maps of other sizes
// than the picture, above 0 in a box inside and in one at the picture's edge.
TEST(BokehChain, ShrinkWeighingAsItReadsEqualsThePremultipliedCopy) {
  struct Case {
    uint32_t w, h, sw, sh, mw, mh;
    float sigma;
    gpu::PixelRect box;  // texels of the maps above 0
  } cases[] = {{120, 80, 60, 40, 53, 37, 1, {20, 9, 11, 14}},
               {131, 77, 33, 20, 70, 41, 2, {0, 20, 9, 21}},
               {96, 64, 24, 16, 96, 64, 2, {70, 0, 26, 30}}};
  for (const Case& c : cases) {
    std::vector<float> m(size_t(c.mw) * c.mh * 4, 0), wide = m;
    for (uint32_t y = c.box.y; y < c.box.y + c.box.height; ++y)
      for (uint32_t x = c.box.x; x < c.box.x + c.box.width; ++x) {
        const size_t i = (size_t(y) * c.mw + x) * 4;
        const float a = float((x * 5 + y * 3) % 7) / 6;
        m[i] = (x + y) % 3 == 0 ? 0.0f : 0.7f * a;
        wide[i] = 0.1f + 0.9f * (1 - a);
      }
    GpuTex src = patterned(c.w, c.h);
    const GpuTex MF = test::upload(c.mw, c.mh, m), MW = test::upload(c.mw, c.mh, wide);
    Engine& e = engine();
    const auto want = test::record([&](gpu::CommandEncoder& en) {
      GpuTex P = special::premul_pass(e, en, c.w, c.h, src, MF, &MW, 2);
      GpuTex out = special::shrink_blurred(e, en, P, c.sigma, c.sw, c.sh);
      e.release_target(std::move(P));
      return out;
    });
    const auto all = test::record([&](gpu::CommandEncoder& en) {
      return special::shrink_premul_blurred(e, en, src, MF, MW, nullptr, c.sigma, c.sw, c.sh);
    });
    const std::vector<gpu::PixelRect> near =
        special::pixels_reading(std::vector{c.box}, c.mw, c.mh, c.w, c.h);
    const auto got = test::record([&](gpu::CommandEncoder& en) {
      return special::shrink_premul_blurred(e, en, src, MF, MW, &near, c.sigma, c.sw, c.sh);
    });
    ASSERT_EQ(all.size(), want.size());
    ASSERT_EQ(got.size(), want.size());
    size_t differ = 0;
    for (size_t i = 0; i < all.size(); ++i) {
      EXPECT_NEAR(all[i], want[i], 2e-3f * std::max(std::fabs(want[i]), 0.1f))
          << c.w << "x" << c.h << " to " << c.sw << "x" << c.sh << " at " << i;
      differ += got[i] != all[i];
    }
    EXPECT_EQ(differ, 0u) << c.w << "x" << c.h << " to " << c.sw << "x" << c.sh;
  }
}

// The fine blurs work only near the skin, yet every pixel comes out as when
// they work everywhere: skin-coloured texture with dark dots over the whole
// picture, skin in discs, a soft band and a wide patch, with and without
// blemishes, and the skin guessed from colour.
TEST(SkinChain, WorkNearTheSkinOnlyChangesNothing) {
  const uint32_t w = 960, h = 640;
  std::vector<float> px;
  std::vector<uint8_t> skin(size_t(w) * h, 0);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const float t = 0.35f + 0.04f * float((x * 7 + y * 13) % 11) / 10;
      const float dot = (x % 23 < 3 && y % 19 < 3) ? 0.6f : 1.0f;
      px.insert(px.end(), {t * dot, 0.7f * t * dot, 0.55f * t * dot, 1});
      // Discs whose edges fall anywhere in the blocks the work is cut into.
      const uint32_t i = x / 57, j = y / 43;
      const float d =
          std::hypot(float(x % 57) - 28 - float(i * 3), float(y % 43) - 21 + float(j * 2));
      if (d < 11 + float((i + j) % 4)) skin[size_t(y) * w + x] = 255;
      if (x > 700 && x < 720) skin[size_t(y) * w + x] = uint8_t((x - 700) * 12);
      // A wide patch of skin, wholly 1 far inside its soft rim.
      const float e = std::hypot((float(x) - 230) / 170, (float(y) - 330) / 250);
      if (e < 1) skin[size_t(y) * w + x] = uint8_t(std::min((1 - e) * 2000, 255.0f));
    }
  GpuTex src = test::upload(w, h, px);
  RenderInputs with_map, moved, patch, without;
  with_map.maps[Aux::Skin] = engine().upload_gray8(w, h, skin);
  // The wide patch alone: the passes draw only in boxes around it.
  std::vector<uint8_t> wide(skin.size(), 0);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const float e = std::hypot((float(x) - 230) / 170, (float(y) - 330) / 250);
      if (e < 1) wide[size_t(y) * w + x] = uint8_t(std::min((1 - e) * 2000, 255.0f));
    }
  patch.maps[Aux::Skin] = engine().upload_gray8(w, h, wide);
  // Another map of the same size after it: nothing kept for the first serves it.
  std::rotate(skin.begin(), skin.begin() + 37 * w + 5, skin.end());
  moved.maps[Aux::Skin] = engine().upload_gray8(w, h, skin);
  for (const char* p : {R"({"smooth": 60, "texture": 40, "shine": 40, "blemish": 50, "even": 40})",
                        R"({"smooth": 60, "shine": 40, "even": 40})"})
    for (const RenderInputs* in : {&with_map, &moved, &patch, &without}) {
      const Edit edit = edit_of("skin", p);
      auto render = [&](bool everywhere, uint64_t* passes = nullptr) {
        return test::record([&](gpu::CommandEncoder& enc) {
          const uint64_t before = engine().device.stats().buffers_created;
          GpuTex out = special::run_skin_passes(engine(), enc, src, edit, *in, everywhere);
          if (passes) *passes = engine().device.stats().buffers_created - before;
          return out;
        });
      };
      // The second render near the skin takes the mask and the blocks the
      // first kept for the map: fewer passes, the same pixels.
      uint64_t first = 0, second = 0;
      const auto near = render(false, &first), again = render(false, &second), all = render(true);
      ASSERT_EQ(near.size(), all.size());
      size_t differ = 0;
      for (size_t i = 0; i < near.size(); ++i) differ += near[i] != all[i];
      const char* what = in == &without ? " without" : " with a skin map";
      EXPECT_EQ(differ, 0u) << p << what;
      EXPECT_EQ(again, near) << p << what;
      if (in != &without) {
        EXPECT_LT(second, first) << p << what;
      }
    }
}

// The recombination that brings the fine blurs down and makes the detail
// and the base itself, from the blurs across, against the blurs' second
// pass, the detail and base passes and the recombination after them: the
// same but for the halves the blurs are packed in there. The mask is 0 in a band, where the
// blurs are not brought down.
TEST(SkinChain, LayersMadeWhereTheyAreRecombined) {
  const uint32_t w = 23, h = 17;
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> d(0.0f, 1.0f);
  auto picture = [&](float lo, float hi) {
    std::vector<float> px(size_t(w) * h * 4);
    for (float& v : px) v = lo + (hi - lo) * d(rng);
    return px;
  };
  const GpuTex src = test::upload(w, h, picture(-0.05f, 1.2f));
  const GpuTex local = test::upload(w, h, picture(0.1f, 0.9f));
  const GpuTex wide = test::upload(w, h, picture(0.1f, 0.9f));
  std::vector<float> pk = picture(-0.2f, 1.3f);
  for (uint32_t y = 6; y < 9; ++y)
    for (uint32_t x = 0; x < w; ++x) pk[(size_t(y) * w + x) * 4] = y == 7 ? -0.1f : 0.0f;
  const GpuTex pack = test::upload(w, h, pk);
  Engine& e = engine();
  for (float bare : {0.0f, 1.0f}) {
    PassUniforms u;
    u.size = size_of(float(w), float(h));
    u.p0 = {1.5f, 2.5f, 0, 0};
    u.flags[3] = bare;
    // The packed blurs' bits, kept as they are in 32-bit float textures.
    const auto blur = [](std::initializer_list<std::string_view> on) {
      return shaders::variant("skin_blur", shaders::body("skin_blur"), on);
    };
    const shaders::Variant across = blur({}), down = blur({"SKIN_BLUR_DOWN"});
    GpuTex rows = e.display_target(w, h, gpu::TextureFormat::Rgba32Float);
    GpuTex packed = e.display_target(w, h, gpu::TextureFormat::Rgba32Float);
    auto enc = e.device.create_command_encoder("test");
    e.run_pass(enc, across.pass, across.text, rows, src, nullptr, nullptr, nullptr, u);
    e.run_pass(enc, down.pass, down.text, packed, rows, nullptr, nullptr, nullptr, u);
    e.queue.submit(enc.finish());
    PassUniforms lu = u;
    lu.p0 = {0.7f, 0.3f, 0.4f, 0.5f};
    lu.p2 = {1.5f, 2.5f, 0, 0};
    const auto packed_pass = [](const char* pass) {
      return shaders::variant(pass, shaders::body(pass), {"SKIN_PACKED"});
    };
    const shaders::Variant high = packed_pass("skin_high"), low = packed_pass("skin_low");
    // The layers kept in 32-bit floats: the blurs' halves are what differs.
    GpuTex detail = e.display_target(w, h, gpu::TextureFormat::Rgba32Float);
    GpuTex base = e.display_target(w, h, gpu::TextureFormat::Rgba32Float);
    enc = e.device.create_command_encoder("test");
    e.run_pass(enc, high.pass, high.text, detail, src, &packed, nullptr, &pack, lu);
    e.run_pass(enc, low.pass, low.text, base, packed, &local, &wide, &pack, lu);
    e.queue.submit(enc.finish());
    const auto apart =
        test::run("skin_final", shaders::body("skin_final"), src, lu, &base, &detail, &pack);
    const shaders::Variant one = special::skin_final_with_layers();
    GpuTex out = e.display_target(w, h, gpu::TextureFormat::Rgba32Float);
    enc = e.device.create_command_encoder("test");
    const GpuTex* aux[] = {&rows, &local, &wide, &pack};
    run_pass_many(e, enc, one.pass, one.text, out, src, aux, lu);
    e.queue.submit(enc.finish());
    const auto together = test::read(out);
    ASSERT_EQ(together.size(), apart.size());
    // The halves' rounding, steepened by the decoding up to 1.2.
    for (size_t i = 0; i < apart.size(); ++i)
      EXPECT_NEAR(together[i], apart[i], 3e-3f * std::max(1.0f, std::fabs(apart[i])))
          << "at " << i << (bare > 0 ? " bare" : "");
  }
}

// Texels the subject covers for everything that reads them are not
// gathered, yet the picture comes out as when every texel is: subjects with
// edges anywhere in the blocks the gather is cut into, soft and hard
// matte edges, two reductions and a shape.
TEST(BokehChain, GatherSkippedUnderTheSubjectChangesNothing) {
  const uint32_t w = 1200, h = 780;
  std::vector<float> px;
  std::vector<uint8_t> matte(size_t(w) * h, 0), depth(size_t(w) * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const float t = 0.2f + 0.6f * float((x * 7 + y * 13) % 17) / 16;
      px.insert(px.end(), {t, 0.8f * t, (x / 9 + y / 7) % 5 == 0 ? 3.0f : 0.5f * t, 1});
      const uint32_t i = x / 113, j = y / 97;
      const float d = std::hypot(float(x % 113) - 56 - float(i * 5), float(y % 97) - 48);
      if (d < 30 + float((i + j) % 3) * 6) matte[size_t(y) * w + x] = 255;
      if (x > 1000 && x < 1060) matte[size_t(y) * w + x] = uint8_t((x - 1000) * 4);
      depth[size_t(y) * w + x] = matte[size_t(y) * w + x] > 128 ? 40 : uint8_t(100 + x * 150 / w);
    }
  const GpuTex src = test::upload(w, h, px);
  const GpuTex M = engine().upload_gray8(w, h, matte), D = engine().upload_gray8(w, h, depth);
  for (const char* p : {R"({"amount": 60})", R"({"amount": 100, "shape": "hexagon", "edge": 70})",
                        R"({"amount": 25, "edge": 0})"}) {
    const Edit edit = edit_of("bokeh", p);
    auto render = [&](bool everywhere) {
      return test::record([&](gpu::CommandEncoder& enc) {
        special::Chain c = special::make_chain(engine(), enc, src, edit, {});
        return special::run_bokeh(c, &M, &D, everywhere);
      });
    };
    const auto skipped = render(false), all = render(true);
    ASSERT_EQ(skipped.size(), all.size());
    size_t differ = 0;
    for (size_t i = 0; i < all.size(); ++i) differ += skipped[i] != all[i];
    EXPECT_EQ(differ, 0u) << p;
  }
}

}  // namespace
}  // namespace quenlory
