// Layers of a layered PSD rendered on a headless engine: a picture layer's
// transparency kept apart from the photo under it, a masked adjustment
// layer's alpha, and the backdrop textures gone after the render.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "codecs/export.h"
#include "codecs/linear_image.h"
#include "export/psd_fills.h"
#include "export/psd_layers.h"

using quenlory::Engine;
using quenlory::ExportSpace;
using quenlory::GpuTex;
using quenlory::Layer;
using quenlory::LayerKind;
using quenlory::Recipe;
using quenlory::RenderInputs;

namespace {

// The frame is twice as wide as high, so a square picture as high as the frame fills exactly one
// half of it.
constexpr uint32_t kW = 16, kH = 8;
constexpr float kGrey = 0.2f;  // linear grey of the photo

// The inputs come back with the layers so that a test can check which textures are still
// registered after the render.
struct Rendered {
  std::vector<quenlory::PsdLayer> layers;
  RenderInputs inputs;
};

class PsdLayersRender : public ::testing::Test {
 protected:
  // The engine is made in SetUp, hence the optional. Members are destroyed in reverse order, so
  // the source texture goes before the engine it came from.
  std::optional<Engine> engine;
  GpuTex source;

  void SetUp() override {
    auto made = Engine::new_headless();
    // A fatal failure in SetUp keeps the test body from running, so the tests can use the engine
    // without checking it.
    ASSERT_TRUE(made) << made.error().text();
    engine.emplace(std::move(made.value()));
    quenlory::LinearImage picture;
    picture.width = kW;
    picture.height = kH;
    picture.pixels.assign(kW * kH * 4, kGrey);
    // The fill above also wrote 0.2 into alpha; each fourth value is set back to 1 to make the
    // photo opaque.
    for (size_t i = 3; i < picture.pixels.size(); i += 4) picture.pixels[i] = 1;
    source = engine->upload_linear(picture);
  }

  // Renders with "red" as the one picture the caller supplies. On failure the layers stay empty,
  // so the size check in a calling test stops it before it indexes them.
  Rendered render(const Recipe& recipe, bool high_bits) {
    Rendered r;
    std::vector<uint8_t> red(4 * 4 * 4, 0);
    for (size_t i = 0; i < red.size(); i += 4) red[i] = red[i + 3] = 255;
    r.inputs.pictures["red"] = engine->upload_rgba8(4, 4, red);
    auto layers = quenlory::psd_layers::render(*engine, source, false, recipe, r.inputs, kW, kH,
                                               ExportSpace::Srgb, high_bits);
    EXPECT_TRUE(layers) << layers.error();
    if (layers) r.layers = std::move(layers.value());
    return r;
  }

  void expect_same_files(const Layer& adjust);
};

// Points at the four floats of one pixel, stored row by row: x 3, y 4 at width 16 starts at (4 *
// 16 + 3) * 4 = 268. The coordinates are not checked, and the pointer lives only as long as the
// layer's pixels.
const float* at(const quenlory::PsdLayer& l, uint32_t x, uint32_t y) {
  return &l.pixels[(size_t(y) * l.width + x) * 4];
}

// +1 EV, masked by a left-to-right linear gradient.
// The red picture, 70 % opaque, as an 8 x 8 square over the left half.
Layer red_sticker() {
  Layer sticker;
  sticker.id = "s";
  sticker.name = "Sticker";
  sticker.kind = LayerKind::Image;
  sticker.asset = "red";
  // The position is the centre as a fraction of the width: 0.25 * 16 = 4, so the 8-wide square
  // covers columns 0 to 7.
  sticker.x = 0.25f;
  sticker.opacity = 70;
  return sticker;
}

// An exposure of 1 doubles the linear light. The mask is strongest at the gradient's first point,
// on the left edge, and fades out towards the second on the right.
Layer brighter_masked() {
  Layer adjust;
  adjust.id = "a";
  adjust.name = "Brighter";
  adjust.kind = LayerKind::Photo;
  quenlory::ParamMap params;
  params.set("exposure", quenlory::JsonValue(1.0));
  adjust.edits.push_back(quenlory::Edit::make("light", params));
  quenlory::Mask mask;
  quenlory::MaskNode node;
  node.id = "m";
  node.shape.v = quenlory::MaskShape::Linear{{0, 0.5f}, {1, 0.5f}};
  mask.nodes.push_back(node);
  adjust.mask = mask;
  return adjust;
}

}  // namespace

