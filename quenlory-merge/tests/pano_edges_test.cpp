// Panorama border treatments and blend pieces on small hand-made canvases.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "merge/pano_blend.h"
#include "merge/pano_edges.h"

namespace quenlory {
namespace {

// A W x H mask covered inside [x0, x1) x [y0, y1).
std::vector<uint8_t> box_mask(uint32_t W, uint32_t H, uint32_t x0, uint32_t y0, uint32_t x1,
                              uint32_t y1) {
  std::vector<uint8_t> m(size_t{W} * H, 0);
  for (uint32_t y = y0; y < y1; ++y)
    for (uint32_t x = x0; x < x1; ++x) m[size_t{y} * W + x] = 255;
  return m;
}

TEST(PanoEdges, CropStopsAtTheCoveredAreaOrHalfTheCanvas) {
  const auto inner = pano_edges::crop_empty_border(box_mask(100, 80, 10, 5, 90, 70), 100, 80);
  EXPECT_EQ(inner.top, 5u);
  EXPECT_EQ(inner.bottom, 70u);
  EXPECT_EQ(inner.left, 10u);
  EXPECT_EQ(inner.right, 90u);
  const auto full = pano_edges::crop_empty_border(box_mask(64, 64, 0, 0, 64, 64), 64, 64);
  EXPECT_EQ(full.right - full.left, 64u);
  EXPECT_EQ(full.bottom - full.top, 64u);
  // A thin covered strip: never below half the canvas.
  const auto thin = pano_edges::crop_empty_border(box_mask(100, 80, 0, 38, 100, 42), 100, 80);
  EXPECT_EQ(thin.bottom - thin.top, 40u);
  EXPECT_EQ(thin.right - thin.left, 100u);
}

TEST(PanoEdges, PushPullFillsOnlyUncoveredPixels) {
  const uint32_t W = 64, H = 64;
  const auto mask = box_mask(W, H, 16, 16, 48, 48);
  std::vector<float> px(size_t{W} * H * 4, 0.0f);
  for (size_t i = 0; i < mask.size(); ++i)
    if (mask[i]) px[i * 4 + 0] = 0.5f, px[i * 4 + 1] = 0.25f, px[i * 4 + 3] = 1.0f;
  const auto before = px;
  pano_edges::push_pull_fill(px, mask, W, H);
  for (size_t i = 0; i < mask.size(); ++i) {
    ASSERT_EQ(px[i * 4 + 3], 1.0f);
    if (mask[i]) {
      ASSERT_EQ(px[i * 4], before[i * 4]);
    } else {
      // A uniform covered area spreads its own colour.
      ASSERT_NEAR(px[i * 4], 0.5f, 1e-5f) << i;
      ASSERT_NEAR(px[i * 4 + 1], 0.25f, 1e-5f);
      ASSERT_EQ(px[i * 4 + 2], 0.0f);
    }
  }
}

TEST(PanoEdges, FullBoundaryWarpSpreadsEveryColumnOverTheWidestSpan) {
  const uint32_t W = 40, H = 30;
  std::vector<uint8_t> mask(size_t{W} * H, 0);
  std::vector<float> px(mask.size() * 4, 0.0f);
  // Column x covers rows 5 + x % 4 .. 20 + x % 3, its values running down the column.
  for (uint32_t x = 0; x < W; ++x)
    for (uint32_t y = 5 + x % 4; y <= 20 + x % 3; ++y) {
      mask[size_t{y} * W + x] = 255;
      px[(size_t{y} * W + x) * 4] = static_cast<float>(y);
      px[(size_t{y} * W + x) * 4 + 3] = 1.0f;
    }
  pano_edges::stretch_lines(px, mask, W, H, pano_edges::Direction::AlongColumns, 1.0f);
  for (uint32_t x = 0; x < W; ++x)
    for (uint32_t y = 0; y < H; ++y) {
      const bool inside = y >= 5 && y <= 22;
      ASSERT_EQ(mask[size_t{y} * W + x] != 0, inside) << x << "," << y;
    }
  // Ends of each span land on the common ends; values stay within the old span.
  EXPECT_FLOAT_EQ(px[(size_t{5} * W + 3) * 4], 8.0f);
  EXPECT_FLOAT_EQ(px[(size_t{22} * W + 3) * 4], 20.0f);
  // A fully covered canvas maps onto itself, within float rounding.
  auto full_mask = box_mask(W, H, 0, 0, W, H);
  std::vector<float> ramp(full_mask.size() * 4);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i % 97);
  auto warped = ramp;
  pano_edges::stretch_lines(warped, full_mask, W, H, pano_edges::Direction::AlongRows, 1.0f);
  for (size_t i = 0; i < ramp.size(); ++i) ASSERT_NEAR(warped[i], ramp[i], 1e-3f) << i;
}

TEST(PanoBlend, LowPassIsAClippedBoxAndRegionsAgree) {
  const LinearImage pic = test::plasma(70, 50);
  const auto full = pano_blend::low_pass(pic.pixels, 70, 50);
  // Corner: rows and columns 0..8 averaged.
  double sum = 0;
  for (uint32_t y = 0; y <= 8; ++y)
    for (uint32_t x = 0; x <= 8; ++x) sum += pic.pixels[(size_t{y} * 70 + x) * 4 + 1];
  EXPECT_NEAR(full[1], sum / 81.0, 1e-5);
  EXPECT_EQ(full[3], 1.0f);
  const pano_blend::Region region{10, 30, 20, 45};
  const auto part = pano_blend::low_pass(pic.pixels, 70, 50, region);
  for (uint32_t y = 10; y < 30; ++y)
    for (uint32_t x = 20; x < 45; ++x)
      for (int c = 0; c < 4; ++c)
        ASSERT_EQ(part[(size_t{y - 10} * 25 + (x - 20)) * 4 + c],
                  full[(size_t{y} * 70 + x) * 4 + c]);
}

TEST(PanoBlend, SeamFollowsTheCheapestPath) {
  panorama::PanoCanvas canvas;
  canvas.width = 10;
  canvas.height = 4;
  canvas.pixels.assign(40 * 4, 0.5f);
  canvas.mask.assign(40, 255);
  panorama::WarpedLayer layer{std::vector<float>(40 * 4, 0.9f), std::vector<uint8_t>(40, 255)};
  // The two agree only along a path: column 6, 5, 5, 4 from the top.
  const uint32_t path[4] = {6, 5, 5, 4};
  for (uint32_t y = 0; y < 4; ++y)
    for (int c = 0; c < 3; ++c) layer.pixels[(size_t{y} * 10 + path[y]) * 4 + c] = 0.5f;
  const auto seam = panorama::find_seam(canvas, layer, 2, 8);
  EXPECT_EQ(seam, (std::vector<uint32_t>{6, 5, 5, 4}));
}

}  // namespace
}  // namespace quenlory

