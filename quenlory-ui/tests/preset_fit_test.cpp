// Look recommendation: the statistics of small pictures and the looks
// recommended for them.
#include "ui/screens/develop/preset_fit.h"

#include <gtest/gtest.h>

namespace quenlory {
namespace {

std::vector<uint8_t> flat(size_t n, uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> px;
  for (size_t i = 0; i < n; ++i) px.insert(px.end(), {r, g, b, 255});
  return px;
}

float score_of(const preset_fit::PhotoStats& s, bool face, const std::string& id) {
  for (const auto& x : preset_fit::scores(s, face))
    if (x.id == id) return x.score;
  ADD_FAILURE() << id;
  return -1;
}

TEST(PresetFit, MeasureRefusesShortBuffersAndTakesOnePixel) {
  EXPECT_FALSE(preset_fit::measure(flat(4, 128, 128, 128), 0, 4));
  EXPECT_FALSE(preset_fit::measure(flat(3, 128, 128, 128), 2, 2));
  auto one = preset_fit::measure(flat(1, 200, 120, 90), 1, 1);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->spread_l, 0.0f);
  EXPECT_GT(one->median_l, 0.6f);
  EXPECT_GT(one->mean_b, 0.0f);  // warm: yellow side
}

TEST(PresetFit, MidGreyAndItsLooks) {
  auto grey = preset_fit::measure(flat(64 * 48, 128, 128, 128), 64, 48);
  ASSERT_TRUE(grey);
  EXPECT_NEAR(grey->median_l, 0.6, 0.01);
  EXPECT_NEAR(grey->mean_chroma, 0.0, 1e-4);
  EXPECT_EQ(grey->skin + grey->foliage + grey->clipped + grey->dark, 0.0f);
  EXPECT_EQ(grey->spread_l, 0.0f);
  EXPECT_NEAR(score_of(*grey, false, "bw-plain"), 0.55, 1e-4);
  EXPECT_NEAR(score_of(*grey, false, "everyday-punch"), 0.42, 1e-4);
  EXPECT_NEAR(score_of(*grey, false, "film-chalk"), 0.35, 1e-4);
  EXPECT_EQ(preset_fit::recommend(*grey, false, 3),
            (std::vector<std::string>{"bw-plain", "everyday-punch", "film-chalk"}));
  EXPECT_EQ(preset_fit::recommend(*grey, false, 1), (std::vector<std::string>{"bw-plain"}));
  EXPECT_EQ(preset_fit::scores(*grey, false).size(), 45u);

  // A face: three portrait looks lead, the first pass takes two and then
  // the best of another group.
  EXPECT_GE(score_of(*grey, true, "portrait-natural"), 0.95f);
  EXPECT_GE(score_of(*grey, true, "portrait-pale"), 0.4275f - 1e-6f);
  EXPECT_EQ(preset_fit::recommend(*grey, true, 3),
            (std::vector<std::string>{"portrait-natural", "portrait-window", "bw-skin"}));
  // Asking for many: the second pass adds a third look of a group.
  const auto many = preset_fit::recommend(*grey, true, 45);
  EXPECT_EQ(std::count(many.begin(), many.end(), "portrait-warm"), 1);
}

TEST(PresetFit, Night) {
  auto night = preset_fit::measure(flat(100, 2, 2, 3), 10, 10);
  ASSERT_TRUE(night);
  EXPECT_LE(night->median_l, 0.1f);
  EXPECT_EQ(night->dark, 1.0f);
  EXPECT_NEAR(score_of(*night, false, "night-neon"), 0.24, 1e-4);
  EXPECT_GE(score_of(*night, false, "night-blue"), 0.32f - 1e-5f);
}

}  // namespace
}  // namespace quenlory
