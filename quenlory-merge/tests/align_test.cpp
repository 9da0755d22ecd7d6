// Frame alignment: pyramid shape, recovery of known shifts and scales across
// exposures, the identity cases and warping.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "merge/align.h"

namespace quenlory {
namespace {

// The long side is cut to 1024 and the short side truncated (2000 * 1024 / 3000 = 682.67 gives
// 682). Each further level halves both sides, again rounding down: 341 to 170, 85 to 42.
TEST(AlignPyramid, LevelSizes) {
  const auto levels = align::pyramid(test::flat(3000, 2000, 0.3f));
  std::vector<std::pair<uint32_t, uint32_t>> sizes;
  for (const Level& l : levels) sizes.emplace_back(l.width, l.height);
  const std::vector<std::pair<uint32_t, uint32_t>> want{
      {1024, 682}, {512, 341}, {256, 170}, {128, 85}, {64, 42}};
  EXPECT_EQ(sizes, want);
  // A small picture is not enlarged: 80x60 stays a single level. 400x600 halves down to 50x75 and
  // stops there.
  EXPECT_EQ(align::pyramid(test::flat(80, 60, 0.3f)).size(), 1u);
  const auto tall = align::pyramid(test::flat(400, 600, 0.3f));
  EXPECT_EQ(tall.back().width, 50u);
  EXPECT_EQ(tall.back().height, 75u);
}

TEST(AlignEstimate, RecoversShiftAcrossExposures) {
  const LinearImage wide = test::plasma(440, 340);
  const LinearImage ref = test::crop(wide, 20, 20, 400, 300);
  // Reference (x, y) shows what the frame has at (x + 7, y - 4); equalised ranks of two
  // different crops differ a little, so half a pixel of slack.
  const LinearImage moved = test::exposed(test::crop(wide, 13, 24, 400, 300), 0.25f);
  // With false as the last argument the scale must stay exactly 1, so only the shift is free.
  const Similarity s = align::estimate(ref, moved, false);
  EXPECT_FLOAT_EQ(s.scale, 1.0f);
  EXPECT_NEAR(s.dx, 7.0f, 0.6f);
  EXPECT_NEAR(s.dy, -4.0f, 0.6f);
  EXPECT_NEAR(align::shift_of(s, 400, 300), std::hypot(7.0f, 4.0f), 0.7f);
}

TEST(AlignEstimate, RecoversScale) {
  const LinearImage ref = test::plasma(400, 300);
  const LinearImage zoomed = align::warp(ref, Similarity{0.97f, 1.5f, 0.0f});
  // warp reads its source at the mapped position, so estimating from the warped picture to its
  // source returns the same transform, not its inverse.
  const Similarity s = align::estimate(zoomed, ref, true);
  EXPECT_NEAR(s.scale, 0.97f, 0.006f);
  EXPECT_NEAR(s.dx, 1.5f, 0.5f);
}

TEST(AlignEstimate, IdentityCases) {
  const LinearImage a = test::plasma(120, 90);
  const Similarity same = align::estimate(a, a, true);
  EXPECT_EQ(same.scale, 1.0f);
  EXPECT_EQ(same.dx, 0.0f);
  EXPECT_EQ(same.dy, 0.0f);
  // Both pictures have 10800 pixels but different sides, and the answer is then the identity.
  const Similarity other = align::estimate(a, test::plasma(90, 120), true);
  EXPECT_EQ(other.dx, 0.0f);
  EXPECT_EQ(other.scale, 1.0f);
}

TEST(AlignWarp, IdentityIsExactAndEdgesRepeat) {
  const LinearImage a = test::plasma(64, 48);
  EXPECT_EQ(align::warp(a, Similarity{}).pixels, a.pixels);
  // Column 10 looks up column 10 - 100 = -90, which lies outside and takes column 0 of its row.
  const LinearImage w = align::warp(a, Similarity{1.0f, -100.0f, 0.0f});
  for (uint32_t y = 0; y < 48; ++y)
    EXPECT_EQ(w.pixels[(size_t{y} * 64 + 10) * 4], a.pixels[size_t{y} * 64 * 4]);
  EXPECT_NEAR(align::shift_of(Similarity{1.0f, 0.03f, 0.03f}, 400, 300), 0.0424f, 1e-3f);
  // Scaling acts about the centre: a corner is hypot(2000, 1500) = 2500 px away, and 2 % of that
  // is 50 px.
  EXPECT_NEAR(align::shift_of(Similarity{1.02f, 0, 0}, 4000, 3000), 50.0f, 0.01f);
}

TEST(AlignScore, TooFewSamplesInsideIsInfinite) {
  const auto a = align::pyramid(test::plasma(80, 60));
  // A 50 px shift leaves 30 of the 80 columns overlapping. A perfect match scores 0, so infinity
  // ranks such a shift last.
  EXPECT_TRUE(std::isinf(align::score(a[0], a[0], Similarity{1.0f, 50.0f, 0.0f}, 1)));
  EXPECT_EQ(align::score(a[0], a[0], Similarity{}, 1), 0.0f);
  const auto empty = align::search(a[0], a[0], {}, 1);
  EXPECT_TRUE(std::isinf(empty.score));
}

}  // namespace
}  // namespace quenlory
