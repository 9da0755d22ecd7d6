// The tools of the colour, detail, finishing and compositing passes through
// the edit sequencer: packed from their parameters, prepared and rendered,
// none of them skipped any more, and the chains of their own with their maps.
#include "codecs/lut.h"
#include "engine/tool_uniforms.h"
#include "tool_math.h"

namespace quenlory {
namespace {

using namespace tm;
using test::edit_of;

// Not a multiple of the 8 x 6 sky and water maps in both directions, so those maps are read at a
// different size than the picture.
constexpr uint32_t kW = 16, kH = 12;

// A smooth gradient with red growing across, green down and blue towards the lower left, so that
// tools keyed to hue, tone or position find something to act on. Dividing by kW - 1 and kH - 1
// makes the last column and row reach exactly 1.
std::vector<float> picture() {
  std::vector<float> px;
  for (uint32_t y = 0; y < kH; ++y)
    for (uint32_t x = 0; x < kW; ++x) {
      const float fx = x / float(kW - 1), fy = y / float(kH - 1);
      px.insert(px.end(),
                {0.05f + 0.8f * fx * fx, 0.1f + 0.5f * fy, 0.6f * (1 - fx) * fy + 0.02f, 1});
    }
  return px;
}

// Takes one edit through the engine's sequencer, with its packing and preparation, and reads the
// result back as RGBA floats.
std::vector<float> run_edit(const Edit& e, const RenderInputs& in) {
  return test::record([&](gpu::CommandEncoder& enc) {
    return test::engine().run_edit(enc, test::upload(kW, kH, picture()), e, in);
  });
}

// Builds the textures that the cases below name by key. A key here must match the asset or result
// string in the JSON, or the tool finds no input.
RenderInputs inputs() {
  RenderInputs in;
  // A two-point table that rotates the channels. Red varies fastest, as the cube format demands,
  // but the lines print g, b, r: the entry for pure red is 0 0 1, so red turns blue. An identity
  // table would leave the picture unchanged and tell nothing.
  std::string cube = "LUT_3D_SIZE 2\n";
  for (int b = 0; b < 2; ++b)
    for (int g = 0; g < 2; ++g)
      for (int r = 0; r < 2; ++r)
        cube += std::to_string(g) + " " + std::to_string(b) + " " + std::to_string(r) + "\n";
  auto lut = CubeLut::parse(cube);
  EXPECT_TRUE(lut.ok());
  // The strip's own width and height are used for the upload; the 2 stored beside it must equal
  // the table size declared above.
  LutStrip strip = lut->to_strip_rgba32f();
  in.luts.emplace("swap.cube", LutTex{test::upload(strip.width, strip.height, strip.pixels), 2});
  in.pictures.emplace("paper.png",
                      test::engine().upload_rgba8(2, 2, std::vector<uint8_t>(16, 200)));
  in.gains.emplace("gain-1", test::upload(kW, kH, std::vector<float>(kW * kH * 4, 1.0f)));
  in.gains.emplace("patch-1", test::upload(4, 4, std::vector<float>(64, 0.5f)));
  // The erase patch needs this rectangle under the same key as its texture in gains.
  in.patch_rects.emplace("patch-1", std::array<float, 4>{0.25f, 0.25f, 0.5f, 0.5f});
  in.maps.emplace(Aux::Depth, flat(kW, kH, {0.3f, 0.3f, 0.3f}));
  // Sky in the top third, water in the bottom one, at another size than the picture.
  std::vector<uint8_t> sky(8 * 6, 0), water(8 * 6, 0);
  // The maps have 8 * 6 = 48 texels. Indices 0 ... 15 are the top two rows, and 47 - i covers 32
  // ... 47, the bottom two.
  for (int i = 0; i < 16; ++i) sky[size_t(i)] = 255, water[size_t(47 - i)] = 255;
  in.maps.emplace(Aux::Sky, test::engine().upload_gray8(8, 6, sky));
  in.maps.emplace(Aux::Water, test::engine().upload_gray8(8, 6, water));
  std::vector<uint8_t> dusk;
  // 32 RGBA texels fill the 8 x 4 picture. Blue climbs from 20 to 20 + 6 * 31 = 206, which still
  // fits a byte.
  for (int i = 0; i < 32; ++i) dusk.insert(dusk.end(), {240, 90, uint8_t(20 + 6 * i), 255});
  in.skies.emplace("dusk.jpg", test::engine().upload_rgba8(8, 4, dusk));
  return in;
}

// Two things are checked per tool: the output is finite throughout, and at least one channel moves
// by more than 0.01. The test does not say whether the change is the right one.
TEST(ToolSequence, EveryToolChangesThePictureThroughItsPass) {
  const RenderInputs in = inputs();
  const std::pair<const char*, const char*> cases[] = {
      {"color", R"({"vibrance": 40, "saturation": 20})"},
      {"hsl", R"({"redS": 50, "greenH": 30})"},
      {"grade", R"({"shadowHue": 200, "shadowSat": 40})"},
      {"harmony", R"({"warmth": 40})"},
      {"bw", R"({"red": 30})"},
      {"toning", R"({"amount": 60})"},
      {"foliage", R"({"amount": 50, "hue": 20})"},
      {"structure", R"({"amount": 60, "clarity": 40})"},
      {"sharpen", R"({"amount": 80})"},
      {"enhance", R"({"amount": 60})"},
      {"dramatic", R"({"amount": 60})"},
      {"vignette", R"({"amount": -50})"},
      {"grain", R"({"amount": 50})"},
      {"matte", R"({"amount": 60})"},
      {"lut", R"({"asset": "swap.cube", "amount": 100})"},
      {"highkey", R"({"amount": 60})"},
      {"depthlight", R"({"amount": 60})"},
      {"overlay", R"({"asset": "paper.png", "amount": 100})"},
      {"aisharpen", R"({"result": "gain-1", "amount": 100})"},
      {"erase", R"({"result": "patch-1"})"},
      {"dehaze", R"({"amount": 80})"},
      {"fog", R"({"amount": 100, "depth": 100})"},
      {"relight", R"({"near": 60, "far": -60})"},
      {"denoise", R"({"luma": 100, "chroma": 100})"},
      {"lens", R"({"distortion": 80, "vignetting": 80})"},
      {"sky", R"({"asset": "dusk.jpg", "haze": 0})"},
      {"sunrays", R"({"amount": 100, "sun": 80})"},
      {"twilight", R"({"amount": 90})"},
      {"golden", R"({"amount": 90})"},
      {"water", R"({"amount": 100, "hue": 90})"},
      {"supercontrast", R"({"midContrast": 100, "highContrast": 100, "shadowContrast": 100})"},
  };
  const std::vector<float> before = picture();
  for (const auto& [tool, params] : cases) {
    const auto after = run_edit(edit_of(tool, params), in);
    // Fatal, because the loop below indexes before by the positions of after.
    ASSERT_EQ(after.size(), before.size()) << tool;
    float most = 0;
    for (size_t i = 0; i < after.size(); ++i) {
      ASSERT_TRUE(std::isfinite(after[i])) << tool;
      // The source is compared as the half-float texture keeps it, so that upload rounding does
      // not count as a change.
      most = std::max(most, std::fabs(after[i] - h16(before[i])));
    }
    EXPECT_GT(most, 0.01f) << tool;
  }
}

TEST(ToolSequence, PackedUniformsReachThePass) {
  // The vignette through the sequencer equals its pass run with the packed block.
  const Edit e = edit_of("vignette", R"({"amount": -60, "size": 30, "center": [0.3, 0.6]})");
  // Goes through packing, preparation and the sequencer, while direct below hands the same packed
  // block to the pass. The off-centre position and the size make a lost or misplaced uniform
  // visible in the pixels.
  const auto via_edit = run_edit(e, {});
  GpuTex src = test::upload(kW, kH, picture());
  const auto direct =
      pass("t_vignette", src, uniforms::pack_tool_uniforms(e.tool, e.params, kW, kH));
  test::expect_near_all(via_edit, direct, 1e-3f);
  // A LUT that is not loaded leaves the picture as it was.
  test::expect_near_all(run_edit(edit_of("lut", R"({"asset": "none.cube", "amount": 100})"), {}),
                        test::read(src), 1e-3f);
}

}  // namespace
}  // namespace quenlory
