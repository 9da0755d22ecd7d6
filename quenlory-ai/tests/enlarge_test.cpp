// AI enlarge: limits and factors, tile positions, ramped blending and the
// scales, with tile runners of the test's own and through the real runtime
// with a tiny upscale.onnx.
#include "ai/enlarge.h"

#include <gtest/gtest.h>

#include <cmath>

#include "ai/enlarge_fix.h"
#include "enlarge_kit.h"
#include "model_kit.h"

namespace quenlory::ai {
namespace {

using enlarge::Enlarged;
using enlarge::Span;

// Values in one channel of a model result: a 192-pixel tile enlarged four times is 768 on a side.
// Three such planes make the 1769472 values the error texts expect.
constexpr size_t kPlane = size_t(768) * 768;

using test::picture;

// The channel offset and the different steps along x and y make neighbours and channels differ, so
// a shifted or transposed tile shows. For x = 2, y = 1, channel 1: 10 + 11 + 3 = 24, and 24 % 23 =
// 1, giving 1/22.
std::vector<float> busy(uint32_t w, uint32_t h) {
  return picture(w, h, [](uint32_t x, uint32_t y, int c) {
    return float((x * 5 + y * 11 + uint32_t(c) * 3) % 23) / 22.0f;
  });
}

// A model result from f(c, y, x).
template <typename F>
std::vector<float> model_output(F f) {
  // Model results are stored plane by plane, unlike the interleaved RGBA of `picture`: channel 1,
  // row 2, column 3 is at 589824 + 1536 + 3.
  std::vector<float> out(3 * kPlane);
  for (size_t c = 0; c < 3; ++c)
    for (size_t y = 0; y < 768; ++y)
      for (size_t x = 0; x < 768; ++x) out[c * kPlane + y * 768 + x] = f(int(c), y, x);
  return out;
}

// What enlarge_with must give for this blended picture: the photo's colours
// kept on it.
void expect_result(const Enlarged& got, std::vector<float> blended, const std::vector<float>& src,
                   uint32_t w, uint32_t h, uint32_t W, uint32_t H) {
  // blended is a copy because keep_photo corrects it in place. As both sides get the same
  // correction, a difference points to tiling, blending or resizing. Alpha is compared as well, so
  // the expected picture must carry 1 there.
  ASSERT_EQ(got.width, W);
  ASSERT_EQ(got.height, H);
  enlarge_fix::keep_photo(src, w, h, blended, W, H);
  ASSERT_EQ(got.pixels.size(), blended.size());
  for (size_t i = 0; i < blended.size(); ++i)
    ASSERT_NEAR(got.pixels[i], blended[i], 1e-5)
        << "x " << (i / 4) % W << " y " << i / 4 / W << " channel " << i % 4;
}

TEST(Enlarge, LimitsAndFactorsComeBeforeAnyWork) {
  // Without pixels, a size within the limit gets as far as the pixel check.
  const std::string no_pixels = "The picture has no pixels";
  const std::string over = "The enlarged photo would be larger than 100 megapixels. Choose ";
  struct Case {
    uint32_t w, h;
    uint8_t factor;
    std::string text;
  };
  // The rows also fix the order of the checks. The factor comes first, so 100000 x 100000 at 8
  // gets the factor text although it is far too large; the size comes next, and missing pixels
  // last. 5000 x 5000 at 2 is exactly 100 million pixels and still allowed, while 2500 x 2000
  // gives 80 million at 4 but 180 million at 6.
  for (const Case& c :
       {Case{5000, 5000, 2, no_pixels}, Case{5001, 5000, 2, over + "a smaller size first."},
        Case{2500, 2000, 4, no_pixels}, Case{2500, 2000, 6, over + "2x or a smaller size first."},
        Case{10000, 10000, 4, over + "2x or a smaller size first."},
        // 16 x 2^60 would wrap to 0 in 64-bit integers.
        Case{1u << 30, 1u << 30, 4, over + "2x or a smaller size first."},
        Case{10, 10, 3, "AI enlarge makes photos 2, 4 or 6 times larger."},
        Case{10, 10, 0, "AI enlarge makes photos 2, 4 or 6 times larger."},
        Case{100000, 100000, 8, "AI enlarge makes photos 2, 4 or 6 times larger."},
        Case{0, 10, 2, no_pixels}}) {
    // Counts calls so the test can show that no model run happens before a refusal.
    size_t runs = 0;
    auto runner = [&](std::span<const float>, uint32_t) -> AiResult<std::vector<float>> {
      ++runs;
      return err(AiError::onnx("ran"));
    };
    auto r = enlarge::enlarge_with(runner, {}, c.w, c.h, c.factor);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, AiError::Kind::Message);
    EXPECT_EQ(r.error().text, c.text) << c.w << " x " << c.h << " at " << int(c.factor);
    EXPECT_EQ(runs, 0u);
  }
}

TEST(Enlarge, TileSpans) {
  struct Case {
    uint32_t extent;
    std::vector<std::pair<uint32_t, uint32_t>> spans;
  };
  // Tiles of 192 advance by 168, sharing 24. At 360 the second tile ends exactly at the edge (168
  // + 192); one pixel more adds a third, pulled back to 361 - 192 = 169. At 500 the third would
  // start at 336 and run to 528, so it moves back to 308.
  for (const Case& c :
       {Case{1, {{0, 1}}}, Case{100, {{0, 100}}}, Case{192, {{0, 192}}},
        Case{193, {{0, 192}, {1, 192}}}, Case{200, {{0, 192}, {8, 192}}},
        Case{360, {{0, 192}, {168, 192}}}, Case{361, {{0, 192}, {168, 192}, {169, 192}}},
        Case{500, {{0, 192}, {168, 192}, {308, 192}}}}) {
    std::vector<std::pair<uint32_t, uint32_t>> got;
    for (Span s : enlarge::tile_spans(c.extent)) got.push_back({s.start, s.extent});
    EXPECT_EQ(got, c.spans) << c.extent;
  }
}

TEST(Enlarge, OneTileUsesTheTopLeftModelPixelsWithWeightOne) {
  // 100 x 100 at factor 4: the tile repeats the last row and column, and the
  // blend takes the top-left 400 x 400 model pixels, clamped; the rest of the
  // model result is never read.
  const auto src = busy(100, 100);
  // Values of 1.7 and -0.4 inside the used area have to come out as 1 and 0. The 5.0 outside it
  // would show as 1 if the blend read too far.
  auto model = [](int c, size_t y, size_t x) -> float {
    if (y >= 400 || x >= 400) return 5.0f;
    return (x + y) % 97 == 0 ? 1.7f : (x + y) % 89 == 0 ? -0.4f : float((x * 3 + y + c) % 50) / 49;
  };
  std::vector<std::vector<float>> tiles;
  auto runner = [&](std::span<const float> t, uint32_t n) -> AiResult<std::vector<float>> {
    EXPECT_EQ(n, 192u);
    // Keeps a copy of the tile, so its values can be compared after the call has returned.
    tiles.emplace_back(t.begin(), t.end());
    return model_output(model);
  };
  auto got = enlarge::enlarge_with(runner, src, 100, 100, 4);
  ASSERT_TRUE(got) << got.error().fmt();
  ASSERT_EQ(tiles.size(), 1u);
  ASSERT_EQ(tiles[0].size(), 3u * 192 * 192);
  // The tile holds one plane per channel. Indices past 99 fall back to 99, so row 150 of the tile
  // must equal row 99 of the photo.
  for (size_t c = 0; c < 3; ++c)
    for (size_t k = 0; k < 192; ++k)
      for (size_t l = 0; l < 192; ++l)
        ASSERT_EQ(tiles[0][(c * 192 + k) * 192 + l],
                  src[(std::min<size_t>(k, 99) * 100 + std::min<size_t>(l, 99)) * 4 + c]);
  auto blended = picture(400, 400, [&](uint32_t x, uint32_t y, int c) {
    return std::clamp(model(c, y, x), 0.0f, 1.0f);
  });
  expect_result(got.value(), blended, src, 100, 100, 400, 400);
}

TEST(Enlarge, TwoHundredPixelsWideRampsAcrossTheOverlap) {
  // Column tiles at 0 and 8 overlap by 184 input pixels; each tile's model
  // result is flat (0.2, then 0.6), so the blend shows the two ramps of 96
  // blended pixels: tile 0 fading out over 672..767, tile 1 in over 32..127.
  const auto src = picture(
      200, 30, [](uint32_t x, uint32_t, int c) { return c == 0 ? float(x) / 255.0f : 0.5f; });
  std::vector<float> first_red;
  auto runner = [&](std::span<const float> t, uint32_t) -> AiResult<std::vector<float>> {
    // Red is x / 255, so a tile's first value tells where it starts: 0 for the first, 8 / 255 for
    // the second. The flat results depend on the tiles arriving from left to right, and a height
    // of 30 needs just one row of them.
    first_red.push_back(t[0]);
    const float v = first_red.size() == 1 ? 0.2f : 0.6f;
    return model_output([&](int, size_t, size_t) { return v; });
  };
  auto got = enlarge::enlarge_with(runner, src, 200, 30, 4);
  ASSERT_TRUE(got) << got.error().fmt();
  ASSERT_EQ(first_red, (std::vector<float>{0.0f, 8.0f / 255.0f}));
  auto w0 = [](float i) {
    return std::max(std::min(1.0f, std::max(768 - i - 0.5f, 0.0f) / 96), 0.001f);
  };
  // The ramp is the 24 shared input pixels times 4. Its smallest value here is 0.5 / 96, about
  // 0.005, so the floor of 0.001 does not come into play in this picture.
  auto w1 = [](float i) { return std::max(std::min((i + 0.5f) / 96, 1.0f), 0.001f); };
  std::vector<float> row(800);
  for (uint32_t X = 0; X < 800; ++X) {
    // Tile 1 starts at 8 * 4 = 32 and tile 0 ends at 767, so each column has at least one weight
    // above zero and the division is defined. At X = 80 the weights are 1 and 48.5 / 96, and the
    // blend is about 0.334.
    const float a = X < 768 ? w0(float(X)) : 0.0f, b = X >= 32 ? w1(float(X - 32)) : 0.0f;
    row[X] = (0.2f * a + 0.6f * b) / (a + b);
  }
  EXPECT_FLOAT_EQ(row[31], 0.2f);
  EXPECT_FLOAT_EQ(row[671], (0.2f + 0.6f) / 2);  // tile 1 at full weight, tile 0 still full
  EXPECT_FLOAT_EQ(row[768], 0.6f);
  auto blended = picture(800, 120, [&](uint32_t x, uint32_t, int) { return row[x]; });
  expect_result(got.value(), blended, src, 200, 30, 800, 120);
}

TEST(Enlarge, FactorTwoAveragesBlocksAndFactorSixResizesTheFourfold) {
  // A 60 x 40 picture, one tile; the model result varies within each 2 x 2
  // block and from block to block.
  const auto src = busy(60, 40);
  auto model = [](int c, size_t y, size_t x) {
    return float((x * 7 + y * 3 + size_t(c) * 11) % 41) / 40.0f;
  };
  auto runner = [&](std::span<const float>, uint32_t) -> AiResult<std::vector<float>> {
    return model_output(model);
  };
  auto two = enlarge::enlarge_with(runner, src, 60, 40, 2);
  ASSERT_TRUE(two) << two.error().fmt();
  // Each output pixel is the mean of a 2 x 2 block of the fourfold result. For the first block in
  // red the values are 0, 7, 3 and 10 over 40, so the mean is 0.125.
  auto halved = picture(120, 80, [&](uint32_t x, uint32_t y, int c) {
    return (model(c, 2 * y, 2 * x) + model(c, 2 * y, 2 * x + 1) + model(c, 2 * y + 1, 2 * x) +
            model(c, 2 * y + 1, 2 * x + 1)) *
           0.25f;
  });
  expect_result(two.value(), halved, src, 60, 40, 120, 80);

  auto six = enlarge::enlarge_with(runner, src, 60, 40, 6);
  ASSERT_TRUE(six) << six.error().fmt();
  auto four = picture(240, 160, [&](uint32_t x, uint32_t y, int c) { return model(c, y, x); });
  // 240 x 160 is resized by 1.5 to 360 x 240, and the colours are corrected once, at the final
  // size.
  expect_result(six.value(), enlarge::resize_bilinear(four, 240, 160, 360, 240), src, 60, 40, 360,
                240);
}

TEST(Enlarge, AlphaIsOneAtEveryFactor) {
  // The source alpha of 0.3 must not reach the output, which is opaque at all three factors.
  const auto src = picture(
      50, 20, [](uint32_t, uint32_t, int) { return 0.4f; }, 0.3f);
  auto runner = [&](std::span<const float>, uint32_t) -> AiResult<std::vector<float>> {
    return model_output([](int, size_t y, size_t) { return float(y % 7) / 6.0f; });
  };
  for (uint8_t factor : {2, 4, 6}) {
    auto got = enlarge::enlarge_with(runner, src, 50, 20, factor);
    ASSERT_TRUE(got) << got.error().fmt();
    ASSERT_EQ(got->width, 50u * factor);
    ASSERT_EQ(got->height, 20u * factor);
    for (size_t i = 3; i < got->pixels.size(); i += 4) ASSERT_EQ(got->pixels[i], 1.0f) << i;
  }
}

TEST(Enlarge, RunnerFailuresAndShortResultsEndTheCall) {
  // 300 pixels need two tiles, at 0 and 108, so the failure on the second run comes after one good
  // tile. The caller has to receive the runner's own error, not a half-blended picture.
  const auto src = busy(300, 20);
  size_t runs = 0;
  auto failing = [&](std::span<const float>, uint32_t) -> AiResult<std::vector<float>> {
    return ++runs == 2 ? AiResult<std::vector<float>>(err(AiError::message("stop")))
                       : AiResult<std::vector<float>>(std::vector<float>(3 * kPlane, 0.5f));
  };
  auto stopped = enlarge::enlarge_with(failing, src, 300, 20, 4);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().fmt(), "stop");
  EXPECT_EQ(runs, 2u);
  auto short_runner = [](std::span<const float>, uint32_t) -> AiResult<std::vector<float>> {
    // One value short is enough to be refused, before the blend would read past the end.
    return std::vector<float>(3 * kPlane - 1);
  };
  auto short_result = enlarge::enlarge_with(short_runner, src, 300, 20, 2);
  ASSERT_FALSE(short_result);
  EXPECT_EQ(short_result.error().fmt(),
            "onnx runtime error: model gave 1769471 values, expected 1769472");
}

