// Resampling, blurs, the guided filter and the refinements on small float
// pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "ai/refine.h"
#include "model_kit.h"

namespace quenlory::ai {
namespace {

using namespace refine;

using test::noise;

Guide split_guide(size_t w, size_t h) {
  // Dark left half, bright right half.
  Guide g;
  g.width = w;
  g.height = h;
  g.rgb.resize(w * h * 3);
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x)
      for (size_t c = 0; c < 3; ++c) g.rgb[(y * w + x) * 3 + c] = x < w / 2 ? 0.1f : 0.9f;
  return g;
}

TEST(Resize, WeightsAndValues) {
  // Shrinking 4 to 2 averages pairs; growing 2 to 4 interpolates.
  EXPECT_EQ(resize(std::vector<float>{1, 3, 5, 9}, 4, 1, 1, 2, 1), (std::vector<float>{2, 7}));
  auto grown = resize(std::vector<float>{0, 4}, 2, 1, 1, 4, 1);
  EXPECT_EQ(grown, (std::vector<float>{0, 1, 3, 4}));
  auto one = resize(std::vector<float>{0.25f, 0.5f, 0.75f}, 1, 1, 3, 3, 2);
  for (size_t i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(one[i], 0.25f * float(i % 3 + 1));
  auto same = noise(12, 1);
  EXPECT_EQ(resize(same, 2, 2, 3, 2, 2), same);
  auto w = resize_weights(3, 2);  // taps [0, 1.5) and [1.5, 3)
  ASSERT_EQ(w[0].size(), 2u);
  EXPECT_FLOAT_EQ(w[0][0].weight, 2.0f / 3.0f);
  EXPECT_FLOAT_EQ(w[0][1].weight, 1.0f / 3.0f);
}

TEST(BoxBlur, WindowClippedToThePicture) {
  std::vector<float> v = noise(5 * 4 * 2, 2);
  EXPECT_EQ(box_blur(v, 5, 4, 2, 0), v);
  auto b = box_blur(v, 5, 4, 2, 1);
  auto mean_at = [&](int cx, int cy, int c) {
    double s = 0;
    int n = 0;
    for (int y = cy - 1; y <= cy + 1; ++y)
      for (int x = cx - 1; x <= cx + 1; ++x)
        if (x >= 0 && x < 5 && y >= 0 && y < 4) s += v[(y * 5 + x) * 2 + c], ++n;
    return s / n;
  };
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x)
      for (int c = 0; c < 2; ++c) EXPECT_NEAR(b[(y * 5 + x) * 2 + c], mean_at(x, y, c), 1e-5);
  // A radius beyond the picture gives the mean everywhere.
  auto all = box_blur(v, 5, 4, 2, 9);
  double m0 = 0;
  for (size_t i = 0; i < v.size(); i += 2) m0 += v[i];
  for (size_t i = 0; i < v.size(); i += 2) EXPECT_NEAR(all[i], m0 / 20, 1e-5);
}

TEST(Blur, ThresholdAndRadius) {
  std::vector<float> v = noise(30, 3);
  EXPECT_EQ(blur(v, 6, 5, 1, 0.29f), v);
  auto three = box_blur(box_blur(box_blur(v, 6, 5, 1, 1), 6, 5, 1, 1), 6, 5, 1, 1);
  EXPECT_EQ(blur(v, 6, 5, 1, 0.3f), three);
}

TEST(Blur, AtOnePixelEqualsTheWholeMapsBlur) {
  // Every pixel, inside, at the edges and corners, with crops cut on all
  // sides and crops reaching the edges.
  const size_t w = 61, h = 47;
  const std::vector<float> v = noise(w * h, 4);
  for (float sigma : {1.2f, 4.8f, 9.0f}) {
    const std::vector<float> whole = blur(v, w, h, 1, sigma);
    size_t differing = 0;
    for (size_t y = 0; y < h; ++y)
      for (size_t x = 0; x < w; ++x) differing += blur_at(v, w, h, sigma, x, y) != whole[y * w + x];
    EXPECT_EQ(differing, 0u) << sigma;
  }
  EXPECT_EQ(blur_at(v, w, h, 0.2f, 5, 7), v[7 * w + 5]);
}

TEST(Guided, ReproducesAMapLinearInTheGuide) {
  // Where the map is a linear mix of the guide's colours the filter
  // returns it: this needs the full 3 x 3 solve.
  Guide g;
  g.width = 48;
  g.height = 40;
  g.rgb = noise(48 * 40 * 3, 4);
  std::vector<float> m(48 * 40);
  for (size_t i = 0; i < m.size(); ++i)
    m[i] = 0.3f * g.rgb[i * 3] + 0.5f * g.rgb[i * 3 + 1] - 0.2f * g.rgb[i * 3 + 2] + 0.2f;
  auto out = guided(g, m, 1, 2.0f, 1e-6f);
  for (size_t i = 0; i < m.size(); ++i) ASSERT_NEAR(out[i], m[i], 0.01f) << i;
  // A constant map stays constant, at any subsampling step.
  std::vector<float> half(48 * 40, 0.5f);
  for (float v : guided(g, half, 4, 9.0f, 0.0004f)) ASSERT_NEAR(v, 0.5f, 1e-3f);
}

TEST(Refine, SmallGuideAndSize) {
  Guide g = split_guide(18, 10);  // longer edge below 19: radius rounds to 0
  std::vector<float> coarse = {0, 1, 0, 1};
  auto out = refine::refine(g, coarse, 2, 2);
  ASSERT_EQ(out.size(), 180u);
  for (float v : out) EXPECT_TRUE(v >= 0.0f && v <= 1.0f);
  EXPECT_GT(out[5 * 18 + 15], out[5 * 18 + 2]);
}

Guide noise_guide(size_t w, size_t h, unsigned seed) {
  Guide g;
  g.width = w;
  g.height = h;
  g.rgb = noise(w * h * 3, seed);
  return g;
}

// A coarse map reaching below 0 and above 1, so that its clamp matters.
std::vector<float> coarse_map(size_t n, unsigned seed) {
  std::vector<float> v = noise(n, seed);
  for (float& x : v) x = x * 1.4f - 0.2f;
  return v;
}

TEST(Refine, RowByRowEqualsItsSteps) {
  // Guides whose filters shrink by 4 and 2 at odd ratios, by 4 and not at
  // all, and not at all; coarse maps grown, kept and shrunk.
  struct Case {
    size_t w, h, cw, ch;
  } cases[] = {{801, 203, 64, 64}, {97, 300, 17, 5}, {60, 40, 60, 40}, {30, 20, 45, 31}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " from " << c.cw << " x " << c.ch);
    const Guide g = noise_guide(c.w, c.h, 3);
    const std::vector<float> coarse = coarse_map(c.cw * c.ch, 4);
    std::vector<float> m = resize(coarse, c.cw, c.ch, 1, c.w, c.h);
    for (float& v : m) v = std::clamp(v, 0.0f, 1.0f);
    const float L = float(std::max(c.w, c.h));
    m = guided(g, m, 4, std::round(L / 38.0f), 0.0004f);
    for (float& v : m) v = smoothstep(0.18f, 0.72f, v);
    m = guided(g, m, 2, std::max(std::round(L / 200.0f), 2.0f), 0.00002f);
    for (float& v : m) v = smoothstep(0.08f, 0.92f, v);
    EXPECT_EQ(refine::refine(g, coarse, c.cw, c.ch), m);
    EXPECT_EQ(refine::refine(g, guide_work(g, true), coarse, c.cw, c.ch), m);
  }
}

