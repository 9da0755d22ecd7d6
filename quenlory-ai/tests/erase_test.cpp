// Erase masks from strokes: disc sizes at pixel centres and corners, erase
// strokes, ignored points and settings, and strokes reaching far outside
// the map, against a reference that stamps every disc.
#include "ai/erase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace quenlory::ai {
namespace {

// Leaves the optional erase field unset for a paint stroke rather than setting it to false, so the
// unset case is what most tests run through.
Stroke stroke(std::vector<std::vector<float>> points, float size, bool erase = false) {
  Stroke s;
  s.points = std::move(points);
  s.size = size;
  s.softness = 0.5f;
  s.flow = 1.0f;
  if (erase) s.erase = true;
  return s;
}

size_t marked(const GrayMap& m) {
  return size_t(std::count(m.data.begin(), m.data.end(), uint8_t(255)));
}

// Every one of the n + 1 discs of every segment, over the whole map.
GrayMap reference(const std::vector<Stroke>& strokes, uint32_t w, uint32_t h) {
  GrayMap m{std::vector<uint8_t>(size_t(w) * h, 0), w, h};
  // A size is a diameter as a fraction of the longer side. On a 64 x 64 map 8.5/64 gives a radius
  // of 4.25 and a step of 1.0625; the radius never falls below 1.5 pixels nor the step below one.
  const double L = std::max(w, h);
  for (const Stroke& s : strokes) {
    const double k = std::max(double(s.size) * 0.5 * L, 1.5), step = std::max(k / 4, 1.0);
    std::vector<std::pair<double, double>> p;
    // Points with fewer than two numbers go before segments are formed, so their neighbours are
    // joined directly.
    for (const auto& q : s.points)
      if (q.size() >= 2) p.push_back({double(q[0]) * w, double(q[1]) * h});
    for (size_t i = 0; i < p.size(); ++i) {
      // The last point is paired with itself. Its length of 0 still gives n = 1, so a lone point
      // is stamped and j / n stays defined.
      const auto a = p[i], b = p[std::min(i + 1, p.size() - 1)];
      const double n =
          std::max(std::ceil(std::hypot(b.first - a.first, b.second - a.second) / step), 1.0);
      for (double j = 0; j <= n; ++j) {
        const double cx = a.first + (b.first - a.first) * (j / n);
        const double cy = a.second + (b.second - a.second) * (j / n);
        // Strokes write in order, so an erase stroke clears only what earlier ones painted. A
        // centre exactly at distance k counts as inside.
        for (uint32_t y = 0; y < h; ++y)
          for (uint32_t x = 0; x < w; ++x)
            if (std::hypot(x + 0.5 - cx, y + 0.5 - cy) <= k)
              m.data[size_t(y) * w + x] = s.erase.value_or(false) ? 0 : 255;
      }
    }
  }
  return m;
}

TEST(StrokeMask, SmallestDiscOnACentreAndOnACorner) {
  // Size 0 takes the least radius, 1.5. Around a pixel centre the diagonal neighbours at 1.41 are
  // in and the next pixels at 2 are out, giving 9; around a corner four centres lie at 0.71 and
  // the next at 1.58, giving 4.
  struct Case {
    float x, y;
    size_t pixels;
  } cases[] = {{10.5f / 64, 20.5f / 32, 9}, {10.0f / 64, 20.0f / 32, 4}};
  for (const Case& c : cases) {
    std::vector<Stroke> s = {stroke({{c.x, c.y}}, 0.0f)};
    GrayMap m = erase::stroke_mask(s, 64, 32);
    EXPECT_EQ(marked(m), c.pixels);
    EXPECT_EQ(m.data, reference(s, 64, 32).data);
  }
}

TEST(StrokeMask, EraseStrokeClearsExactlyItsDisc) {
  const Stroke paint = stroke({{0.2f, 0.5f}, {0.8f, 0.5f}}, 0.3f);
  const Stroke rub = stroke({{0.5f, 0.55f}}, 0.12f, true);
  std::vector<Stroke> both = {paint, rub};
  const GrayMap painted = erase::stroke_mask(std::span(&paint, 1), 80, 60);
  // The same disc painted instead of erased shows which pixels the rub must clear.
  Stroke rub_as_paint = rub;
  rub_as_paint.erase.reset();
  const GrayMap disc = erase::stroke_mask(std::span(&rub_as_paint, 1), 80, 60);
  const GrayMap m = erase::stroke_mask(both, 80, 60);
  // With an empty disc the loop below would pass without testing any erasing.
  ASSERT_GT(marked(disc), 20u);
  for (size_t i = 0; i < m.data.size(); ++i)
    EXPECT_EQ(m.data[i], disc.data[i] ? 0 : painted.data[i]) << i;
}

TEST(StrokeMask, WhatDoesNotChangeTheMap) {
  const Stroke base = stroke({{0.3f, 0.4f}, {0.6f, 0.7f}}, 0.1f);
  const GrayMap plain = erase::stroke_mask(std::span(&base, 1), 50, 40);
  Stroke soft = base;
  soft.softness = 1.0f;
  soft.flow = 0.1f;
  std::vector<Stroke> with_one_numbers = {base, stroke({{0.5f}, {0.1f}}, 0.5f), stroke({}, 0.5f)};
  EXPECT_EQ(erase::stroke_mask(std::span(&soft, 1), 50, 40).data, plain.data);
  EXPECT_EQ(erase::stroke_mask(with_one_numbers, 50, 40).data, plain.data);
  for (auto [w, h] : {std::pair{0u, 40u}, std::pair{50u, 0u}}) {
    const GrayMap empty = erase::stroke_mask(std::span(&base, 1), w, h);
    EXPECT_TRUE(empty.data.empty());
    EXPECT_EQ(empty.width, w);
    EXPECT_EQ(empty.height, h);
  }
}

TEST(StrokeMask, StrokesFromFarOutsideStampTheSameDiscs) {
  // Disc centres depend on n for the whole segment, so dividing only the visible part anew could
  // shift them and change edge pixels. The last case never reaches the map.
  const std::vector<std::vector<Stroke>> cases = {
      {stroke({{0.5f, 0.5f}, {-20.0f, 0.7f}}, 0.05f)},
      {stroke({{-5.0f, -4.0f}, {6.0f, 5.0f}, {0.5f, 3.0f}}, 0.1f)},
      {stroke({{0.1f, 0.1f}, {0.9f, 0.2f}}, 0.2f),
       stroke({{3.0f, 0.5f}, {-2.0f, 0.3f}}, 0.08f, true)},
      {stroke({{-0.2f, -0.2f}, {-0.1f, -0.3f}}, 0.05f)},
  };
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(erase::stroke_mask(cases[i], 64, 48).data, reference(cases[i], 64, 48).data) << i;
}

TEST(StrokeMask, HugeCoordinatesAndSizesAreClippedBeforeStepping) {
  // From the centre to x = 1e9: the disc at the start and a band of rows to
  // the right edge (step 1.06 pixels, so every column centre is covered on
  // rows whose half chord exceeds half a step).
  const uint32_t w = 64, h = 64;
  const float size = 8.5f / 64;  // K = 4.25
  // This segment is about 6e10 steps long, too many for the reference, so the expected shape is
  // worked out directly.
  const std::vector<Stroke> far = {stroke({{0.5f, 0.5f}, {1e9f, 0.5f}}, size)};
  const GrayMap m = erase::stroke_mask(far, w, h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      // The outermost row centres inside the radius are at 3.5, where the half chord is 2.41, well
      // over half a step. Left of the start only the first disc reaches.
      const double dx = x + 0.5 - 32, dy = y + 0.5 - 32;
      const bool want = (dx >= 0 && std::fabs(dy) <= 3.5) || std::hypot(dx, dy) <= 4.25;
      ASSERT_EQ(m.data[size_t(y) * w + x] == 255, want) << x << "," << y;
    }
  // Entirely outside, or a brush that covers everything.
  const std::vector<Stroke> away = {stroke({{1e9f, -1e9f}, {1e9f, 1e9f}}, 0.01f)};
  EXPECT_EQ(marked(erase::stroke_mask(away, 4096, 2731)), 0u);
  const std::vector<Stroke> huge = {stroke({{1e9f, 0.5f}, {-1e9f, 0.5f}}, 1e30f)};
  EXPECT_EQ(marked(erase::stroke_mask(huge, 300, 200)), 300u * 200u);
}

}  // namespace
}  // namespace quenlory::ai