TEST_F(PsdLayersRender, PictureLayerOverHalfTheFrameKeepsItsOwnColourAndTransparency) {
  Layer sticker = red_sticker();
  // Multiply would darken the red against the grey if the layer were rendered with its blend, so
  // the pure red checked below also proves that the blend is left out.
  sticker.blend = quenlory::Blend::Multiply;
  Recipe recipe;
  recipe.layers = {sticker};

  for (bool high_bits : {false, true}) {
    Rendered r = render(recipe, high_bits);
    ASSERT_EQ(r.layers.size(), 2u);
    // The backdrops were added to the caller's inputs for the render and must be gone again, while
    // the caller's own picture stays.
    EXPECT_EQ(r.inputs.pictures.count("export:white") + r.inputs.pictures.count("export:black"),
              0u);
    EXPECT_EQ(r.inputs.pictures.count("red"), 1u);

    const quenlory::PsdLayer& bg = r.layers[0];
    EXPECT_EQ(bg.name, "Background");
    EXPECT_EQ(bg.opacity, 100);
    EXPECT_EQ(bg.blend, 0);
    ASSERT_EQ(bg.width, kW);
    ASSERT_EQ(bg.height, kH);
    ASSERT_EQ(bg.pixels.size(), size_t(kW) * kH * 4);
    const float grey = quenlory::colour::srgb_encode(kGrey);
    // Column 2 lies under the sticker and column 13 beside it; both must show plain grey, since
    // the background holds no layers. The tolerance of 1.5 / 255 leaves room for 8-bit rounding.
    for (uint32_t x : {2u, 13u}) {
      EXPECT_NEAR(at(bg, x, 4)[0], grey, 1.5 / 255) << high_bits;
      EXPECT_EQ(at(bg, x, 4)[3], 1);
    }

    const quenlory::PsdLayer& s = r.layers[1];
    EXPECT_EQ(s.name, "Sticker");
    // The 70 % is stored as the layer's opacity, while the covered pixels below have alpha 1; an
    // alpha of 0.7 would apply it twice.
    EXPECT_EQ(s.opacity, 70);
    EXPECT_EQ(s.blend, 1);  // multiply
    EXPECT_TRUE(s.visible);
    // The layer spans the whole frame and is not trimmed to the sticker, so frame coordinates
    // index its pixels directly.
    EXPECT_EQ(s.x, 0);
    EXPECT_EQ(s.y, 0);
    ASSERT_EQ(s.width, kW);
    ASSERT_EQ(s.height, kH);
    ASSERT_EQ(s.pixels.size(), size_t(kW) * kH * 4);
    for (uint32_t y : {1u, 4u, 6u}) {
      // Covered: pure red, not mixed with the grey photo below.
      const float* in = at(s, 3, y);
      EXPECT_NEAR(in[0], 1, 0.01);
      EXPECT_NEAR(in[1], 0, 0.01);
      EXPECT_NEAR(in[2], 0, 0.01);
      EXPECT_NEAR(in[3], 1, 0.01);
      // Column 12 is outside the square. Both renders show just their backdrop there, so coverage
      // and colour must be exactly 0, not merely close.
      const float* out = at(s, 12, y);
      EXPECT_EQ(out[3], 0);
      EXPECT_EQ(out[0] + out[1] + out[2], 0);
    }
  }
}