TEST(ThroughBranches, BlursMadeBeforehandChangeNothing) {
  const Guide g = noise_guide(801, 203, 5);
  std::vector<float> m = noise(801 * 203, 6);
  std::vector<float> ready = m;
  through_branches(g, m, nullptr);
  const GuideWork work = guide_work(g, true);
  through_branches(g, ready, nullptr, &work);
  EXPECT_EQ(ready, m);
  EXPECT_NE(m, noise(801 * 203, 6));  // the check did change the map
}

TEST(ThroughBranches, UnchangedWhenMaskIsTiny) {
  Guide g = split_guide(40, 20);
  std::vector<float> zero(800, 0.0f);
  through_branches(g, zero, nullptr);
  EXPECT_EQ(zero, std::vector<float>(800, 0.0f));
  std::vector<float> sparse(800, 0.0f);
  sparse[0] = 1.0f;  // cube mean 1/800 < 0.004
  auto before = sparse;
  through_branches(g, sparse, nullptr);
  EXPECT_EQ(sparse, before);
}

TEST(ThroughBranches, DarkBranchLosesTheSky) {
  // Bright sky with one dark vertical line through it, all masked.
  const size_t w = 120, h = 60;
  Guide g;
  g.width = w;
  g.height = h;
  g.rgb.assign(w * h * 3, 0.8f);
  for (size_t y = 0; y < h; ++y)
    for (size_t c = 0; c < 3; ++c) g.rgb[(y * w + 60) * 3 + c] = 0.2f;
  std::vector<float> m(w * h, 1.0f);
  through_branches(g, m, nullptr);
  EXPECT_LT(m[30 * w + 60], 0.2f);
  EXPECT_GT(m[30 * w + 20], 0.99f);
  // A closed gate keeps the branch out of the sky as well.
  std::vector<float> gate(w * h, 0.0f);
  std::vector<float> m2(w * h, 1.0f);
  through_branches(g, m2, &gate);
  EXPECT_LT(m2[30 * w + 60], 0.2f);
}

TEST(Normalise, PlanarImagenetAndBytes) {
  std::vector<float> px = {0.485f, 0.456f, 0.406f};
  for (float v : planar_imagenet(px, 1, 1, 2)) EXPECT_NEAR(v, 0.0f, 1e-6f);
  std::vector<float> two = {1, 0, 0, 0, 1, 0};  // red then green, stretched
  auto p = planar_imagenet(two, 2, 1, 2);
  EXPECT_NEAR(p[0], (1 - 0.485f) / 0.229f, 1e-5f);
  EXPECT_NEAR(p[4 + 1], (1 - 0.456f) / 0.224f, 1e-5f);
  GrayMap g = to_gray(std::vector<float>{0.5f, -1.0f, 2.0f, 0.0f}, 2, 2);
  EXPECT_EQ(g.data, (std::vector<uint8_t>{128, 0, 255, 0}));
  EXPECT_EQ(g.width, 2u);
  EXPECT_FLOAT_EQ(smoothstep(0.12f, 0.88f, 0.5f), 0.5f);
}

TEST(GuideFromImage, ShrinksAndEncodes) {
  LinearImage img = test::flat_image(4096, 100, 0.0f, 1.0f, 0.0f);
  Guide g = Guide::from_image(img);
  EXPECT_EQ(g.width, 2048u);
  EXPECT_EQ(g.height, 50u);
  EXPECT_EQ(g.rgb.size(), 2048u * 50u * 3u);
  EXPECT_GT(g.rgb[1], g.rgb[0]);  // green stays green
}

}  // namespace
}  // namespace quenlory::ai
