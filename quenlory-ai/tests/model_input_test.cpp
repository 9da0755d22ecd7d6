// Filling model inputs: nearest sampling, normalisation, plane order of the
// face models, and the shared numeric helpers.
#include <gtest/gtest.h>

#include "ai/faces.h"
#include "ai/model_input.h"
#include "model_kit.h"

namespace quenlory::ai {
namespace {

TEST(NearestPlanar, RepeatsRowsAndColumns) {
  // 2 x 1 source, red then blue, stretched to 4 x 4.
  std::vector<uint8_t> rgba = {255, 0, 0, 255, 0, 0, 255, 255};
  Normalisation unit = {{0, 0, 0}, {1, 1, 1}};
  auto p = nearest_planar(rgba, 2, 1, 4, 4, unit);
  ASSERT_EQ(p.size(), 48u);
  for (size_t y = 0; y < 4; ++y) {
    EXPECT_EQ(p[y * 4 + 0], 1.0f);  // red plane, left half
    EXPECT_EQ(p[y * 4 + 1], 1.0f);
    EXPECT_EQ(p[y * 4 + 2], 0.0f);
    EXPECT_EQ(p[32 + y * 4 + 3], 1.0f);  // blue plane, right half
  }
  // ImageNet: the mean colour becomes 0 (up to its 8-bit step).
  std::vector<uint8_t> grey = {124, 116, 104, 255};
  for (float v : nearest_planar(grey, 1, 1, 1, 1, kImageNet)) EXPECT_NEAR(v, 0.0f, 0.02f);
}

TEST(NearestPlanar, PanoramaRowsRepeatFourTimes) {
  // 1024 x 256 stretched to 1024 x 1024: row y reads source row y / 4.
  std::vector<uint8_t> rgba(1024 * 256 * 4, 0);
  for (size_t y = 0; y < 256; ++y)
    for (size_t x = 0; x < 1024; ++x) rgba[(y * 1024 + x) * 4] = uint8_t(y);
  Normalisation unit = {{0, 0, 0}, {1, 1, 1}};
  auto p = nearest_planar(rgba, 1024, 256, 1024, 1024, unit);
  for (size_t y : {0u, 3u, 4u, 1023u}) EXPECT_FLOAT_EQ(p[y * 1024 + 7], float(y / 4) / 255.0f);
}

TEST(FacePlanes, DetectorIsBlueFirst) {
  faces::Rgb px;
  px.width = px.height = 1;
  px.data = {0.2f, 0.4f, 0.6f};
  auto bgr = faces::sample_planes(px, {}, 1, 1, 1, 2, true);
  EXPECT_FLOAT_EQ(bgr[0], 0.6f * 255);
  EXPECT_FLOAT_EQ(bgr[4], 0.4f * 255);
  EXPECT_FLOAT_EQ(bgr[8], 0.2f * 255);
  EXPECT_EQ(bgr[1], 0.0f);  // outside the sampled corner
  auto rgb = faces::sample_planes(px, {}, 1, 1, 1, 2, false);
  EXPECT_FLOAT_EQ(rgb[0], 0.2f * 255);
}

TEST(Helpers, NormaliseAndSigmoid) {
  std::vector<float> v = {3, 4};
  normalise_l2(v, 1e-8f);
  EXPECT_FLOAT_EQ(v[0], 0.6f);
  std::vector<float> zero = {0, 0};
  normalise_l2(zero, 1e-8f);
  EXPECT_EQ(zero, (std::vector<float>{0, 0}));
  EXPECT_FLOAT_EQ(sigmoid(0), 0.5f);
  EXPECT_EQ(unit_rgb(std::vector<uint8_t>{255, 0, 51, 9}), (std::vector<float>{1, 0, 0.2f}));
}

}  // namespace
}  // namespace quenlory::ai
