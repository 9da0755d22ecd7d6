// The row rules of the blur and background tools, harmony zones, colour
// texts and the grey-world white balance.
#include "ui/screens/develop/param_rows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace quenlory {
namespace {

// Each row asks param_shown about one slider or field. An empty map stands for a tool whose
// parameters were never set, so those rows pin the defaults: blur then hides center, angle and
// focus, and background hides color and feather. A new variant needs both a row that shows its
// fields and one that keeps its neighbours' hidden.
TEST(ParamShown, BlurAndBackgroundVariants) {
  struct Case {
    const char* tool;
    ParamMap params;
    const char* name;
    bool shown;
  } cases[] = {
      {"blur", {}, "center", false},
      {"blur", {}, "angle", false},
      {"blur", {}, "focus", false},
      {"blur", {}, "amount", true},
      {"blur", {{"type", 3.0}}, "center", false},  // not a text: gaussian
      {"blur", {{"type", "tilt"}}, "focus", true},
      {"blur", {{"type", "tilt"}}, "center", true},
      {"blur", {{"type", "tilt"}}, "angle", true},
      {"blur", {{"type", "tilt"}}, "protect", false},
      {"blur", {{"type", "twist"}}, "angle", false},
      {"blur", {{"type", "motion"}}, "center", false},
      {"background", {}, "mode", true},
      {"background", {}, "color", false},
      {"background", {}, "feather", false},
      {"background", {{"mode", "color"}}, "color", true},
      {"background", {{"mode", "color"}}, "imgX", false},
      {"background", {{"mode", "image"}}, "bgBlur", true},
      {"background", {{"mode", "image"}}, "color", false},
      {"light", {}, "center", true},
  };
  // The message names tool and row but not the parameters, so a failing "blur center" has to be
  // matched to its case by the expected value.
  for (const auto& c : cases)
    EXPECT_EQ(param_rows::param_shown(c.tool, c.params, c.name), c.shown)
        << c.tool << " " << c.name;
}

// A slider name splits into a zone number and a label: "midGreen" gives 1 and "Magenta-green". The
// whole name has to match, case included, so "midred" and "highBlueX" give nothing.
TEST(HarmonyZone, NineSlidersOnly) {
  auto z = param_rows::harmony_zone("midGreen");
  ASSERT_TRUE(z);
  EXPECT_EQ(z->first, 1);
  EXPECT_EQ(z->second, "Magenta-green");
  EXPECT_EQ(param_rows::harmony_zone("highBlue")->first, 2);
  EXPECT_EQ(param_rows::harmony_zone("shadowRed")->second, "Cyan-red");
  for (const char* other : {"warmth", "midred", "shadow", "highBlueX", ""})
    EXPECT_FALSE(param_rows::harmony_zone(other)) << other;
}

TEST(HexToRgb, ReadsSixDigitsOnly) {
  param_rows::Rgb want{0x1a, 0x2b, 0xfc};
  for (const char* text : {"1a2bfc", "#1a2bfc", "##1A2BFC", "  #1a2bFc\t"})
    EXPECT_EQ(param_rows::hex_to_rgb(text), want) << text;
  // The last text has six bytes after the hash, four digits and a two-byte letter, so counting
  // bytes is not enough to refuse it.
  for (const char* text : {"#abc", "#1a2bfc00", "#1a2bfg", "#1a 2bf", "", "#", "#1a2b\xc3\xa9"})
    EXPECT_FALSE(param_rows::hex_to_rgb(text)) << text;
  EXPECT_EQ(param_rows::rgb_to_hex(want), "#1a2bfc");
}

std::vector<uint8_t> pixels(size_t n, uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < n; ++i) out.insert(out.end(), {r, g, b, 255});
  return out;
}

TEST(AutoBalance, GreyWorldNeedsSixteenPixels) {
  auto few = pixels(15, 100, 120, 140);
  // With these there are 115 pixels, yet only the first 15 count, one short of the sixteen needed.
  auto dark = pixels(100, 5, 11, 3);  // all below 12: not counted
  few.insert(few.end(), dark.begin(), dark.end());
  EXPECT_FALSE(param_rows::auto_balance(few, 0, 0));
  auto enough = pixels(16, 100, 120, 140);
  auto shift = param_rows::auto_balance(enough, 10, 0);
  ASSERT_TRUE(shift);
  // Blue minus red is 40, and 80 * 40 / 255 rounds to 12.55, which is added to the current 10.
  // Green 120 equals the mean of red and blue, so the second value does not move.
  EXPECT_DOUBLE_EQ(shift->first, 10 + std::round(80 * 40.0 / 255 * 100) / 100);
  EXPECT_DOUBLE_EQ(shift->second, std::round(90 * (-0.0)));
  auto neutral = param_rows::auto_balance(pixels(20, 128, 128, 128), 12.5, -3);
  EXPECT_EQ(*neutral, (std::pair{12.5, -3.0}));
  // Blue is 230 above red, which by the same sum adds about 72 to 95; the result stops at 100, and
  // the second value at -100.
  auto pinned = param_rows::auto_balance(pixels(20, 10, 240, 240), 95, -95);
  EXPECT_EQ(pinned->first, 100);
  EXPECT_EQ(pinned->second, -100);
}

}  // namespace
}  // namespace quenlory