TEST(Enlarge, ResizeBilinear) {
  struct Case {
    std::vector<float> row;  // one row, every channel alike
    uint32_t to;
    std::vector<float> want;
  };
  // Samples lie at (x + 0.5) * w / to - 0.5, clamped to the row. Going from 2 to 4 gives -0.25,
  // 0.25, 0.75 and 1.25, hence 0, 0.25, 0.75 and 1; going from 4 to 2 lands at 0.5 and 2.5, midway
  // between two pixels.
  for (const Case& c : {Case{{0, 1}, 4, {0, 0.25f, 0.75f, 1}}, Case{{0.3f}, 3, {0.3f, 0.3f, 0.3f}},
                        Case{{0, 1, 2, 3}, 2, {0.5f, 2.5f}}, Case{{0, 2, 4}, 3, {0, 2, 4}}}) {
    const uint32_t w = uint32_t(c.row.size());
    auto src = picture(
        w, 2, [&](uint32_t x, uint32_t, int) { return c.row[x]; }, 0.0f);
    // Both rows have the same colours, so alpha is what tests the vertical direction, and it must
    // be interpolated like the other channels.
    for (uint32_t x = 0; x < w; ++x) src[(w + x) * 4 + 3] = c.row[x];  // alpha in row 1
    auto out = enlarge::resize_bilinear(src, w, 2, c.to, 4);
    ASSERT_EQ(out.size(), size_t(c.to) * 4 * 4);
    for (uint32_t y = 0; y < 4; ++y)
      for (uint32_t x = 0; x < c.to; ++x) {
        const float* p = &out[(size_t(y) * c.to + x) * 4];
        EXPECT_FLOAT_EQ(p[0], c.want[x]) << w << " to " << c.to << " at " << x;
        EXPECT_FLOAT_EQ(p[2], c.want[x]);
        // Alpha is 0 in row 0 and the row's values in row 1; rows 0..3 sample
        // at -0.25 (clamped), 0.25, 0.75 and 1.25 (clamped).
        const float fy = std::array<float, 4>{0, 0.25f, 0.75f, 1}[y];
        // Combines both directions: in the first case, column 1 of row 2 is 0.75 * 0.25 = 0.1875.
        EXPECT_NEAR(p[3], fy * c.want[x], 1e-6);
      }
  }
}

