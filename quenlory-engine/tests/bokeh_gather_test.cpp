// The depth of field's gather reading the circle of confusion packed into
// the sharp background's alpha against reading the map itself, on a
// photographic picture made by ImageMagick with highlights, over a circle of
// confusion of hard steps, at every ratio of the gather's grid to the map's
// that packs.
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>

#include "codecs/decode.h"
#include "special/bokeh.h"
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
    const shaders::Variant apart = special::gather_pass(false, false);
    const shaders::Variant packed = special::gather_pass(false, true);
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

}  // namespace
}  // namespace quenlory
