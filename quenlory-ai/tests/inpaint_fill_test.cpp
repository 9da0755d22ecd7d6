// The model-free steps of erasing: places of a mask, thin holes and their
// local fill, grain windows and colour calming.
#include "ai/inpaint_fill.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quenlory::ai {
namespace {

using inpaint_fill::Place;

GrayMap blank(uint32_t w, uint32_t h) { return {std::vector<uint8_t>(size_t(w) * h, 0), w, h}; }

void rect(GrayMap& m, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint8_t v = 255) {
  for (uint32_t y = y0; y < y1; ++y)
    for (uint32_t x = x0; x < x1; ++x) m.data[size_t(y) * m.width + x] = v;
}

std::vector<float> disc_hole(uint32_t w, uint32_t h, float cx, float cy, float r) {
  std::vector<float> hole(size_t(w) * h, 0.0f);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      if (std::hypot(x + 0.5f - cx, y + 0.5f - cy) <= r) hole[size_t(y) * w + x] = 1.0f;
  return hole;
}

TEST(InpaintPlaces, CellsJoinNearMarksAndSortBySize) {
  struct Case {
    uint32_t gap;
    std::vector<Place> want;
  } cases[] = {
      // Cells of 7: the marks 3 apart share a cell row and join.
      {3, {{0, 0, 21, 14}}},
      {20, {{28, 0, 7, 7}, {0, 0, 14, 14}}},
  };
  for (const Case& c : cases) {
    GrayMap m = blank(80, 40);
    rect(m, 0, 0, 10, 10);
    rect(m, 10 + c.gap, 0, 10 + c.gap + 4, 4);
    EXPECT_EQ(inpaint_fill::places(m, 14), c.want) << c.gap;
  }
  for (auto [value, count] :
       {std::pair{uint8_t(12), size_t(0)}, std::pair{uint8_t(13), size_t(1)}}) {
    GrayMap m = blank(30, 30);
    rect(m, 5, 5, 8, 8, value);
    EXPECT_EQ(inpaint_fill::places(m, 4).size(), count) << int(value);
  }
  // The last cell is cut to the mask.
  GrayMap edge = blank(30, 30);
  rect(edge, 27, 27, 30, 30);
  EXPECT_EQ(inpaint_fill::places(edge, 14), (std::vector<Place>{{21, 21, 9, 9}}));
}

TEST(InpaintThinHoles, DistanceFromTheBorder) {
  std::vector<float> line(40 * 20, 0.0f);
  for (uint32_t x = 5; x < 35; ++x) line[10 * 40 + x] = 1.0f;
  EXPECT_TRUE(inpaint_fill::is_thin_hole(line, 40, 20, 1));
  EXPECT_FALSE(inpaint_fill::is_thin_hole(line, 40, 20, 0));
  const std::vector<float> disc = disc_hole(200, 200, 100, 100, 60);
  EXPECT_FALSE(inpaint_fill::is_thin_hole(disc, 200, 200, 55));
  EXPECT_TRUE(inpaint_fill::is_thin_hole(disc, 200, 200, 133));
  EXPECT_FALSE(inpaint_fill::is_thin_hole(std::vector<float>(100, 0.0f), 10, 10, 5));
  // Beyond the crop is no border: a hole over a whole edge is measured from inside.
  std::vector<float> band(10 * 10, 0.0f);
  for (uint32_t y = 0; y < 10; ++y)
    for (uint32_t x = 0; x < 4; ++x) band[y * 10 + x] = 1.0f;
  EXPECT_FALSE(inpaint_fill::is_thin_hole(band, 10, 10, 3));
  EXPECT_TRUE(inpaint_fill::is_thin_hole(band, 10, 10, 4));
}

TEST(InpaintThinHoles, ALineIsFilledFromAboveAndBelow) {
  // Rows above are 0.2, rows below 0.6; a hole line on row 10.
  const uint32_t w = 200, h = 21;
  std::vector<float> colours(size_t(w) * h * 3), hole(size_t(w) * h, 0.0f);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c)
        colours[(size_t(y) * w + x) * 3 + c] = y < 10 ? 0.2f : y > 10 ? 0.6f : 1.0f;
  for (uint32_t x = 0; x < w; ++x) hole[10 * w + x] = 1.0f;
  const std::vector<float> before = colours;
  const std::vector<float> out = inpaint_fill::fill_thin_local(colours, hole, w, h, 3);
  EXPECT_EQ(colours, before);
  for (uint32_t x = 0; x < w; ++x) EXPECT_NEAR(out[(10 * w + x) * 3], 0.4f, 1e-5f) << x;
  for (size_t i = 0; i < out.size(); ++i)
    if (hole[i / 3] == 0.0f) {
      ASSERT_EQ(out[i], colours[i]);
    }
}