// A picture layer is drawn over a fill that hides the photo, so its renders
// leave out the photo's edits: what they draw is the same with them.
TEST_F(PsdLayersRender, EditsUnderAFillChangeNothing) {
  Layer sticker;
  sticker.id = "s";
  sticker.kind = LayerKind::Image;
  sticker.asset = "red";
  sticker.x = 0.25f;
  Recipe edited;
  quenlory::ParamMap light, color;
  light.set("exposure", quenlory::JsonValue(2.0));
  color.set("saturation", quenlory::JsonValue(-60.0));
  edited.edits = {quenlory::Edit::make("light", light), quenlory::Edit::make("color", color)};
  edited.layers = {sticker};
  Recipe bare = edited;
  bare.edits.clear();
  RenderInputs inputs;
  std::vector<uint8_t> red(4 * 4 * 4, 0), white(16 * 16 * 4, 255);
  for (size_t i = 0; i < red.size(); i += 4) red[i] = red[i + 3] = 255;
  inputs.pictures["red"] = engine->upload_rgba8(4, 4, red);
  // The white fill is registered by hand under the name given to with_fill below, because this
  // test calls the engine directly.
  inputs.pictures["export:white"] = engine->upload_rgba8(16, 16, white);
  quenlory::RenderOptions ro;
  ro.width = kW;
  ro.height = kH;
  auto draw = [&](const Recipe& r, bool scene_referred) {
    GpuTex tex = engine->render(source, scene_referred, r, inputs, ro,
                                quenlory::gpu::TextureFormat::Rgba32Float, true);
    auto px = engine->read_rgba_f32(tex);
    EXPECT_TRUE(px);
    // A failed read has already failed the test; the empty vector just lets the comparison go on.
    return px ? px.value() : std::vector<float>{};
  };
  using quenlory::psd_fills::with_fill;
  // The first comparison is the control: without a fill the edits must change the pixels, or the
  // equality under the fill would prove nothing. Both kinds of source are tried, as the renderer
  // is told which one it gets.
  for (bool scene_referred : {false, true}) {
    EXPECT_NE(draw(edited, scene_referred), draw(bare, scene_referred));  // the edits show
    EXPECT_EQ(draw(with_fill(edited, "export:white", kW, kH), scene_referred),
              draw(with_fill(bare, "export:white", kW, kH), scene_referred))
        << scene_referred;
  }
}

TEST_F(PsdLayersRender, MaskedAdjustmentLayerIsOpaqueWithTheMaskAsAlpha) {
  const Layer adjust = brighter_masked();
  Recipe recipe;
  recipe.layers = {adjust};

  Rendered r = render(recipe, false);
  ASSERT_EQ(r.layers.size(), 2u);
  EXPECT_TRUE(r.inputs.pictures.count("export:white") == 0);
  const quenlory::PsdLayer& a = r.layers[1];
  ASSERT_EQ(a.pixels.size(), size_t(kW) * kH * 4);
  // +1 EV everywhere: the layer is the adjusted photo, the mask only in alpha.
  const float bright = quenlory::colour::srgb_encode(2 * kGrey);
  // The start value is above any alpha, so the first column passes; from there alpha may never
  // rise from left to right.
  float previous = 2;
  for (uint32_t x = 0; x < kW; ++x) {
    const float* p = at(a, x, 4);
    // The colour must be the same in every column: 2 * 0.2 = 0.4 linear, about 0.665 encoded. If
    // the mask were mixed into the colour, the right side would fall back towards the grey of the
    // photo.
    EXPECT_NEAR(p[0], bright, 1.5 / 255) << x;
    EXPECT_NEAR(p[1], p[0], 1e-6);
    EXPECT_LE(p[3], previous) << x;
    previous = p[3];
  }
  EXPECT_GT(at(a, 0, 4)[3], 0.9f);
  EXPECT_LT(at(a, kW - 1, 4)[3], 0.1f);
}

TEST_F(PsdLayersRender, NoVisibleLayerGivesNoLayersAndNoBackdrops) {
  Layer hidden;
  hidden.id = "h";
  hidden.kind = LayerKind::Image;
  hidden.asset = "red";
  hidden.enabled = false;
  Recipe recipe;
  recipe.layers = {hidden};
  Rendered r = render(recipe, true);
  EXPECT_TRUE(r.layers.empty());
  // The one picture left is "red", which the fixture put in; no backdrop was added or left behind.
  EXPECT_EQ(r.inputs.pictures.size(), 1u);
}

