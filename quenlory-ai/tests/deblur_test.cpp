/*
 * Checks blur measurement and repair on pictures whose answer is known. A fixture makes one noise
 * texture, sharp or blurred by a chosen kernel, so the measured angle, length and confidence can
 * be compared with that kernel before the measurement is passed on to sharpening. The remaining
 * tests give flat pictures, short lines, negative values and black areas to the same functions,
 * where the result can be stated exactly or bounded.
 */
#include "ai/deblur.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "model_kit.h"

namespace quenlory::ai::deblur {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

class Shaken : public ::testing::Test {
 protected:
  test::TempDir dir;
  // Grey texture, 800 x 700, with a 9-tap line blur by ImageMagick when a
  // kernel is given.
  LinearImage texture(const std::string& kernel, const std::string& name) {
    // The fixed seed repeats the same noise on each call, so a blurred picture differs from the
    // sharp one by the kernel alone. The `!` scale normalizes the kernel to a sum of one; nine
    // taps of 1 would otherwise make the texture nine times brighter.
    std::string args = "-size 800x700 xc:gray50 -seed 4 +noise Random -colorspace Gray -blur 0x1.2";
    if (!kernel.empty()) args += " -define convolve:scale=! -morphology Convolve " + kernel;
    return test::magick_picture(dir.path, args, name);
  }
};

// Green stands for all three colours because the textures are grey. The size of a drives the loop,
// so b needs at least as many pixels.
double rms(const LinearImage& a, const LinearImage& b) {
  double s = 0;
  for (size_t i = 0; i < a.pixels.size(); i += 4) {
    const double d = a.pixels[i + 1] - b.pixels[i + 1];
    s += d * d;
  }
  return std::sqrt(s / double(a.pixels.size() / 4));
}

TEST_F(Shaken, FindsLineBlursAndRepairsThem) {
  const LinearImage sharp = texture("", "sharp.png");
  ASSERT_EQ(sharp.width, 800u);
  EXPECT_LT(measure(sharp).confidence, 0.18f);
  struct Case {
    std::string kernel;
    float angle;
  };
  const std::string ones9 = "1,1,1,1,1,1,1,1,1";
  std::string diag;
  // Writes 81 entries row by row with 1 where x equals y, a line falling to the right, which has
  // to measure as +45 degrees.
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 9; ++x) diag += std::string(diag.empty() ? "" : ",") + (x == y ? "1" : "0");
  int n = 0;
  for (const Case& c : std::vector<Case>{
           {"9x1:" + ones9, 0.0f}, {"1x9:" + ones9, kPi / 2}, {"9x9:" + diag, kPi / 4}}) {
    const LinearImage blurred = texture(c.kernel, "b" + std::to_string(n++) + ".png");
    ASSERT_EQ(blurred.width, 800u);
    const Shake s = measure(blurred);
    EXPECT_NEAR(s.angle, c.angle, kPi / 24 + 1e-4) << c.kernel;
    EXPECT_GE(s.confidence, 0.18f) << c.kernel;
    // Nine taps in a row have end centres 8 pixels apart. On the diagonal the same nine span about
    // 11.3, so 8 is not expected there.
    if (c.angle != kPi / 4) {
      EXPECT_NEAR(s.length, 8.0f, 1.0f) << c.kernel;
    }
    if (c.angle == 0.0f) {
      const LinearImage fixed = classic_sharpen(blurred, s);
      EXPECT_LT(rms(fixed, sharp), rms(blurred, sharp));
      EXPECT_EQ(fixed.width, blurred.width);
    }
  }
}

TEST_F(Shaken, NothingToMeasure) {
  EXPECT_EQ(measure(test::flat_image(15, 200, 0.3f, 0.3f, 0.3f)).confidence, 0.0f);
  const Shake flat = measure(test::flat_image(600, 600, 0.3f, 0.3f, 0.3f));
  EXPECT_EQ(flat.confidence, 0.0f);
  EXPECT_EQ(flat.length, 0.0f);
  const Shake tiny = measure(test::flat_image(10, 10, 0.3f, 0.3f, 0.3f));
  EXPECT_EQ(tiny.length, 0.0f);
  EXPECT_EQ(tiny.angle, 0.0f);
  // One region only: never trusted.
  LinearImage square = test::magick_picture(
      dir.path,
      "-size 400x400 xc:gray50 -seed 4 +noise Random -colorspace Gray -blur 0x1.2 "
      "-define convolve:scale=! -morphology Convolve 9x1:1,1,1,1,1,1,1,1,1",
      "sq.png");
  ASSERT_EQ(square.width, 400u);
  EXPECT_EQ(measure(square).confidence, 0.0f);
}

TEST(DeblurKernel, Lines) {
  auto one = line(0.1f, 1.0f);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].dx, 0);
  EXPECT_EQ(one[0].dy, 0);
  EXPECT_FLOAT_EQ(one[0].weight, 1.0f);
  auto four = line(4.0f, 0.0f);
  float sum = 0;
  int lo = 0, hi = 0;
  for (const KernelTap& t : four) {
    EXPECT_EQ(t.dy, 0);
    lo = std::min(lo, t.dx), hi = std::max(hi, t.dx);
    sum += t.weight;
  }
  EXPECT_EQ(lo, -2);
  EXPECT_EQ(hi, 2);
  EXPECT_NEAR(sum, 1.0f, 1e-6);
}

TEST(DeblurDeconvolve, OneTapAndNegativeWindows) {
  std::vector<float> obs(30 * 20);
  // 37 and 101 share no factor, so the values pass through all 101 levels before repeating: 0,
  // 0.37, 0.74, 0.10 and so on.
  for (size_t i = 0; i < obs.size(); ++i) obs[i] = float((i * 37) % 101) / 100.0f;
  const std::vector<KernelTap> single = {{0, 0, 1.0f}};
  EXPECT_EQ(deconvolve(obs, 30, 20, single, 12), obs);
  // Bounds cross where the observed values are negative throughout.
  std::vector<float> negative(30 * 20, -0.5f);
  auto out = deconvolve(negative, 30, 20, line(3.0f, 0.5f), 4);
  for (float v : out) ASSERT_TRUE(std::isfinite(v));
}

TEST(DeblurSharpen, GainsBoundedAndDarkPixelsShifted) {
  // Bright bars on black: strong changes near edges, black pixels shifted.
  LinearImage pic = test::flat_image(64, 48, 0.0f, 0.0f, 0.0f);
  for (uint32_t x = 8; x < 64; x += 12) test::paint(pic, x, 0, x + 3, 48, 0.9f, 0.5f, 0.2f);
  pic.camera = "Cam";
  const LinearImage out = classic_sharpen(pic, {6.0f, 0.0f, 1.0f});
  EXPECT_EQ(out.camera, "Cam");
  const std::vector<float> y = luminance(pic);
  for (size_t i = 0; i < y.size(); ++i)
    for (int c = 0; c < 3; ++c) {
      const float before = pic.pixels[i * 4 + c], after = out.pixels[i * 4 + c];
      ASSERT_GE(after, 0.0f);
      // The ratio needs a channel above zero to divide by. Black pixels are shifted instead of
      // scaled, so for them just the lower bound of zero is checked.
      if (y[i] > 0.001f && before > 0.0f) {
        ASSERT_LE(after / before, 4.0f + 1e-4f);
        ASSERT_GE(after / before, 0.25f - 1e-4f);
      }
    }
}

}  // namespace
}  // namespace quenlory::ai::deblur
