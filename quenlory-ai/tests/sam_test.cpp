// Click-to-select: sizes, mask choice, logit upsampling and thresholds, and
// the encoder and decoder run through tiny models.
#include <gtest/gtest.h>

#include <cmath>

#include "ai/sam.h"
#include "model_kit.h"

namespace quenlory::ai {
namespace {

TEST(SamSize, LongerSide1024) {
  // 3000 * 1024 / 4000 is exactly 768, and 300 * 1024 / 500 = 614.4 becomes 614. Smaller pictures
  // are scaled up as well, and an empty one still gets 1 x 1.
  EXPECT_EQ(sam::encoder_size(4000, 3000), std::pair(size_t(1024), size_t(768)));
  EXPECT_EQ(sam::encoder_size(500, 300), std::pair(size_t(1024), size_t(614)));
  EXPECT_EQ(sam::encoder_size(0, 0), std::pair(size_t(1), size_t(1)));
}

TEST(SamPick, CandidatesAndArea) {
  std::vector<float> masks(4 * 65536, -1.0f);
  // Only writes positive values and never clears any, so a later call for the same mask can
  // enlarge its area but not shrink it.
  auto fill = [&](size_t k, size_t area) {
    for (size_t i = 0; i < area; ++i) masks[k * 65536 + i] = 1.0f;
  };
  fill(1, 100);
  fill(2, 300);
  fill(3, 900);  // largest, but its score does not qualify
  std::vector<float> scores = {0.5f, 0.90f, 0.86f, 0.80f};
  // Masks 1 and 2 qualify by score, and the larger area wins over the better score: 300 beats 100.
  // With the flag off, or with only three scores, mask 0 is taken.
  EXPECT_EQ(sam::pick_mask(scores, masks, true), 2u);
  EXPECT_EQ(sam::pick_mask(scores, masks, false), 0u);
  EXPECT_EQ(sam::pick_mask(std::vector<float>{0.5f, 0.9f, 0.86f}, masks, true), 0u);
  fill(1, 300);  // equal areas: the lower index
  EXPECT_EQ(sam::pick_mask(scores, masks, true), 1u);
}

TEST(SamUpsample, SigmoidOfBilinearLogits) {
  std::vector<float> grid(65536, 0.0f);
  for (size_t y = 0; y < 256; ++y)
    for (size_t x = 0; x < 256; ++x) grid[y * 256 + x] = x < 2 ? 4.0f : -4.0f;
  // Four valid grid columns spread over eight output columns, so column 3 samples (3 + 0.5) / 2 -
  // 0.5 = 1.25. The logit there is 0.75 * 4 - 0.25 * 4 = 2, and it is multiplied by 1.5 before the
  // sigmoid, giving the 3 expected below.
  auto out = sam::upsample_logits(grid, 8, 4, 4, 2);  // valid corner 4 x 2
  ASSERT_EQ(out.size(), 32u);
  EXPECT_NEAR(out[0], 1.0f / (1.0f + std::exp(-6.0f)), 1e-6f);
  EXPECT_NEAR(out[7], 1.0f / (1.0f + std::exp(6.0f)), 1e-6f);
  // Output column 3 samples grid x 1.25 (logit 2), column 4 x 1.75 (-2).
  EXPECT_NEAR(out[3], 1.0f / (1.0f + std::exp(-3.0f)), 1e-6f);
  EXPECT_NEAR(out[4], 1.0f / (1.0f + std::exp(3.0f)), 1e-6f);
}

TEST(SamThreshold, SoftEdges) {
  EXPECT_FLOAT_EQ(sam::soft_threshold(0.5f), 0.5f);
  EXPECT_EQ(sam::soft_threshold(0.1f), 0.0f);
  EXPECT_EQ(sam::soft_threshold(0.9f), 1.0f);
  std::vector<float> c, l;
  // Positions are clamped to 0..1 and then scaled: 1.3 becomes 1024, 0.5 * 614 = 307, and -1
  // becomes 0. Labels are 1 to include and 0 to exclude, followed by one padding point at 0,0 with
  // label -1.
  sam::point_inputs({{1.3f, 0.5f, true}, {0.25f, -1.0f, false}}, 1024, 614, c, l);
  EXPECT_EQ(c, (std::vector<float>{1024.0f, 307.0f, 256.0f, 0.0f, 0.0f, 0.0f}));
  EXPECT_EQ(l, (std::vector<float>{1, 0, -1}));
}

TEST(Sam, EncodeAndPredictThroughTheModels) {
  test::TempDir tmp;
  AiRuntime rt = test::runtime_for(tmp.path);
  LinearImage img = test::flat_image(400, 300, 0.3f, 0.3f, 0.3f);
  EXPECT_EQ(rt.sam_encode(img).error().fmt(), "missing model file: sam-encoder.onnx");
  ASSERT_TRUE(test::make_model("sam_encoder", tmp.path / "sam-encoder.onnx"));
  auto e = rt.sam_encode(img);
  ASSERT_TRUE(e) << e.error().fmt();
  EXPECT_EQ(e->dims, (std::vector<int64_t>{1, 256, 64, 64}));
  // The embedding keeps the enlarged picture, 300 * 1024 / 400 = 768 high, beside the original
  // width of 400.
  EXPECT_EQ(e->picture.size(), 1024u * 768u * 3u);
  EXPECT_EQ(e->width, 400u);

  EXPECT_EQ(rt.sam_predict(*e, {{0.5f, 0.5f, true}}).error().fmt(),
            "missing model file: sam-decoder.onnx");
  ASSERT_TRUE(test::make_model("sam_decoder", tmp.path / "sam-decoder.onnx"));
  // One click: the disk of radius 300 (mask 2); two clicks: radius 100.
  auto one = rt.sam_predict(*e, {{0.5f, 0.5f, true}});
  ASSERT_TRUE(one) << one.error().fmt();
  ASSERT_EQ(one->width, 1024u);
  ASSERT_EQ(one->height, 768u);
  auto at = [](const GrayMap& m, size_t x, size_t y) { return m.data[y * m.width + x]; };
  // The disk is centred on 512,384, so offsets of 200 and 350 fall on either side of radius 300,
  // and 50 and 200 on either side of radius 100.
  EXPECT_EQ(at(*one, 512, 384), 255);
  EXPECT_EQ(at(*one, 512 + 200, 384), 255);
  EXPECT_EQ(at(*one, 512 + 350, 384), 0);
  auto two = rt.sam_predict(*e, {{0.5f, 0.5f, true}, {0.1f, 0.1f, false}});
  ASSERT_TRUE(two);
  EXPECT_EQ(at(*two, 512 + 50, 384), 255);
  EXPECT_EQ(at(*two, 512 + 200, 384), 0);
}

TEST(Sam, DecoderWithoutScores) {
  test::TempDir tmp;
  AiRuntime rt = test::runtime_for(tmp.path);
  ASSERT_TRUE(test::make_model("sam_decoder", tmp.path / "sam-decoder.onnx", {"low_res_masks"}));
  // Built by hand, so the encoder is not needed. The sizes have to agree: 256 * 64 * 64 values for
  // dims, and a square 16 x 16 source gives a 1024 x 1024 picture.
  SamEmbedding e;
  e.dims = {1, 256, 64, 64};
  e.values.assign(256 * 64 * 64, 0.0f);
  e.width = e.height = 16;
  e.picture.assign(1024 * 1024 * 3, 0.5f);
  EXPECT_EQ(rt.sam_predict(e, {{0.5f, 0.5f, true}}).error().fmt(),
            "onnx runtime error: sam-decoder has no `iou_predictions` output");
}

}  // namespace
}  // namespace quenlory::ai