// The export's own road, which reads each layer straight into the file's
// planes and shows a gradient mask on the bare photo, writes the same bytes
// as the layers rendered whole and written by the float writer; also with
// a luminance part, which selects on the picture under the layer.
TEST_F(PsdLayersRender, LayeredExportIsTheFileOfTheRenderedLayers) {
  Layer luma_masked = brighter_masked();
  quenlory::MaskNode luma;
  luma.id = "l";
  // Intersect makes the luminance part narrow the gradient rather than add to it, so the result
  // depends on both parts.
  luma.op = quenlory::MaskOp::Intersect;
  luma.shape.v = quenlory::MaskShape::Luma{10, 60, 20};
  luma_masked.mask->nodes.push_back(luma);
  for (const Layer& adjust : {brighter_masked(), luma_masked}) expect_same_files(adjust);
}

// Writes the same recipe by both roads at 8 and 16 bits and compares the files. A failed ASSERT
// returns from this helper alone, so the caller still goes on to its next layer.
void PsdLayersRender::expect_same_files(const Layer& adjust) {
  const Layer sticker = red_sticker();
  Recipe recipe;
  recipe.layers = {sticker, adjust};
  // Brighter under everything: a luminance part sees the difference.
  quenlory::ParamMap brighter;
  brighter.set("exposure", quenlory::JsonValue(1.0));
  recipe.edits.push_back(quenlory::Edit::make("light", brighter));

  const auto dir =
      std::filesystem::temp_directory_path() /
      ("psd-layers-road-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  std::filesystem::create_directories(dir);
  auto bytes = [](const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
  };
  for (uint8_t bits : {uint8_t(8), uint8_t(16)}) {
    quenlory::ExportOptions options;
    options.format = quenlory::ExportFormat::Psd;
    options.bits = bits;
    options.xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
    quenlory::RenderOptions ro;
    ro.width = kW;
    ro.height = kH;
    // The composite's format follows the file depth, and the same composite goes to both writers,
    // so a difference between the files cannot come from it.
    const auto format = bits > 8 ? quenlory::gpu::TextureFormat::Rgba32Float
                                 : quenlory::gpu::TextureFormat::Rgba8Unorm;
    // Three layers are expected: the background, the sticker and the adjustment.
    Rendered whole = render(recipe, bits > 8);
    ASSERT_EQ(whole.layers.size(), 3u);
    GpuTex composite = engine->render(source, false, recipe, whole.inputs, ro, format, false);
    auto samples = engine->read_rgba_f32(composite);
    ASSERT_TRUE(samples);
    const auto expected = dir / "expected.psd", streamed = dir / "streamed.psd";
    // The rendered layers are moved into the first writer, but the inputs stay in place because
    // the second writer renders from them again.
    ASSERT_TRUE(quenlory::exporter::export_display_layers(
                    expected.string(), kW, kH, samples.value(), options, std::move(whole.layers))
                    .ok());

    const std::atomic<bool> cancel{false};
    auto written = quenlory::psd_layers::export_layered(
        *engine, source, false, recipe, whole.inputs, composite, streamed, options, cancel);
    // Two levels are checked: that the export gave a result at all, then that this result is a
    // success. The cancel flag stays false throughout.
    ASSERT_TRUE(written.has_value());
    ASSERT_TRUE(*written) << written->error();
    EXPECT_EQ(whole.inputs.pictures.count("export:white"), 0u);
    const auto a = bytes(expected), b = bytes(streamed);
    // A missing file reads as an empty vector, and two empty vectors would be equal; the floor of
    // 16 * 8 * 4 * 3 = 1536 bytes rules that out.
    EXPECT_GT(a.size(), size_t(kW) * kH * 4 * 3);
    // Comparing inside EXPECT_TRUE keeps a failure from printing the bytes of both files; the
    // sizes are reported instead.
    EXPECT_TRUE(a == b) << int(bits) << "-bit: " << a.size() << " vs " << b.size();
  }
  std::filesystem::remove_all(dir);
}
