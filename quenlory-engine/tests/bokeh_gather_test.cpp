// The depth of field's gather roads against each other: the circle of
// confusion packed into the sharp background's alpha against the map read
// apart, each shape compiled in against the shape in the uniforms, and the
// passes near the matte against those run everywhere.
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>

#include "codecs/decode.h"
#include "special/bokeh.h"
#include "special/chain_kit.h"
#include "special/portrait.h"
#include "support.h"

namespace quenlory {
namespace {

using test::engine;

// Plasma, its brightest parts lifted into highlights; none when ImageMagick fails.
std::optional<std::vector<float>> picture(uint32_t w, uint32_t h) {
  char made[] = "/tmp/quenlory-bokeh-XXXXXX";
  if (!mkdtemp(made)) return std::nullopt;
  const std::filesystem::path dir = made, path = dir / "photo.png";
  const std::string cmd = "convert -size " + std::to_string(w) + "x" + std::to_string(h) +
                          " -seed 4 plasma:fractal -blur 0x1 -depth 8 '" + path.string() + "'";
  std::optional<std::vector<float>> out;
  if (std::system(cmd.c_str()) == 0)
    if (auto img = decode_photo(path); img.ok() && img->width == w && img->height == h) {
      out = std::move(img->pixels);
      for (size_t i = 0; i < out->size(); i += 4)
        if (test::luma((*out)[i], (*out)[i + 1], (*out)[i + 2]) > 0.55f)
          for (size_t c = 0; c < 3; ++c) (*out)[i + c] *= 4;
    }
  std::filesystem::remove_all(dir);
  return out;
}

// The 99.9th percentile and largest difference over the colour channels,
// in 8-bit display steps.
std::pair<float, float> gap(const std::vector<float>& got, const std::vector<float>& want) {
  std::vector<float> d;
  for (size_t i = 0; i < got.size(); ++i)
    if (i % 4 != 3) d.push_back(std::fabs(test::srgb_enc(got[i]) - test::srgb_enc(want[i])) * 255);
  std::sort(d.begin(), d.end());
  return {d[d.size() - d.size() / 1000], d.back()};
}

// On a photographic picture made by ImageMagick with highlights, over a
// circle of confusion of hard steps, at every ratio of the gather's grid to
// the map's that packs.
TEST(BokehGather, PackedCircleOfConfusionStaysNearTheMapsOwn) {
  // The map at a quarter of 600 x 400, in blocks from nearly sharp to fully
  // blurred, softened as the chain's smallest blur of it softens it.
  const uint32_t w4 = 150, h4 = 100;
  std::vector<float> steps;
  for (uint32_t y = 0; y < h4; ++y)
    for (uint32_t x = 0; x < w4; ++x) {
      constexpr float kCoc[] = {0.02f, 0.35f, 0.8f, 1.0f, 0.1f};
      const float c = kCoc[(x / 9 + y / 7 + (x / 23) * (y / 17)) % 5];
      steps.insert(steps.end(), {c, c, c, 1});
    }
  Engine& e = engine();
  GpuTex sharp_map = test::upload(w4, h4, steps);
  const auto blurred =
      test::record([&](gpu::CommandEncoder& enc) { return e.gauss(enc, sharp_map, 0.5f); });
  const GpuTex coc = test::upload(w4, h4, blurred);
  // Gather grids of reductions 1 to 4, each with its own shape.
  for (const uint32_t k : {1u, 2u, 3u, 4u}) {
    const uint32_t wr = (600 + k - 1) / k, hr = (400 + k - 1) / k;
    const auto px = picture(wr, hr);
    ASSERT_TRUE(px) << "ImageMagick did not make the picture";
    const GpuTex sharp = test::upload(wr, hr, *px);
    PassUniforms u;
    u.size = size_of(float(wr), float(hr));
    u.p0 = {15, 0.8f, float(k - 1), 0};
    const shaders::Variant apart = special::gather_pass(false, false, int(k) - 1);
    const shaders::Variant packed = special::gather_pass(false, true, int(k) - 1);
    const auto want = test::run(apart.pass, apart.text, sharp, u, &coc);
    const auto both = test::record(
        [&](gpu::CommandEncoder& enc) { return special::pack_for_gather(e, enc, sharp, coc); });
    const auto got = test::run(packed.pass, packed.text, test::upload(wr, hr, both), u);
    ASSERT_EQ(got.size(), want.size());
    const auto [p999, most] = gap(got, want);
    EXPECT_LE(p999, 1.0f) << "reduction " << k << ", largest " << most;
    EXPECT_LE(most, 3.0f) << "reduction " << k << ", 99.9th " << p999;
  }
}

// Each shape compiled into the gather gathers as the shape in its uniforms.
TEST(BokehGather, ShapeCompiledInEqualsTheShapeOfTheUniforms) {
  const uint32_t w = 40, h = 30;
  std::vector<float> pic, coc;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const float hot = (x * 7 + y * 3) % 11 == 0 ? 3.0f : 0.0f;
      pic.insert(pic.end(), {0.1f + 0.02f * float(x) + hot, 0.4f + hot, 0.05f * float(y % 7), 1});
      const float c = float((x / 5 + y / 4) % 4) / 3;
      coc.insert(coc.end(), {c, c, c, 1});
    }
  const GpuTex sb = test::upload(w, h, pic), cb = test::upload(w, h, coc);
  for (int shape = 0; shape < 4; ++shape) {
    PassUniforms u;
    u.size = size_of(float(w), float(h));
    u.p0 = {9, 0.6f, float(shape), 0};
    const auto want = test::run("p_gather", shaders::body("p_gather"), sb, u, &cb);
    const shaders::Variant v = special::gather_pass(false, false, shape);
    const auto got = test::run(v.pass, v.text, sb, u, &cb);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
      ASSERT_NEAR(got[i], want[i], 1e-5f * std::max(1.0f, std::fabs(want[i])))
          << "shape " << shape << " at " << i;
  }
}

// The matte's blurs and the passes reading them run only near the matte,
// yet the picture comes out as when they run everywhere: figures apart, one
// soft-edged, one cut by the picture's edge, a lone texel, on a map of
// another size than the picture, at feathers of none, some and the most.
TEST(BokehChain, PassesNearTheMatteChangeNothing) {
  const uint32_t w = 1000, h = 640, mw = 533, mh = 377;
  std::vector<float> px;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const float t = 0.2f + 0.6f * float((x * 7 + y * 13) % 17) / 16;
      px.insert(px.end(), {t, 0.8f * t, (x / 9 + y / 7) % 5 == 0 ? 3.0f : 0.5f * t, 1});
    }
  std::vector<uint8_t> matte(size_t(mw) * mh, 0), depth(size_t(mw) * mh);
  for (uint32_t y = 0; y < mh; ++y)
    for (uint32_t x = 0; x < mw; ++x) {
      const float a = std::hypot((float(x) - 150) / 60, (float(y) - 200) / 110);
      const float b = std::hypot((float(x) - 520) / 70, (float(y) - 90) / 60);
      float m = a < 1 ? 1 : 0;
      if (b < 1.3f) m = std::clamp((1.3f - b) / 0.5f, 0.0f, 1.0f);
      if (x == 330 && y == 300) m = 0.6f;
      matte[size_t(y) * mw + x] = uint8_t(std::lround(m * 255));
      depth[size_t(y) * mw + x] = m > 0.5f ? 40 : uint8_t(100 + x * 150 / mw);
    }
  const GpuTex src = test::upload(w, h, px);
  const GpuTex M = engine().upload_gray8(mw, mh, matte), D = engine().upload_gray8(mw, mh, depth);
  for (const char* p : {R"({"amount": 60, "edge": 0})", R"({"amount": 40})",
                        R"({"amount": 100, "shape": "ring", "edge": 100})"})
    for (const GpuTex* depth_map : {&D, static_cast<const GpuTex*>(nullptr)}) {
      const Edit edit = test::edit_of("bokeh", p);
      auto render = [&](bool everywhere) {
        return test::record([&](gpu::CommandEncoder& enc) {
          special::Chain c = special::make_chain(engine(), enc, src, edit, {});
          return special::run_bokeh(c, &M, depth_map, everywhere);
        });
      };
      const auto near = render(false), all = render(true);
      ASSERT_EQ(near.size(), all.size());
      size_t differ = 0;
      for (size_t i = 0; i < all.size(); ++i) differ += near[i] != all[i];
      EXPECT_EQ(differ, 0u) << p << (depth_map ? " with depth" : " without depth");
    }

