// Focus stacking: a series blurred on complementary halves merges back to the
// sharp source; box means, frame choice, alignment report and identical frames.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixtures.h"
#include "merge/focus.h"

namespace quenlory {
namespace {

using ::testing::MatchesRegex;

// The divisor is always 2 * radius + 1, even where the window hangs over the edge, because the end
// values are repeated instead of dropped.
TEST(BoxMean, RepeatsEdgesAndKeepsTheWindowWidth) {
  // One row of 3: radius 1 means of [1, 1, 4, 7, 7] around each value.
  EXPECT_THAT(box_mean({1, 4, 7}, 3, 1, 1),
              ::testing::Pointwise(::testing::FloatEq(), {2.0f, 4.0f, 6.0f}));
  // Radius larger than the row: 2q + 1 values, repeated edges included.
  const auto wide = box_mean({0, 10}, 2, 1, 3);
  // The window around index 0 covers indices -3 to 3: four of them clamp to the 0 and three to the
  // 10, giving 30 / 7.
  EXPECT_FLOAT_EQ(wide[0], (4 * 0.0f + 3 * 10.0f) / 7.0f);
  EXPECT_FLOAT_EQ(wide[1], (3 * 0.0f + 4 * 10.0f) / 7.0f);
  // Rows, then columns.
  const auto both = box_mean({0, 0, 0, 9}, 2, 2, 1);
  for (float v : both) EXPECT_GT(v, 0.0f);
  // The row pass turns the lower row [0, 9] into [3, 6]. The column pass then averages 0, 6 and 6
  // in the last column, giving 4.
  EXPECT_FLOAT_EQ(both[3], 4.0f);
}

// The second argument holds a fractional frame index per pixel. Index 2.0 gives frame 2 alone at
// this contrast, and 2.5 weights frames 2 and 3 equally: (0.3 + 0.4) / 2 = 0.35.
TEST(FocusBlend, ContrastWeightSetsTheMix) {
  std::vector<LinearImage> frames;
  for (float v : {0.1f, 0.2f, 0.3f, 0.4f, 0.5f}) frames.push_back(test::flat(1, 1, v));
  std::vector<AlignedFrame> aligned;
  for (const auto& f : frames) aligned.push_back(AlignedFrame::borrow(f));
  EXPECT_FLOAT_EQ(focus::blend_pixels(aligned, {2.0f}, 70.0f)[0], 0.3f);
  EXPECT_FLOAT_EQ(focus::blend_pixels(aligned, {2.5f}, 90.0f)[0], 0.35f);
  // Width 2.61: weights 1 and about 0.235 and 0.0128 on either side, symmetric around 0.3.
  const float mixed = focus::blend_pixels(aligned, {1.0f}, 0.0f)[0];
  // Index 1 centres on the 0.2 frame. Frames 0 and 2 lie one step away and share w1, so their
  // values add up to 0.4; frame 3 lies two steps away with w2 and value 0.4. Frame 4 is three
  // steps away, beyond 2.61, and gets no weight.
  const float w1 = std::pow(1.0f - 1.0f / 2.61f, 3.0f), w2 = std::pow(1.0f - 2.0f / 2.61f, 3.0f);
  EXPECT_NEAR(mixed, (0.2f + w1 * 0.4f + w2 * 0.4f) / (1 + 2 * w1 + w2), 1e-6f);
}

TEST(FocusStack, ComplementaryBlurRestoresTheSharpPicture) {
  const LinearImage sharp = test::plasma(160, 120);
  const LinearImage near_focus = test::blurred(sharp, 3, 80, 160);  // right half soft
  const LinearImage far_focus = test::blurred(sharp, 3, 0, 80);     // left half soft
  const std::vector<LinearImage> series{near_focus, far_focus};
  // The false turns alignment off, which is why the report expected below has no aligned part.
  auto stacked = focus::merge_focus_opts(series, {2, 50.0f, 70.0f, false});
  ASSERT_TRUE(stacked.ok());
  const LinearImage& out = stacked->image;
  const double before = test::mean_abs_diff(near_focus, sharp, 0, 0, 160, 120);
  // Columns 70 to 89 are left out, because the sharp source changes from one frame to the other at
  // column 80.
  const double left = test::mean_abs_diff(out, sharp, 0, 0, 70, 120);
  const double right = test::mean_abs_diff(out, sharp, 90, 0, 160, 120);
  EXPECT_LT(left, before * 0.15);
  EXPECT_LT(right, before * 0.15);
  for (size_t i = 3; i < out.pixels.size(); i += 4) ASSERT_EQ(out.pixels[i], 1.0f);
  EXPECT_THAT(stacked->report,
              MatchesRegex("Focus Stack 2 frames · 160x120 · [0-9]+\\.[0-9][0-9]s"));
}

// The second crop starts 3 px further right, so the expected report allows 2.5 to 3.4 px. Only
// frame 0 carries a camera name, which shows whose metadata the result takes.
TEST(FocusStack, AlignedSeriesReportsTheShiftAndKeepsFrameZero) {
  const LinearImage wide = test::plasma(200, 150);
  const LinearImage first = test::crop(wide, 20, 20, 160, 120);
  LinearImage tagged = first;
  tagged.camera = "Maker F";
  const std::vector<LinearImage> series{
      tagged, test::blurred(test::crop(wide, 23, 20, 160, 120), 2, 0, 80)};
  auto stacked = focus::merge_focus_opts(series, {0, 100.0f, 70.0f, true});
  ASSERT_TRUE(stacked.ok());
  EXPECT_THAT(
      stacked->report,
      MatchesRegex(
          "Focus Stack 2 frames · 160x120 · aligned \\(max (2\\.[5-9]|3\\.[0-4]) px\\) · .*"));
  EXPECT_EQ(stacked->image.camera, "Maker F");
  // The 10 px margin skips the border, where the shifted frame has no content of its own and
  // repeated edges would count as error.
  EXPECT_LT(test::mean_abs_diff(stacked->image, first, 10, 10, 150, 110), 0.01);

  // Focus breathing: the second frame is the first magnified by 2 %.
  const LinearImage zoomed =
      test::blurred(align::warp(first, Similarity{1.0f / 1.02f, 0, 0}), 2, 80, 160);
  // A corner of 160x120 is 100 px from the centre, so a 2 % zoom moves it by about 2 px.
  auto breathing = focus::merge_focus_opts({first, zoomed}, {2, 50.0f, 70.0f, true});
  ASSERT_TRUE(breathing.ok());
  EXPECT_THAT(breathing->report,
              MatchesRegex(".* · aligned \\(max (1\\.[6-9]|2\\.[0-3]) px\\) · .*"));
  EXPECT_LT(test::mean_abs_diff(breathing->image, first, 10, 10, 150, 110), 0.01);

  const std::vector<LinearImage> same{first, first};
  auto copy = focus::merge_focus_opts(same, {100, 0.0f, 0.0f, true});
  ASSERT_TRUE(copy.ok());
  EXPECT_EQ(copy->image.pixels.size(), first.pixels.size());
  // A weighted mean of equal values is that value whatever the weights, so only float rounding may
  // remain.
  EXPECT_LT(test::mean_abs_diff(copy->image, first, 0, 0, 160, 120), 1e-6);
  EXPECT_THAT(copy->report, ::testing::HasSubstr(" · aligned (max 0.0 px) · "));
}

}  // namespace
}  // namespace quenlory