TEST(AiEnlarge, MissingModelComesFirst) {
  test::TempDir tmp;
  AiRuntime rt = test::runtime_for(tmp.path);
  const auto src = busy(20, 20);
  // Factor 3 is invalid, yet the missing file is reported first; with the model in place and the
  // runtime on, the same factor gets its own message.
  for (uint8_t factor : {2, 3})
    EXPECT_EQ(rt.ai_enlarge(src, 20, 20, factor).error().fmt(), "missing model file: upscale.onnx");
  ASSERT_TRUE(test::make_model("upscale", tmp.path / "upscale.onnx"));
  AiRuntime not_loaded{tmp.path, false};
  EXPECT_EQ(not_loaded.ai_enlarge(src, 20, 20, 2).error().fmt(),
            "missing model file: upscale.onnx");
  EXPECT_EQ(rt.ai_enlarge(src, 20, 20, 3).error().fmt(),
            "AI enlarge makes photos 2, 4 or 6 times larger.");
}

TEST(AiEnlarge, RunsTheModelTileByTile) {
  // The tiny model repeats each pixel 4 x 4, so two overlapping tiles blend
  // into the nearest-neighbour enlargement.
  test::TempDir tmp;
  AiRuntime rt = test::runtime_for(tmp.path);
  ASSERT_TRUE(test::make_model("upscale", tmp.path / "upscale.onnx"));
  // 300 columns give tiles at 0 and 108. Where they overlap both hold the same repeated pixel, so
  // the weights cancel out and the expected picture needs no ramps.
  const auto src = busy(300, 50);
  auto got = rt.ai_enlarge(src, 300, 50, 4);
  ASSERT_TRUE(got) << got.error().fmt();
  auto blended = picture(1200, 200, [&](uint32_t x, uint32_t y, int c) {
    return src[(size_t(y / 4) * 300 + x / 4) * 4 + c];
  });
  expect_result(got.value(), blended, src, 300, 50, 1200, 200);
}

