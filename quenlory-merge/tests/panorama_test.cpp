// Panorama: frames cut from one wide plasma with a known shift stitch back to
// it; geometry steps, failures without overlap and thread independence.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include "fixtures.h"
#include "merge/pano_blend.h"
#include "merge/panorama.h"

namespace quenlory {
namespace {

using ::testing::MatchesRegex;

// The wide picture must be at least (frames - 1) * step + 400 columns wide and 300 rows high,
// since crop does not check its bounds. Three frames at step 260 need 2 * 260 + 400 = 920.
std::vector<LinearImage> sweep(const LinearImage& wide, uint32_t frames, uint32_t step) {
  std::vector<LinearImage> out;
  for (uint32_t i = 0; i < frames; ++i) out.push_back(test::crop(wide, i * step, 0, 400, 300));
  return out;
}

// Neighbours share 400 - 260 = 140 columns, which is the 35% in the report.
TEST(Panorama, ThreeFramesStitchBackToTheSource) {
  const LinearImage wide = test::plasma(920, 300);
  const auto frames = sweep(wide, 3, 260);
  auto pano = panorama::stitch_panorama_advanced(frames, 0, true, false, 0.0f);
  ASSERT_TRUE(pano.ok()) << merge_error_text(pano.error());
  const LinearImage& out = pano->image;
  // Frame 1 is the reference plane; the canvas starts at frame 0's left edge. The last column
  // and row of a frame are never sampled, so the crop takes one of each.
  EXPECT_EQ(out.width, 919u);
  EXPECT_EQ(out.height, 299u);
  EXPECT_EQ(out.full_width, 919u);
  // No offset is needed in the comparison, because the canvas and the wide picture start at the
  // same column.
  EXPECT_LT(test::mean_abs_diff(out, wide, 0, 0, 919, 299), 0.005);
  EXPECT_THAT(pano->report,
              MatchesRegex("Panorama \\(3 frames · Perspective\\) 919×299 · aligned to "
                           "0\\.0[0-9] px · overlap 35% · [0-9]+ ms"));
}

TEST(Panorama, FourFramesAreCylindricalAndIndependentOfThreads) {
  const auto frames = sweep(test::plasma(1180, 300), 4, 260);
  auto run = [&] { return panorama::stitch_panorama_advanced(frames, 0, false, true, 0.5f); };
  auto many = run();
  ASSERT_TRUE(many.ok()) << merge_error_text(many.error());
  EXPECT_THAT(many->report,
              MatchesRegex("Panorama \\(4 frames · Cylindrical\\) [0-9]+×[0-9]+ · .*"));
  // Frame 2 is the reference; the cylinder has its axis at that frame's left edge.
  const double f = 1.15 * 400;
  // Frame 2 starts at column 520 of 1180, leaving 520 px to its left and 660 px to its right. Each
  // side bends to f * atan(x / f), so with f = 460 the width is about 832 instead of 1180.
  EXPECT_NEAR(many->image.width, f * (std::atan(660 / f) + std::atan(520 / f)), 2.0);
  for (size_t i = 3; i < many->image.pixels.size(); i += 4) ASSERT_EQ(many->image.pixels[i], 1.0f);
  // An arena of one slot runs the same stitch without parallel work. Exact equality of the pixels
  // means that neither the splitting of work nor the order of float sums may depend on the thread
  // count.
  tbb::task_arena single(1);
  auto one = single.execute(run);
  ASSERT_TRUE(one.ok());
  EXPECT_EQ(one->image.pixels, many->image.pixels);
}

// Frames that coincide completely are reported as 95% overlap, not 100%.
TEST(Panorama, IdenticalFramesOverlapFully) {
  const LinearImage a = test::plasma(400, 300);
  auto pano = panorama::stitch_panorama_advanced({a, a}, 0, true, false, 0.0f);
  ASSERT_TRUE(pano.ok());
  EXPECT_THAT(pano->report,
              MatchesRegex("Panorama \\(2 frames · Perspective\\) 399×299 · aligned to "
                           "0\\.00 px · overlap 95% · [0-9]+ ms"));
  EXPECT_LT(test::mean_abs_diff(pano->image, a, 0, 0, 399, 299), 1e-4);
}

TEST(Panorama, ExplicitSphericalStaysSpherical) {
  const auto frames = sweep(test::plasma(660, 300), 2, 260);
  auto pano = panorama::stitch_panorama_advanced(frames, 1, false, false, 1.0f);
  ASSERT_TRUE(pano.ok());
  EXPECT_THAT(pano->report, ::testing::StartsWith("Panorama (2 frames · Spherical) "));
  // The sphere's centre is frame 1's top-left corner: frame 0 lies left of it.
  const double f = 1.15 * 400;
  // Frame 1 starts at column 260, so 260 px lie to the left of the centre and 400 px to the right:
  // about 566 px in all.
  EXPECT_NEAR(pano->image.width, f * (std::atan(400 / f) + std::atan(260 / f)), 2.0);
}

TEST(Panorama, FramesWithoutOverlapNameTheirPositions) {
  const LinearImage wide = test::plasma(1300, 300);
  const LinearImage a = test::crop(wide, 0, 0, 400, 300), b = test::crop(wide, 260, 0, 400, 300);
  const LinearImage far = test::crop(wide, 900, 0, 400, 300);
  struct Case {
    std::vector<LinearImage> frames;
    MergeError error;
  };
  // The first frame covers columns 0 to 399 and the far one starts at 900. In the second case
  // frames 1 and 2 do match, so the error must name the later pair. The flat frame has no detail
  // to match at all. Positions count from 1.
  const Case cases[] = {{{a, far}, MergeError::no_overlap(1, 2)},
                        {{a, b, far}, MergeError::no_overlap(2, 3)},
                        {{test::flat(400, 300, 0.3f), a}, MergeError::no_overlap(1, 2)}};
  for (const Case& c : cases) {
    auto r = panorama::stitch_panorama_advanced(c.frames, 3, true, false, 0.0f);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(merge_error_text(r.error()), merge_error_text(c.error));
  }
}

// Every match is shifted by exactly (120, -3), so the error is zero and only the number of matches
// decides: 11 are refused, 12 accepted.
TEST(PanoramaFit, NeedsTwelveGoodMatches) {
  std::vector<panorama::PointMatch> matches;
  for (int i = 0; i < 12; ++i) {
    // Mixing i / 4 with i % 3 spreads the points over both axes; points on one line would not
    // determine a homography.
    const float x = 20.0f + 31.0f * static_cast<float>(i % 4),
                y = 15.0f + 40.0f * static_cast<float>(i / 4 + (i % 3));
    matches.push_back({x, y, x + 120.0f, y - 3.0f});
  }
  EXPECT_FALSE(
      panorama::fit_pair({matches.begin(), matches.begin() + 11}, 400, 300, 1.0).has_value());
  const auto fit = panorama::fit_pair(matches, 400, 300, 1.0);
  ASSERT_TRUE(fit.has_value());
  EXPECT_EQ(fit->inliers, 12u);
  EXPECT_NEAR(fit->mean_error, 0.0, 1e-6);
  EXPECT_NEAR(fit->f.h[2], 120.0, 1e-6);
  EXPECT_NEAR(fit->f.h[5], -3.0, 1e-6);
  // Working-scale points are scaled back to full resolution.
  const auto half = panorama::fit_pair(matches, 800, 600, 2.0);
  ASSERT_TRUE(half.has_value());
  EXPECT_NEAR(half->f.h[2], 240.0, 1e-6);
}

// Four correspondences give eight equations for the eight free entries, with the ninth fixed at 1.
// That scaling is what allows all nine to be compared directly.
TEST(PanoramaFit, SolvesAFourPointHomography) {
  panorama::Homography h;
  h.h = {1.1, 0.05, 12.0, -0.02, 0.95, -7.0, 0.0002, -0.0001, 1.0};
  std::array<panorama::Correspondence, 4> s;
  const double pts[4][2] = {{0, 0}, {300, 10}, {280, 200}, {10, 220}};
  for (int i = 0; i < 4; ++i) {
    double u, v;
    h.map(pts[i][0], pts[i][1], u, v);
    s[i] = {pts[i][0], pts[i][1], u, v};
  }
  const auto solved = panorama::solve_homography4(s);
  ASSERT_TRUE(solved.has_value());
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(solved->h[i], h.h[i], 1e-9) << i;
  // A repeated point leaves three distinct ones, hence six independent equations for eight
  // unknowns, and the solver must return nothing.
  s[1] = s[0];
  EXPECT_FALSE(panorama::solve_homography4(s).has_value());
}

}  // namespace
}  // namespace quenlory