TEST(InpaintGrain, NeedsAHoleFreeWindow) {
  auto noisy = [](uint32_t w, uint32_t h) {
    std::vector<float> c(size_t(w) * h * 3);
    for (size_t i = 0; i < c.size(); ++i) c[i] = 0.5f + 0.05f * float((i * 7919) % 11) / 10.0f;
    return c;
  };
  EXPECT_FALSE(inpaint_fill::Grain::make(noisy(47, 200), std::vector<float>(47 * 200, 0.0f), 47,
                                         200, 1, 1.0f));
  // A 96 x 96 crop whose centre is hole: every 48-pixel window touches it.
  const std::vector<float> centre = disc_hole(96, 96, 48, 48, 8);
  EXPECT_FALSE(inpaint_fill::Grain::make(noisy(96, 96), centre, 96, 96, 1, 1.0f));
  const std::vector<float> corner = disc_hole(96, 96, 90, 90, 4);
  auto grain = inpaint_fill::Grain::make(noisy(96, 96), corner, 96, 96, 5, 1.0f);
  ASSERT_TRUE(grain);
  EXPECT_EQ(grain->seed, 5u);
  EXPECT_EQ(grain->samples.size(), 48u * 48u * 3u);
  for (float v : grain->samples) EXPECT_LE(std::fabs(v), 0.08f);
  // The cells are fixed by the seed and the position.
  const auto a = grain->at(1234, 567), b = grain->at(1234, 567);
  EXPECT_EQ(a, b);
}

TEST(InpaintCalm, KeepsLumaUnlessAChannelClamps) {
  const uint32_t w = 16, h = 16;
  std::vector<float> fill(size_t(w) * h * 3), hole(size_t(w) * h, 1.0f);
  for (size_t i = 0; i < size_t(w) * h; ++i) {
    fill[i * 3] = 0.3f + 0.4f * float(i % 3) / 2.0f;
    fill[i * 3 + 1] = 0.5f;
    fill[i * 3 + 2] = 0.6f - 0.3f * float(i % 5) / 4.0f;
  }
  hole[0] = 0.0f;
  auto luma = [](const float* p) { return 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2]; };
  std::vector<float> calmed = fill;
  inpaint_fill::calm_colour(calmed, hole, w, h, 2.0f);
  EXPECT_EQ(calmed[0], fill[0]);
  for (size_t i = 1; i < size_t(w) * h; ++i)
    EXPECT_NEAR(luma(&calmed[i * 3]), luma(&fill[i * 3]), 1e-5f) << i;
  // A saturated red next to cyan: the calmed green would go negative.
  std::vector<float> sharp = {1, 0, 0, 0, 1, 1};
  std::vector<float> both(2, 1.0f);
  inpaint_fill::calm_colour(sharp, both, 2, 1, 2.0f);
  for (float v : sharp) {
    EXPECT_GE(v, 0.0f);
    EXPECT_LE(v, 1.0f);
  }
}

}  // namespace
}  // namespace quenlory::ai
