/*
 * Checks the steps that let a model work on a reduced picture while the full one keeps its detail:
 * block averaging, an edge-repeating box blur, and a guided filter that adds fine structure back
 * onto the enlarged result. Pictures are rows of interleaved float triples, and blurred maps hold
 * one float per pixel. The small cases have answers worked out by hand, while the filter is
 * compared with a plain whole-picture version. That version calls the same box_blur, so the blur
 * needs its own test.
 */
#include "ai/half.h"

#include <gtest/gtest.h>

#include <cmath>

#include "model_kit.h"

namespace quenlory::ai::half {
namespace {

using test::noise;

TEST(HalfShrink, BlocksTileTheSource) {
  // One row of 5 pixels, channel values 0..4: 5 -> 2 takes columns 0..1 and 2..4.
  std::vector<float> row;
  // The third channel is constant and must stay 1 in blocks of two and of three columns, which
  // shows that each block is divided by its own size.
  for (int x = 0; x < 5; ++x) row.insert(row.end(), {float(x), float(10 * x), 1.0f});
  auto out = shrink(row, 5, 1, 2, 1);
  ASSERT_EQ(out.size(), 6u);
  EXPECT_FLOAT_EQ(out[0], 0.5f);
  EXPECT_FLOAT_EQ(out[1], 5.0f);
  EXPECT_FLOAT_EQ(out[3], 3.0f);
  EXPECT_FLOAT_EQ(out[4], 30.0f);
  EXPECT_FLOAT_EQ(out[5], 1.0f);
  // Same size copies.
  auto same = noise(3 * 3 * 3, 1);
  EXPECT_EQ(shrink(same, 3, 3, 3, 3), same);
}

TEST(HalfBoxBlur, NarrowMapRepeatsEdges) {
  // Width 2, radius 3: each row mean over 7 samples, 4 of the left edge
  // value (k = -3..0) and 3 of the right.
  std::vector<float> map = {0.0f, 7.0f, 0.0f, 7.0f};
  // Both rows are equal, so the vertical pass changes nothing and out[2] must match out[0].
  auto out = box_blur(map, 2, 2, 3);
  EXPECT_NEAR(out[0], 3.0f, 1e-5);  // (4*0 + 3*7) / 7
  EXPECT_NEAR(out[1], 4.0f, 1e-5);  // (3*0 + 4*7) / 7
  EXPECT_NEAR(out[2], 3.0f, 1e-5);
}

// One guided filter over the whole picture, as the reference for the banded one.
std::vector<float> whole_filter(const std::vector<float>& full, uint32_t w, uint32_t h,
                                const std::vector<float>& rin, const std::vector<float>& rout,
                                uint32_t rw, uint32_t rh, const DetailSettings& s) {
  // Full pixels per reduced pixel, 4 when both sides are halved. Averaging that many independent
  // noise values divides their variance by as much, so the factor scales it back up.
  const float area = (float(w) / float(rw)) * (float(h) / float(rh));
  std::vector<float> d(size_t(rw) * rh);
  for (size_t i = 0; i < d.size(); ++i) {
    float sum = 0;
    for (int c = 0; c < 3; ++c)
      sum += (rin[i * 3 + c] - rout[i * 3 + c]) * (rin[i * 3 + c] - rout[i * 3 + c]);
    d[i] = sum / 3.0f;
  }
  d = box_blur(d, rw, rh, 3);
  // Aligns pixel centres, then clamps to the samples. From 45 samples to 90 pixels, pixel 1 lands
  // at 0.25 between samples 0 and 1, and pixel 89 is clamped to 44, read as samples 43 and 44 with
  // f = 1. With one sample both indices are 0.
  auto axis = [](uint32_t i, uint32_t n, uint32_t m, uint32_t& i0, uint32_t& i1, float& f) {
    float v = std::clamp((i + 0.5f) * float(m) / float(n) - 0.5f, 0.0f, float(m - 1));
    i0 = std::min(uint32_t(v), m >= 2 ? m - 2 : 0u);
    i1 = std::min(i0 + 1, m - 1);
    f = m >= 2 ? v - float(i0) : 0.0f;
  };
  auto bil = [&](const std::vector<float>& p, int ch, int c, uint32_t x, uint32_t y) {
    uint32_t x0, x1, y0, y1;
    float fx, fy;
    axis(x, w, rw, x0, x1, fx);
    axis(y, h, rh, y0, y1, fy);
    auto at = [&](uint32_t yy, uint32_t xx) { return p[(size_t(yy) * rw + xx) * ch + c]; };
    return (1 - fy) * (1 - fx) * at(y0, x0) + (1 - fy) * fx * at(y0, x1) +
           fy * (1 - fx) * at(y1, x0) + fy * fx * at(y1, x1);
  };
  const size_t n = size_t(w) * h;
  std::vector<float> base(n * 3), res(n * 3), I(n), eps(n), II(n);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      size_t i = size_t(y) * w + x;
      for (int c = 0; c < 3; ++c) {
        base[i * 3 + c] = bil(rout, 3, c, x, y);
        res[i * 3 + c] = full[i * 3 + c] - base[i * 3 + c];
      }
      // The weights add up to 1, so a grey residual equals its guide.
      I[i] = 0.3f * res[i * 3] + 0.59f * res[i * 3 + 1] + 0.11f * res[i * 3 + 2];
      II[i] = I[i] * I[i];
      float nv = area * bil(d, 1, 0, x, y);
      // The small constant keeps the divisor below above zero where the noise estimate and the
      // local variance are both 0.
      eps[i] = nv * std::clamp(s.gain * std::sqrt(nv), s.low, s.high) * 0.45f + 0.000001f;
    }
  auto mi = box_blur(I, w, h, s.radius), mii = box_blur(II, w, h, s.radius);
  std::vector<float> out(n * 3);
  for (int c = 0; c < 3; ++c) {
    std::vector<float> p(n), ip(n), a(n), b(n);
    for (size_t i = 0; i < n; ++i) p[i] = res[i * 3 + c], ip[i] = I[i] * p[i];
    auto mp = box_blur(p, w, h, s.radius), mip = box_blur(ip, w, h, s.radius);
    for (size_t i = 0; i < n; ++i) {
      // The slope nears 1 where the residual varies far more than eps and 0 where it varies far
      // less; for a grey residual with variance equal to eps it is 0.5.
      a[i] = (mip[i] - mi[i] * mp[i]) / (mii[i] - mi[i] * mi[i] + eps[i]);
      b[i] = mp[i] - a[i] * mi[i];
    }
    // Each pixel lies in many windows, so their slopes and offsets are averaged before use.
    auto ma = box_blur(a, w, h, s.radius), mb = box_blur(b, w, h, s.radius);
    for (size_t i = 0; i < n; ++i) out[i * 3 + c] = base[i * 3 + c] + ma[i] * I[i] + mb[i];
  }
  return out;
}

TEST(HalfRestoreDetail, BandsMatchOneWholeFilter) {
  for (uint32_t h : {64u, 300u}) {
    const uint32_t w = 90, rw = 45, rh = h / 2;
    auto full = noise(size_t(w) * h * 3, h);
    auto rin = shrink(full, w, h, rw, rh);
    auto rout = rin;
    // Pulls values towards 0.5, so the difference from the input varies by pixel and eps is not
    // the same everywhere.
    for (float& v : rout) v = v * 0.8f + 0.1f;
    const DetailSettings s;
    auto got = restore_detail(full, w, h, rin, rout, rw, rh, s);
    auto want = whole_filter(full, w, h, rin, rout, rw, rh, s);
    ASSERT_EQ(got.size(), want.size());
    // Float sums taken in another order round differently, so the largest difference is bounded
    // instead of asking for equality.
    float worst = 0;
    for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(got[i] - want[i]));
    EXPECT_LT(worst, 2e-5f) << h << " rows";
  }
}

