// Spot maps to erase strokes: dabs and line strokes, the cell grid, the
// stroke limit, the JSON round trip, and the erase mask of the strokes
// covering every found pixel at the photo's size.
#include "ai/spots_marks.h"

#include <gtest/gtest.h>

#include <cmath>

#include "ai/erase.h"
#include "contract/recipe_json.h"

namespace quenlory::ai {
namespace {

GrayMap blank(uint32_t w, uint32_t h) { return {std::vector<uint8_t>(size_t(w) * h, 0), w, h}; }

void set(GrayMap& m, uint32_t x, uint32_t y, uint8_t v = 255) {
  m.data[size_t(y) * m.width + x] = v;
}

TEST(SpotStrokes, DabsAndLines) {
  GrayMap one = blank(100, 60);
  set(one, 41, 17);
  for (bool lines : {false, true}) {
    const std::vector<Stroke> s = spots_marks::strokes_of(one, lines);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].points, (std::vector<std::vector<float>>{{42.0f / 100, 18.0f / 60}}));
    EXPECT_FLOAT_EQ(s[0].size, 14.0f / 100);
    EXPECT_EQ(s[0].softness, 0.5f);
    EXPECT_EQ(s[0].flow, 1.0f);
    EXPECT_FALSE(s[0].erase);
  }
  GrayMap line = blank(500, 40);
  for (uint32_t x = 0; x < 400; ++x) set(line, x, 9);
  const std::vector<Stroke> s = spots_marks::strokes_of(line, true);
  ASSERT_EQ(s.size(), 1u);
  ASSERT_EQ(s[0].points.size(), 21u);
  std::vector<float> xs = {6};
  for (int k = 1; k < 20; ++k) xs.push_back(float(20 * k + 2));
  xs.push_back(396);
  for (size_t i = 0; i < 21; ++i) {
    EXPECT_NEAR(s[0].points[i][0], xs[i] / 500, 1e-6f) << i;
    EXPECT_NEAR(s[0].points[i][1], 10.0f / 40, 1e-6f);
  }
  EXPECT_FLOAT_EQ(s[0].size, 6.0f / 500);
  // The same run as dust is one dab over its whole length.
  const std::vector<Stroke> dab = spots_marks::strokes_of(line, false);
  ASSERT_EQ(dab.size(), 1u);
  EXPECT_EQ(dab[0].points.size(), 1u);
  EXPECT_FLOAT_EQ(dab[0].size, 2 * (198.0f + 3) / 500);
  // A short line is a dab too.
  GrayMap stub = blank(100, 40);
  for (uint32_t x = 10; x < 30; ++x) set(stub, x, 9);
  const std::vector<Stroke> short_line = spots_marks::strokes_of(stub, true);
  ASSERT_EQ(short_line.size(), 1u);
  EXPECT_EQ(short_line[0].points.size(), 1u);
}

TEST(SpotStrokes, WhatCountsAsMarked) {
  GrayMap faint = blank(64, 64);
  for (uint32_t i = 0; i < 127; ++i) set(faint, (i * 5) % 64, (i * 11) % 64, uint8_t(i + 1));
  EXPECT_TRUE(spots_marks::strokes_of(faint, false).empty());
  set(faint, 30, 30, 128);
  EXPECT_EQ(spots_marks::strokes_of(faint, false).size(), 1u);
  EXPECT_TRUE(spots_marks::strokes_of(blank(0, 0), true).empty());
  // W = 4k + 1: the last column's centre lies at W + 1.
  GrayMap odd = blank(41, 8);
  set(odd, 40, 3);
  const std::vector<Stroke> past = spots_marks::strokes_of(odd, false);
  ASSERT_EQ(past.size(), 1u);
  EXPECT_FLOAT_EQ(past[0].points[0][0], 42.0f / 41);
}

TEST(SpotStrokes, AtMostSixHundredInScanOrder) {
  // 601 spots 8 pixels apart, 25 to a row.
  GrayMap many = blank(200, 200);
  for (uint32_t k = 0; k < 601; ++k) set(many, 8 * (k % 25), 8 * (k / 25));
  const std::vector<Stroke> s = spots_marks::strokes_of(many, false);
  ASSERT_EQ(s.size(), 600u);
  EXPECT_FLOAT_EQ(s.front().points[0][0], 2.0f / 200);
  EXPECT_FLOAT_EQ(s.back().points[0][0], (8.0f * 24 + 2) / 200);
  EXPECT_FLOAT_EQ(s.back().points[0][1], (8.0f * 23 + 2) / 200);
}

TEST(SpotStrokes, JsonAndTheEraseMaskCoverTheSpots) {
  GrayMap map = blank(400, 300);
  for (auto [cx, cy] : {std::pair{50, 60}, std::pair{300, 200}, std::pair{395, 5}})
    for (int y = cy - 3; y <= cy + 3; ++y)
      for (int x = cx - 3; x <= cx + 3; ++x)
        if (x >= 0 && y >= 0 && x < 400 && y < 300) set(map, uint32_t(x), uint32_t(y));
  // A found line: one pixel wide, grown by 2 as the line search grows it.
  for (uint32_t x = 18; x < 382; ++x)
    for (uint32_t k = 0; k < 5; ++k) set(map, x, 148 + std::clamp(x, 20u, 379u) / 40 + k);
  for (bool lines : {false, true}) {
    const std::vector<Stroke> strokes = spots_marks::strokes_of(map, lines);
    ASSERT_FALSE(strokes.empty());
    for (const Stroke& s : strokes) {
      auto back = recipe_json::read_stroke(recipe_json::stroke_value(s));
      ASSERT_TRUE(back);
      EXPECT_EQ(*back, s);
    }
    // The mask at three times the map's size covers every found pixel.
    const GrayMap mask = erase::stroke_mask(strokes, 1200, 900);
    for (uint32_t y = 0; y < 300; ++y)
      for (uint32_t x = 0; x < 400; ++x) {
        if (!map.data[size_t(y) * 400 + x]) continue;
        for (uint32_t k = 0; k < 9; ++k)
          ASSERT_EQ(mask.data[size_t(3 * y + k / 3) * 1200 + 3 * x + k % 3], 255)
              << lines << ": " << x << "," << y;
      }
  }
}

}  // namespace
}  // namespace quenlory::ai
