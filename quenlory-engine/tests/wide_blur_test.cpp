// The wide blur's box-shrunk copy against its pre-blurred definition, and the
// chains that take it against the full-size road, on a photographic picture
// made by ImageMagick.
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "codecs/decode.h"
#include "engine/chain_helpers.h"
#include "support.h"

namespace quenlory {
namespace {

using test::engine;

// Plasma with noise, 1800 x 1200; none when ImageMagick fails.
std::optional<LinearImage> photo() {
  char made[] = "/tmp/quenlory-wide-blur-XXXXXX";
  if (!mkdtemp(made)) return std::nullopt;
  const std::filesystem::path dir = made, path = dir / "photo.png";
  const std::string cmd =
      "convert -size 1800x1200 -seed 3 plasma:fractal -blur 0x1.5 -seed 9 -attenuate 0.5 "
      "+noise Gaussian -depth 8 '" +
      path.string() + "'";
  std::optional<LinearImage> out;
  if (std::system(cmd.c_str()) == 0)
    if (auto img = decode_photo(path); img.ok()) out = std::move(*img);
  std::filesystem::remove_all(dir);
  return out;
}

// Mean, 99.9th percentile and largest difference over the colour channels,
// in 8-bit display steps.
struct Gap {
  double mean;
  float p999, most;
};

Gap gap(const std::vector<float>& got, const std::vector<float>& want) {
  std::vector<float> d;
  for (size_t i = 0; i < got.size(); ++i)
    if (i % 4 != 3) d.push_back(std::fabs(test::srgb_enc(got[i]) - test::srgb_enc(want[i])) * 255);
  double sum = 0;
  for (float x : d) sum += x;
  std::sort(d.begin(), d.end());
  return {sum / double(d.size()), d[d.size() - d.size() / 1000], d.back()};
}

// At the radii of the glow, neon, mystical, blur, body and sky chains, of the
// picture (mode -1) and of its bright parts as bright_mask makes them.
TEST(WideBlur, StaysWithinTheReducedRoadsToleranceOfItsDefinition) {
  const auto img = photo();
  ASSERT_TRUE(img) << "ImageMagick did not make the picture";
  Engine& e = engine();
  const GpuTex src = e.upload_linear(*img);
  const struct {
    float radius, mode;
  } cases[] = {{10.5f, -1}, {19.4f, -1}, {23.8f, -1}, {32, -1}, {36, -1}, {54, -1},
               {63, -1},    {180, -1},   {21.6f, 3},  {32, 1},  {54, 2},  {12, 1}};
  for (const auto& [radius, mode] : cases) {
    // The pre-blurred bilinear copy, blurred by the engine's own road.
    const auto want = test::record([&, radius = radius, mode = mode](gpu::CommandEncoder& enc) {
      GpuTex bright = mode < 0 ? GpuTex{} : bright_mask(e, enc, src, mode, 0.5f);
      const GpuTex& from = mode < 0 ? src : bright;
      const float f = std::ceil(radius / 8);
      GpuTex small = shrunk_pre_blur(e, enc, from, std::min(f / 2, 10.0f), from.width / uint32_t(f),
                                     from.height / uint32_t(f));
      if (mode >= 0) e.release_target(std::move(bright));
      GpuTex out = e.gauss(enc, small, radius / f);
      e.release_target(std::move(small));
      return out;
    });
    const auto got = test::record([&, radius = radius, mode = mode](gpu::CommandEncoder& enc) {
      return mode < 0 ? wide_blur(e, enc, src, radius)
                      : bright_wide_blur(e, enc, src, mode, 0.5f, radius);
    });
    const std::string what = std::to_string(radius) + " " + std::to_string(mode);
    ASSERT_EQ(got.size(), want.size()) << what;
    const Gap g = gap(got, want);
    EXPECT_LE(g.p999, 1.0f) << what;
    EXPECT_LE(g.most, 3.0f) << what;
    EXPECT_LE(g.mean, 0.25) << what;
  }
}

// Whole chains against the full-size road, where wide_blur is the definition.
TEST(WideBlur, ChainsStayWithinAnEighthBitOfTheFullSizeRoad) {
  const auto img = photo();
  ASSERT_TRUE(img) << "ImageMagick did not make the picture";
  Engine& e = engine();
  const RenderInputs none;
  for (const char* tool : {"neon", "glow", "mystical"}) {
    const Edit edit = test::edit_of(tool, R"({"amount": 60})");
    auto render = [&](bool full) {
      e.full_size_blurs = full;
      auto px = test::record([&](gpu::CommandEncoder& enc) {
        return e.run_edit(enc, e.upload_linear(*img), edit, none);
      });
      e.full_size_blurs = false;
      return px;
    };
    const auto want = render(true), got = render(false);
    ASSERT_EQ(got.size(), want.size()) << tool;
    const Gap g = gap(got, want);
    EXPECT_LE(g.p999, 1.0f) << tool;
    EXPECT_LE(g.most, 3.0f) << tool;
    EXPECT_LE(g.mean, 0.25) << tool;
  }
}

}  // namespace
}  // namespace quenlory