  // A drag of the sliders over the same maps takes what follows from them
  // alone from the render before, in fewer passes, and gives the picture
  // of maps met for the first time: another focus, amount, brightness and
  // shape, edge; the kept textures follow those they depend on.
  const auto bokeh = [&](const GpuTex& m, const GpuTex& d, const char* json, uint64_t& passes) {
    const Edit edit = test::edit_of("bokeh", json);
    return test::record([&](gpu::CommandEncoder& enc) {
      const auto before = engine().device.stats().buffers_created;
      special::Chain c = special::make_chain(engine(), enc, src, edit, {});
      GpuTex out = special::run_bokeh(c, &m, &d, false);
      passes = engine().device.stats().buffers_created - before;
      return out;
    });
  };
  const struct {
    const char* from;
    const char* to;
  } drags[] = {
      {R"({"amount": 60})", R"({"amount": 60, "focus": 35})"},
      {R"({"amount": 60})", R"({"amount": 80, "shape": "hexagon"})"},
      {R"({"amount": 60})", R"({"amount": 60, "brightness": 70, "shape": "ring"})"},
      {R"({"amount": 60})", R"({"amount": 60, "edge": 55})"},
  };
  for (const auto& [from, to] : drags) {
    const GpuTex Md = engine().upload_gray8(mw, mh, matte),
                 Dd = engine().upload_gray8(mw, mh, depth);
    uint64_t first = 0, drag = 0, fresh = 0;
    bokeh(Md, Dd, from, first);
    const auto dragged = bokeh(Md, Dd, to, drag);
    const GpuTex Mf = engine().upload_gray8(mw, mh, matte),
                 Df = engine().upload_gray8(mw, mh, depth);
    const auto want = bokeh(Mf, Df, to, fresh);
    ASSERT_EQ(dragged.size(), want.size());
    size_t differ = 0;
    for (size_t i = 0; i < want.size(); ++i) differ += dragged[i] != want[i];
    EXPECT_EQ(differ, 0u) << from << " to " << to;
    EXPECT_LT(drag, fresh) << from << " to " << to;
  }
  // A long drag of the amount keeps one texture of each kind for the maps,
  // the latest: the first ones it made are still kept at its end.
  const GpuTex Md = engine().upload_gray8(mw, mh, matte), Dd = engine().upload_gray8(mw, mh, depth);
  const auto of_these = [&] {
    size_t n = 0;
    for (const Engine::KeptFromMaps& k : engine().kept_from_maps)
      for (const auto& m : k.maps)
        n += !m.owner_before(Md.texture.identity()) && !Md.texture.identity().owner_before(m);
    return n;
  };
  uint64_t first = 0, last = 0;
  bokeh(Md, Dd, R"({"amount": 30})", first);
  const size_t kinds = of_these();
  for (int amount = 31; amount <= 34; ++amount)
    bokeh(Md, Dd, ("{\"amount\": " + std::to_string(amount) + "}").c_str(), last);
  EXPECT_EQ(of_these(), kinds);
  uint64_t again = 0;
  bokeh(Md, Dd, R"({"amount": 34, "brightness": 50})", again);
  EXPECT_LT(again, first);
}

}  // namespace
}  // namespace quenlory