namespace quenlory {
namespace {

TEST(PanoBlend, SeamHandsOverToTheNewFrameAcrossTheFeather) {
  const std::vector<LinearImage> frames{test::flat(100, 80, 0.2f), test::flat(100, 80, 0.6f)};
  std::vector<panorama::Homography> chain(2);
  chain[1].h[2] = 60.0;  // frame 1 sits 60 px right of frame 0
  auto blended = panorama::blend_frames(frames, chain, panorama::PanoProjection::Perspective);
  ASSERT_TRUE(blended.ok());
  const auto& c = *blended;
  EXPECT_EQ(c.width, 160u);
  auto at = [&](uint32_t x) { return c.pixels[(size_t{40} * c.width + x) * 4]; };
  // Overlap columns 60..98, all equally costly: the seam runs down column 60, feather 6.
  EXPECT_FLOAT_EQ(at(30), 0.2f);
  EXPECT_GT(at(60), 0.25f);
  EXPECT_LT(at(60), 0.55f);
  EXPECT_LT(at(56), at(60));
  EXPECT_GT(at(66), at(60));
  EXPECT_NEAR(at(90), 0.6f, 1e-5f);
  EXPECT_FLOAT_EQ(at(130), 0.6f);
  EXPECT_EQ(c.mask[size_t{40} * c.width + 159], 0);  // a frame's last column is never sampled

  chain[1].h = {0.1, 0, 30, 0, 0.1, 30, 0, 0, 1};  // squeezed to a sliver
  auto sliver = panorama::blend_frames(frames, chain, panorama::PanoProjection::Perspective);
  ASSERT_FALSE(sliver.ok());
  EXPECT_EQ(sliver.error(), MergeError::no_overlap(1, 2));
}

}  // namespace
}  // namespace quenlory
