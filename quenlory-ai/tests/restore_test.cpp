/*
 * Checks scratch removal, the directional median, fading repair, Lab conversion and colouring on
 * display-RGB arrays that hold three floats per pixel, row after row. Pictures are either drawn by
 * ImageMagick through the Restore fixture or filled in by hand, then changed in place, so a copy
 * is taken first where the old values matter. Expected results come from a flat background, a
 * brute-force median, ImageMagick's own colours or the Lab formula. The colouring test also writes
 * model files into the fixture's folder between calls.
 */
#include "ai/restore.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <algorithm>
#include <cmath>

#include "ai/enhance.h"
#include "model_kit.h"

namespace quenlory::ai::restore {
namespace {

class Restore : public ::testing::Test {
 protected:
  test::TempDir dir;
  // Args may be an argument list or one command string. n_ rises on each call, so pictures drawn
  // in one test become f0.png, f1.png and so on without overwriting each other.
  template <typename Args>
  std::vector<float> display(const Args& args, uint32_t& w, uint32_t& h) {
    const LinearImage pic =
        test::magick_picture(dir.path, args, "f" + std::to_string(n_++) + ".png");
    w = pic.width, h = pic.height;
    return enhance::to_display_rgb(pic);
  }
  int n_ = 0;
};

TEST_F(Restore, ScratchTakesTheBackgroundLevel) {
  uint32_t w, h;
  std::vector<float> rgb = display(std::vector<std::string>{"-size", "64x48", "xc:gray60", "-fill",
                                                            "gray20", "-draw", "line 30,0 30,47"},
                                   w, h);
  ASSERT_EQ(w, 64u);
  ASSERT_NEAR(rgb[(10 * w + 30) * 3], 0.2f, 0.01f);
  const float background = rgb[(10 * w + 10) * 3];
  const std::vector<float> before = rgb;
  // The line covers column 30 in 48 rows, so 48 means one repaired pixel per row and nothing else
  // counted.
  EXPECT_EQ(remove_damage(rgb, w, h, 0.6f), 48u);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) ASSERT_NEAR(rgb[(y * w + x) * 3 + c], background, 1e-5);
  // Strength 0 and a picture 7 pixels high are left alone.
  std::vector<float> again = before;
  EXPECT_EQ(remove_damage(again, w, h, 0.0f), 0u);
  EXPECT_EQ(again, before);
  // The first 64 * 7 * 3 = 1344 floats are seven complete rows that still hold the scratch, so the
  // 0 below comes from the height and not from a lack of damage.
  std::vector<float> low(before.begin(), before.begin() + 64 * 7 * 3);
  const std::vector<float> low_before = low;
  EXPECT_EQ(remove_damage(low, 64, 7, 0.6f), 0u);
  EXPECT_EQ(low, low_before);
}

TEST(RestoreMedian, VerticalScratchUsesTheLastDiagonal) {
  // Flat 0.5 with a bright column: only the vertical median sees it.
  const uint32_t w = 20, h = 12;
  std::vector<float> y(w * h, 0.5f);
  for (uint32_t r = 0; r < h; ++r) y[r * w + 9] = 0.9f;
  // Radius 3 takes 7 samples. Down the column they are all 0.9; in the other directions only the
  // centre is, so the sorted middle is 0.5. Row 5 reaches rows 2 to 8, so no clamping is involved.
  EXPECT_FLOAT_EQ(directional_median(y, w, h, 3, 0, 1)[5 * w + 9], 0.9f);
  for (auto [dx, dy] : {std::pair{1, 0}, std::pair{1, 1}, std::pair{1, -1}})
    EXPECT_FLOAT_EQ(directional_median(y, w, h, 3, dx, dy)[5 * w + 9], 0.5f);
}

TEST(RestoreMedian, EqualsTheMedianOfEachClampedWindow) {
  // Every pixel against its own window sorted here, edges and corners
  // included, on a picture with repeated values.
  const uint32_t w = 23, h = 17;
  std::vector<float> y(w * h);
  // 7919 leaves 2 when divided by 13, so the values run 0, 2/13, 4/13 and so on over 13 levels,
  // and a window of 25 samples must contain ties.
  for (size_t i = 0; i < y.size(); ++i) y[i] = float((i * 7919) % 13) / 13.0f;
  // Radius 12 needs 25 samples, more than the 23 columns or 17 rows, so even a window in the
  // middle is clamped.
  for (uint32_t r : {1u, 3u, 12u})
    for (auto [dx, dy] : {std::pair{1, 0}, std::pair{0, 1}, std::pair{1, 1}, std::pair{1, -1}}) {
      const std::vector<float> m = directional_median(y, w, h, r, dx, dy);
      // Signed coordinates can go below 0 before the clamp; unsigned ones would wrap and land on
      // the far edge.
      for (int64_t py = 0; py < h; ++py)
        for (int64_t px = 0; px < w; ++px) {
          std::vector<float> win;
          for (int64_t k = -int64_t(r); k <= int64_t(r); ++k)
            win.push_back(y[size_t(std::clamp<int64_t>(py + k * dy, 0, h - 1)) * w +
                            size_t(std::clamp<int64_t>(px + k * dx, 0, w - 1))]);
          std::sort(win.begin(), win.end());
          // The window has 2r + 1 values, so win[r] is the middle one. It is a sample and not an
          // average, which is why exact equality can be asked.
          ASSERT_EQ(m[size_t(py) * w + size_t(px)], win[r])
              << r << " (" << dx << "," << dy << ") at " << px << "," << py;
        }
    }
}

// How far the mean red and green stand above the mean blue.
double mean_cast(const std::vector<float>& rgb) {
  double rb = 0, gb = 0;
  for (size_t i = 0; i < rgb.size(); i += 3)
    rb += rgb[i] - rgb[i + 2], gb += rgb[i + 1] - rgb[i + 2];
  // The magnitude is taken after summing, so opposite casts in different pixels cancel. One pixel
  // of (0.6, 0.5, 0.4) gives 0.2 + 0.1 = 0.3.
  return (std::abs(rb) + std::abs(gb)) / double(rgb.size() / 3);
}

TEST_F(Restore, FadingIsStretchedAndLosesItsCast) {
  uint32_t w, h;
  std::vector<float> rgb = display(std::string("-size 200x150 -seed 2 plasma: +level 25%,70% "
                                               "-fill rgb(220,160,60) -colorize 25%"),
                                   w, h);
  ASSERT_EQ(w, 200u);
  auto range = [](const std::vector<float>& v) {
    auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    return *hi - *lo;
  };
  const float range_before = range(rgb);
  const double cast_before = mean_cast(rgb);
  repair_fading(rgb);
  EXPECT_GT(range(rgb), range_before + 0.2f);
  EXPECT_LT(mean_cast(rgb), 0.5 * cast_before);

  std::vector<float> grey = display(std::string("-size 120x90 gradient:gray30-gray70"), w, h);
  repair_fading(grey);
  // A neutral picture must stay neutral: the stretch may move the levels but not pull the channels
  // apart.
  for (size_t i = 0; i < grey.size(); i += 3) {
    ASSERT_FLOAT_EQ(grey[i], grey[i + 1]);
    ASSERT_FLOAT_EQ(grey[i], grey[i + 2]);
  }
  EXPECT_NEAR(range(grey), 1.0f, 0.1f);
}

TEST_F(Restore, LabMatchesImageMagick) {
  const std::vector<std::array<float, 3>> colours = {{50, 20, -30}, {50, 0, 0},   {80, -40, 60},
                                                     {30, 50, 10},  {65, 10, 40}, {95, -5, 5}};
  for (const auto& lab : colours) {
    char colour[64];
    snprintf(colour, sizeof colour, "xc:cielab(%g,%g,%g)", lab[0], lab[1], lab[2]);
    const std::string out = (dir.path / "lab.txt").string();
    ASSERT_EQ(test::run_program({"/usr/bin/convert", colour, "-colorspace", "sRGB", "-depth", "16",
                                 "-compress", "none", out.substr(0, out.size() - 4) + ".ppm"}),
              0);
    FILE* f = fopen((out.substr(0, out.size() - 4) + ".ppm").c_str(), "r");
    ASSERT_TRUE(f);
    unsigned wd, ht, maxv, r, g, b;
    // The literal P3 matches only a plain-text PPM, which "-compress none" asks for. Width, height
    // and maximum come first, then the first pixel.
    ASSERT_EQ(fscanf(f, "P3 %u %u %u %u %u %u", &wd, &ht, &maxv, &r, &g, &b), 6);
    fclose(f);
    const std::array<float, 3> ours = lab_to_srgb(lab[0], lab[1], lab[2]);
    EXPECT_NEAR(ours[0], r / float(maxv), 1.0 / 255) << colour;
    EXPECT_NEAR(ours[1], g / float(maxv), 1.0 / 255) << colour;
    EXPECT_NEAR(ours[2], b / float(maxv), 1.0 / 255) << colour;
  }
  // A neutral grey with a = b = 0 stays grey.
  for (float v : {0.05f, 0.3f, 0.5f, 0.8f}) {
    std::vector<float> px = {v, v, v};
    const float y = linear_luminance(px)[0];
    // This is the forward Lab curve, with its straight part near black. Display 0.05 is about
    // 0.0039 in linear light and takes that part; the other greys take the cube root.
    const float f = y > 0.008856452f ? std::cbrt(y) : 7.787037f * y + 0.13793103f;
    const auto c = lab_to_srgb(116 * f - 16, 0, 0);
    for (float k : c) EXPECT_NEAR(k, v, 2e-4);
  }
}

TEST_F(Restore, ColorizeKeepsLightnessAndTakesModelColour) {
  // Left half 0.3, right half 0.7, grey.
  const uint32_t w = 100, h = 60;
  std::vector<float> rgb(w * h * 3);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) rgb[(y * w + x) * 3 + c] = x < 50 ? 0.3f : 0.7f;
  const std::vector<float> before = rgb;
  AiRuntime ai = test::runtime_for(dir.path);
  auto missing = ai.colorize(rgb, w, h);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().fmt(), "missing model file: ddcolor-tiny.onnx");
  EXPECT_EQ(rgb, before);

  ASSERT_TRUE(test::make_model("colorize", dir.path / "ddcolor-tiny.onnx", {"short"}));
  // A model that fails must leave rgb as it was, just like a missing one. The same ai finds each
  // file written after it was made.
  EXPECT_FALSE(ai.colorize(rgb, w, h));
  EXPECT_EQ(rgb, before);

  ASSERT_TRUE(test::make_model("colorize", dir.path / "ddcolor-tiny.onnx"));
  auto done = ai.colorize(rgb, w, h);
  ASSERT_TRUE(done) << done.error().fmt();
  const std::vector<float> y_before = linear_luminance(before), y_after = linear_luminance(rgb);
  for (size_t i = 0; i < y_before.size(); ++i) ASSERT_NEAR(y_after[i], y_before[i], 2e-3) << i;
  for (uint32_t x : {5u, 95u}) {
    const float v = x < 50 ? 0.3f : 0.7f;
    const float y = y_before[30 * w + x];
    // Lightness comes from the old luminance, a and b from the model: a is 40 * (0.3 - 0.5) = -8
    // on the left and 8 on the right. Columns 5 and 95 lie well away from the step at 50.
    const auto want = lab_to_srgb(116 * std::cbrt(y) - 16, 40 * (v - 0.5f), -20);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(rgb[(30 * w + x) * 3 + c], want[c], 1e-3);
  }
  EXPECT_GT(rgb[(30 * w + 5) * 3 + 2], rgb[(30 * w + 5) * 3]);  // b = -20: bluish
}

}  // namespace
}  // namespace quenlory::ai::restore
