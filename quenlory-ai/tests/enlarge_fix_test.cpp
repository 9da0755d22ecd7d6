// Keeping the photo's colours: grid sizes, the smoothed linear grid, and the
// two correction stages on enlargements whose answers are known.
#include "ai/enlarge_fix.h"

#include <gtest/gtest.h>

#include <cmath>

#include "codecs/linear_image.h"
#include "enlarge_kit.h"

namespace quenlory::ai {
namespace {

using Size = std::pair<uint32_t, uint32_t>;

using test::picture;

std::vector<float> nearest(const std::vector<float>& src, uint32_t w, uint32_t h, uint32_t k) {
  return picture(w * k, h * k, [&](uint32_t x, uint32_t y, int c) {
    return src[(size_t(y / k) * w + x / k) * 4 + c];
  });
}

TEST(EnlargeFix, GridSizes) {
  struct Case {
    uint32_t w, h;
    Size grid;
  };
  for (const Case& c :
       {Case{4000, 3000, {320, 240}}, Case{3000, 4000, {240, 320}}, Case{40, 30, {6, 5}},
        Case{4, 4, {4, 4}}, Case{1, 1, {1, 1}}, Case{100, 100, {13, 13}},  // 12.5 rounds up
        Case{20, 1, {6, 1}}, Case{100000, 10, {320, 1}}})
    EXPECT_EQ(enlarge_fix::grid_size(c.w, c.h), c.grid) << c.w << " x " << c.h;
}

TEST(EnlargeFix, LinearGridAveragesNeighbouringCells) {
  // A 6 x 6 picture of 2 x 2 flat cells; cell (q, r) holds the display value
  // v = 0.1 (3r + q) + 0.05 in red, 1.5 (clamped to 1) in green, -1 (0) in blue.
  auto value = [](uint32_t q, uint32_t r) { return 0.1f * float(3 * r + q) + 0.05f; };
  auto px = picture(6, 6, [&](uint32_t x, uint32_t y, int c) {
    return c == 0 ? value(x / 2, y / 2) : c == 1 ? 1.5f : -1.0f;
  });
  auto grid = enlarge_fix::linear_grid(px, 6, 6, 3, 3);
  ASSERT_EQ(grid.size(), 27u);
  auto mean = [&](std::initializer_list<std::pair<uint32_t, uint32_t>> cells) {
    double s = 0;
    for (auto [q, r] : cells) s += colour::srgb_decode(value(q, r));
    return s / double(cells.size());
  };
  EXPECT_NEAR(grid[0], mean({{0, 0}, {1, 0}, {0, 1}, {1, 1}}), 1e-6);
  EXPECT_NEAR(grid[(0 * 3 + 1) * 3], mean({{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}), 1e-6);
  EXPECT_NEAR(grid[(1 * 3 + 1) * 3],
              mean({{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}}), 1e-6);
  EXPECT_NEAR(grid[(2 * 3 + 2) * 3], mean({{1, 1}, {2, 1}, {1, 2}, {2, 2}}), 1e-6);
  for (size_t i = 0; i < 9; ++i) {
    EXPECT_FLOAT_EQ(grid[i * 3 + 1], 1.0f);
    EXPECT_FLOAT_EQ(grid[i * 3 + 2], 0.0f);
  }
}

TEST(EnlargeFix, LinearGridCellsByIntegerDivision) {
  // Five columns in two cells split 3 + 2: floor(x * 2 / 5).
  auto px = picture(5, 1, [](uint32_t x, uint32_t, int) { return x < 3 ? 0.2f : 0.8f; });
  auto grid = enlarge_fix::linear_grid(px, 5, 1, 2, 1);
  const float both = (colour::srgb_decode(0.2f) + colour::srgb_decode(0.8f)) / 2;
  EXPECT_NEAR(grid[0], both, 1e-6);
  EXPECT_NEAR(grid[3], both, 1e-6);
}

TEST(EnlargeFix, MatchingEnlargementOnlyDecodesAndEncodes) {
  // A 4 x 4 source is its own grid, so a 2x nearest enlargement matches it
  // in block means and in every cell.
  auto src = picture(4, 4, [](uint32_t x, uint32_t y, int c) {
    return 0.05f + 0.06f * float(x + 4 * y) + 0.01f * float(c);
  });
  auto big = nearest(src, 4, 4, 2);
  for (size_t i = 3; i < big.size(); i += 4) big[i] = 0.25f;
  auto before = big;
  enlarge_fix::keep_photo(src, 4, 4, big, 8, 8);
  for (size_t i = 0; i < big.size(); ++i)
    EXPECT_FLOAT_EQ(big[i],
                    i % 4 == 3 ? 0.25f : colour::srgb_encode(colour::srgb_decode(before[i])))
        << i;
}

TEST(EnlargeFix, BlackSourceLimitsTheGainToOneHalf) {
  // The difference -v comes back as -v * v / (v + 0.006); the leftover is
  // then halved in linear light, the lowest gain allowed.
  for (float v : {0.1f, 0.5f}) {
    auto src = picture(4, 4, [](uint32_t, uint32_t, int) { return 0.0f; });
    auto big = picture(12, 12, [&](uint32_t, uint32_t, int) { return v; });
    enlarge_fix::keep_photo(src, 4, 4, big, 12, 12);
    const float corrected = v - v * v / (v + 0.006f);
    const float want = colour::srgb_encode(colour::srgb_decode(corrected) * 0.5f);
    for (size_t i = 0; i < big.size(); ++i)
      if (i % 4 != 3) {
        ASSERT_NEAR(big[i], want, 1e-6) << v << " at " << i;
      }
  }
}

// Mean distance of the 3 x 3 block means of a 3x enlargement from the source.
double block_error(const std::vector<float>& src, const std::vector<float>& big, uint32_t w,
                   uint32_t h) {
  double sum = 0;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        double m = 0;
        for (uint32_t j = 0; j < 3; ++j)
          for (uint32_t i = 0; i < 3; ++i)
            m += std::clamp(big[((size_t(y) * 3 + j) * w * 3 + x * 3 + i) * 4 + c], 0.0f, 1.0f);
        sum += std::fabs(m / 9 - src[(size_t(y) * w + x) * 4 + c]);
      }
  return sum / (double(w) * h * 3);
}

std::vector<float> busy(uint32_t w, uint32_t h) {
  return picture(w, h, [](uint32_t x, uint32_t y, int c) {
    return float((x * 7 + y * 13 + uint32_t(c) * 5) % 17) / 16.0f;
  });
}

TEST(EnlargeFix, ValuesPushedOutOfRangeAreClampedAndAlphaIsLeft) {
  const auto src = busy(30, 20);
  auto big = picture(
      90, 60,
      [&](uint32_t x, uint32_t y, int c) {
        return src[(size_t(y / 3) * 30 + x / 3) * 4 + c] * 0.6f + ((x + y) % 5 == 0 ? 0.9f : -0.3f);
      },
      0.5f);
  enlarge_fix::keep_photo(src, 30, 20, big, 90, 60);
  for (size_t i = 0; i < big.size(); ++i) {
    if (i % 4 == 3) {
      ASSERT_EQ(big[i], 0.5f);
    } else {
      ASSERT_GE(big[i], 0.0f) << i;
      ASSERT_LE(big[i], 1.0f) << i;
    }
  }
}

TEST(EnlargeFix, ShiftedTonesComeBackTowardsTheSource) {
  // A flatter, brighter enlargement, as a model that shifts tones gives.
  const auto src = busy(30, 20);
  for (float gain : {0.8f, 1.15f}) {
    auto big = picture(90, 60, [&](uint32_t x, uint32_t y, int c) {
      return std::clamp(src[(size_t(y / 3) * 30 + x / 3) * 4 + c] * gain + 0.06f, 0.0f, 1.0f);
    });
    const double before = block_error(src, big, 30, 20);
    enlarge_fix::keep_photo(src, 30, 20, big, 90, 60);
    EXPECT_LT(block_error(src, big, 30, 20), before * 0.5) << gain << ": " << before;
  }
}

TEST(EnlargeFix, TapsClampAndKeepTwoNeighbours) {
  struct Case {
    float u;
    uint32_t n;
    enlarge_fix::Tap tap;
  };
  for (const Case& c :
       {Case{-0.25f, 4, {0, 1, 0.0f}}, Case{1.25f, 4, {1, 2, 0.25f}}, Case{3.0f, 4, {2, 3, 1.0f}},
        Case{7.5f, 4, {2, 3, 1.0f}}, Case{0.7f, 1, {0, 0, 0.0f}}, Case{0.5f, 2, {0, 1, 0.5f}}}) {
    auto t = enlarge_fix::tap(c.u, c.n);
    EXPECT_EQ(t.i0, c.tap.i0) << c.u << " of " << c.n;
    EXPECT_EQ(t.i1, c.tap.i1) << c.u << " of " << c.n;
    EXPECT_FLOAT_EQ(t.f, c.tap.f) << c.u << " of " << c.n;
  }
}

}  // namespace
}  // namespace quenlory::ai
