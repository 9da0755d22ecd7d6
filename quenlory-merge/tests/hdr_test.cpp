// HDR merge: exposure keys and the reference choice, merging a clipped bracket
// back to the source, ghost rejection and the report line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixtures.h"
#include "merge/hdr.h"
#include "merge/merge.h"

namespace quenlory {
namespace {

using ::testing::MatchesRegex;

TEST(HdrKeys, ReferenceIsTheMedianKey) {
  EXPECT_EQ(hdr::reference_index({0.05f, 0.2f, 0.8f}), 1u);
  EXPECT_EQ(hdr::reference_index({0.8f, 0.05f}), 0u);
  EXPECT_EQ(hdr::reference_index({0.4f, 0.1f, 0.8f, 0.2f}), 0u);
  EXPECT_EQ(hdr::reference_index({0.3f, 0.3f, 0.3f}), 1u);
  EXPECT_EQ(hdr::frame_key_exposure(test::flat(20, 20, 0.0f)), 0.18f);
  EXPECT_EQ(hdr::frame_key_exposure(test::flat(20, 20, 1.0f)), 0.18f);
  EXPECT_NEAR(hdr::frame_key_exposure(test::flat(20, 20, 0.25f)), 0.252f, 1e-4f);
}

TEST(HdrMerge, ReportShowsTheEvRangeOfTheKeys) {
  // A flat frame of value v has the key v + 0.002.
  const std::vector<LinearImage> frames{test::flat(8, 8, 0.048f), test::flat(8, 8, 0.198f),
                                        test::flat(8, 8, 0.798f)};
  auto merged = merge_hdr_opts(frames, false, 0.0f);
  ASSERT_TRUE(merged.ok());
  EXPECT_THAT(merged->report, MatchesRegex("HDR 8x8 · 4\\.0 EV range · [0-9]+\\.[0-9][0-9]s"));
}

TEST(HdrMerge, ClippedBracketRestoresTheSource) {
  // Mid-tones with one bright highlight that the reference frame clips.
  LinearImage bright = test::plasma(200, 150);
  for (size_t i = 0; i < bright.pixels.size(); ++i) {
    if (i % 4 == 3) continue;
    const size_t x = (i / 4) % 200, y = (i / 4) / 200;
    const bool highlight = x >= 120 && x < 160 && y >= 40 && y < 80;
    bright.pixels[i] = highlight ? 1.1f + 0.4f * bright.pixels[i] : 0.15f + 0.5f * bright.pixels[i];
  }
  const std::vector<LinearImage> bracket{test::exposed(bright, 0.5f), test::exposed(bright, 1.0f),
                                         test::exposed(bright, 2.0f)};
  auto merged = merge_hdr_opts(bracket, false, 0.0f);
  ASSERT_TRUE(merged.ok());
  const LinearImage& out = merged->image;
  EXPECT_EQ(out.width, 200u);
  EXPECT_EQ(out.full_height, 150u);
  // In the reference's scale; where the reference clipped, the dark frame answers. The keys
  // are geometric means with an offset, so the recovered highlights come out a little low.
  double worst_mid = 0, worst_high = 0, lowest_high = 10;
  for (size_t i = 0; i < out.pixels.size(); i += 4) {
    for (int c = 0; c < 3; ++c) {
      const float want = bright.pixels[i + c], got = out.pixels[i + c];
      const double rel = std::fabs(got - want) / want;
      if (want > 1.0f) {
        worst_high = std::max(worst_high, rel);
        lowest_high = std::min(lowest_high, double{got});
      } else {
        worst_mid = std::max(worst_mid, rel);
      }
    }
    EXPECT_EQ(out.pixels[i + 3], 1.0f);
  }
  EXPECT_LT(worst_mid, 0.05);
  EXPECT_LT(worst_high, 0.12);
  EXPECT_GT(lowest_high, 1.0);
  EXPECT_THAT(merged->report,
              MatchesRegex("HDR 200x150 · [0-9]\\.[0-9] EV range · [0-9]\\.[0-9][0-9]s"));
}

TEST(HdrMerge, GhostRejectionKeepsTheReference) {
  const LinearImage ref = test::plasma(120, 90);
  LinearImage dark = test::exposed(ref, 0.5f);
  // A subject that moved: a bright patch in the dark frame only.
  for (uint32_t y = 30; y < 60; ++y)
    for (uint32_t x = 30; x < 60; ++x)
      for (int c = 0; c < 3; ++c) dark.pixels[(size_t{y} * 120 + x) * 4 + c] = 0.45f;
  const std::vector<LinearImage> frames{dark, ref};
  auto with = merge_hdr_opts(frames, false, 0.5f);
  auto without = merge_hdr_opts(frames, false, 0.0f);
  ASSERT_TRUE(with.ok() && without.ok());
  const size_t p = (size_t{45} * 120 + 45) * 4;
  EXPECT_GT(ref.pixels[p + 1], 0.0f);
  for (int c = 0; c < 3; ++c) {
    const float r = ref.pixels[p + c];
    EXPECT_NEAR(with->image.pixels[p + c], r, 1e-3f + 1e-3f * r) << c;
  }
  EXPECT_GT(test::mean_abs_diff(without->image, ref, 30, 30, 60, 60), 0.05);
  EXPECT_LT(test::mean_abs_diff(with->image, ref, 0, 0, 120, 90), 0.01);
}

TEST(HdrMerge, AlignedBracketAndIdenticalFrames) {
  const LinearImage wide = test::plasma(230, 170);
  const LinearImage ref = test::crop(wide, 10, 10, 200, 150);
  LinearImage meta = ref;
  meta.camera = "Maker X1";
  meta.as_shot_kelvin = 5200.0f;
  meta.scene_referred = true;
  const std::vector<LinearImage> same{ref, meta};
  auto merged = merge_hdr_opts(same, true, 0.42f);
  ASSERT_TRUE(merged.ok());
  EXPECT_EQ(merged->image.camera, "Maker X1");  // the upper middle frame is the reference
  EXPECT_EQ(merged->image.as_shot_kelvin, 5200.0f);
  EXPECT_TRUE(merged->image.scene_referred);
  EXPECT_LT(test::mean_abs_diff(merged->image, ref, 0, 0, 200, 150), 1e-6);
  EXPECT_THAT(merged->report, ::testing::HasSubstr(" EV range · aligned (max 0.0 px) · "));

  const std::vector<LinearImage> moved{test::exposed(test::crop(wide, 16, 7, 200, 150), 0.5f), ref};
  auto aligned = merge_hdr_opts(moved, true, 0.42f);
  ASSERT_TRUE(aligned.ok());
  EXPECT_THAT(aligned->report,
              MatchesRegex(".* · aligned \\(max (6\\.[5-9]|7\\.[0-9]) px\\) · .*"));
  EXPECT_LT(test::mean_abs_diff(aligned->image, ref, 10, 10, 190, 140), 0.01);
}

}  // namespace
}  // namespace quenlory