TEST(HalfRestoreDetail, UnchangedModelKeepsGreyDetail) {
  // Result equal to input: no removed noise, eps tiny, and a grey residual
  // is its own guide, so the photo comes back as it was.
  const uint32_t w = 40, h = 30;
  std::vector<float> full(size_t(w) * h * 3);
  auto g = noise(size_t(w) * h, 7);
  for (size_t i = 0; i < g.size(); ++i) full[i * 3] = full[i * 3 + 1] = full[i * 3 + 2] = g[i];
  auto rin = shrink(full, w, h, 20, 15);
  // Passing rin twice makes the noise 0 and eps 1e-6, so a local variance of 0.01 gives a slope of
  // 0.9999.
  auto out = restore_detail(full, w, h, rin, rin, 20, 15, DetailSettings{});
  for (size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], full[i], 1e-3) << i;
}

TEST(HalfRestoreDetail, ReducedWidthOneGivesRowConstantBase) {
  // With a flat full picture the residual is base-relative only, so the
  // output of each row is constant when the reduced width is 1.
  const uint32_t w = 12, h = 8;
  std::vector<float> full(size_t(w) * h * 3, 0.5f);
  std::vector<float> rin(h * 3), rout(h * 3);
  // The output rises by 0.1 a row while the input stays at 0.5, so base and noise change down the
  // picture but not across it.
  for (uint32_t y = 0; y < h; ++y)
    for (int c = 0; c < 3; ++c) rin[y * 3 + c] = 0.5f, rout[y * 3 + c] = 0.1f * y;
  auto out = restore_detail(full, w, h, rin, rout, 1, h, DetailSettings{});
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 1; x < w; ++x)
      for (int c = 0; c < 3; ++c) ASSERT_NEAR(out[(y * w + x) * 3 + c], out[(y * w) * 3 + c], 1e-6);
}

}  // namespace
}  // namespace quenlory::ai::half