TEST(AiEnlarge, ModelFaultsAreRuntimeErrors) {
  test::TempDir tmp;
  AiRuntime rt = test::runtime_for(tmp.path);
  const auto src = busy(20, 20);
  struct Case {
    std::string variant, text;
  };
  // 110592 is 3 * 192 * 192, as many values as the input tile, so a model that does not enlarge is
  // caught by its count. The second model fails on its element type.
  for (const Case& c :
       {Case{"short", "onnx runtime error: model gave 110592 values, expected 1769472"},
        Case{"int", "onnx runtime error: the output is not a 32-bit float tensor"}}) {
    // Each pass overwrites the same file while the runtime object stays, so the expected text
    // depends on the call using the new model.
    ASSERT_TRUE(test::make_model("upscale", tmp.path / "upscale.onnx", {c.variant}));
    EXPECT_EQ(rt.ai_enlarge(src, 20, 20, 2).error().fmt(), c.text);
  }
  // A model without an input named "input" fails in the run.
  ASSERT_TRUE(test::make_model("scale", tmp.path / "upscale.onnx", {"x", "2", "4"}));
  auto wrong_input = rt.ai_enlarge(src, 20, 20, 2);
  ASSERT_FALSE(wrong_input);
  EXPECT_EQ(wrong_input.error().kind, AiError::Kind::Onnx);
}

}  // namespace
}  // namespace quenlory::ai
