// Suggestions of the photo coach for small generated previews.
#include <gtest/gtest.h>

#include "ai/coach.h"
#include "codecs/linear_image.h"

namespace quenlory::coach {
namespace {

struct Rgb {
  std::uint8_t r, g, b;
};

// RGBA bytes whose looked-at pixels (every fourth) are the samples; the
// pixels in between are white, which the coach must not see.
std::vector<std::uint8_t> picture(std::initializer_list<std::pair<int, Rgb>> runs) {
  std::vector<std::uint8_t> out;
  for (const auto& [count, c] : runs) {
    for (int i = 0; i < count; ++i) {
      out.insert(out.end(), {c.r, c.g, c.b, 255});
      for (int k = 0; k < 3; ++k) out.insert(out.end(), {255, 255, 255, 255});
    }
  }
  return out;
}

// Keeps the order of the suggestions, so comparing titles also checks which one comes first.
std::vector<std::string> titles(const std::vector<CoachSuggestion>& list) {
  std::vector<std::string> out;
  for (const auto& s : list) out.push_back(s.title);
  return out;
}

TEST(Coach, RulesOnGeneratedPreviews) {
  const Rgb white{255, 255, 255};
  const Rgb grey{128, 128, 128};
  const Rgb teal{0, 160, 200};
  const Rgb red{230, 60, 40};
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::vector<std::string> titles;
  };
  // Fewer than four bytes hold no pixel and give no suggestion, while the lone grey pixel is
  // judged although its alpha is 0. In the limit case 7 of 50 samples are white, which is 14% and
  // does not yet ask for highlight recovery; 20 of 100 does. The last case shows the suggestion
  // given when no other rule applies.
  const std::vector<Case> cases = {
      {"empty", {}, {}},
      {"three bytes", {10, 10, 10}, {}},
      {"one grey pixel", {128, 128, 128, 0}, {"Add tonal punch", "Boost subtle color"}},
      {"black among white",
       picture({{10, {0, 0, 0}}}),
       {"Lift exposure & shadows", "Boost subtle color"}},
      {"clipped and colourful", picture({{20, white}, {80, red}}), {"Recover bright highlights"}},
      {"bright share on the limit", picture({{7, white}, {43, grey}}), {"Boost subtle color"}},
      {"nothing to fix", picture({{10, white}, {90, teal}}), {"Subtle micro-contrast"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(titles(analyze_photo(c.bytes)), c.titles);
  }
}

TEST(Coach, ValuesAndReasons) {
  auto dark = analyze_photo(picture({{4, {0, 0, 0}}}));
  ASSERT_EQ(dark.size(), 2u);
  EXPECT_EQ(dark[0].tool, "light");
  EXPECT_EQ(dark[0].reason,
            "Overall brightness is low (0% mid-luma); lifting exposure brings back detail.");
  // Mean luma 0 gives (0.44 - 0) x 2.2 = 0.968, and the nearest step of 0.05 is 0.95.
  EXPECT_EQ(dark[0].params, (ParamMap{{"exposure", 0.95}, {"shadows", 28.0}}));
  EXPECT_EQ(dark[1].params, (ParamMap{{"vibrance", 24.0}}));

  auto clipped = analyze_photo(picture({{20, {255, 255, 255}}, {80, {230, 60, 40}}}));
  ASSERT_EQ(clipped.size(), 1u);
  // 20 white samples out of 100 make the 20% in the text.
  EXPECT_EQ(clipped[0].reason,
            "20% of the frame sits near white clipping; pulling highlights restores sky and "
            "cloud texture.");
  EXPECT_EQ(clipped[0].params, (ParamMap{{"contrast", 12.0}, {"highlights", -45.0}}));

  // Luma 0.2835: (0.44 - 0.2835) x 2.2 = 0.344 goes to the nearest 0.05.
  auto dim = analyze_photo(std::vector<std::uint8_t>{128, 60, 30, 255});
  // Just the first suggestion matters here, so the length of the list is left open.
  ASSERT_FALSE(dim.empty());
  EXPECT_EQ(dim[0].params, (ParamMap{{"exposure", 0.35}, {"shadows", 28.0}}));
  // The luma weighs the bytes as they are: 0.2126 x 128 + 0.7152 x 60 + 0.0722 x 30 = 72.3, and
  // over 255 that is 0.2835, shown as 28%.
  EXPECT_EQ(dim[0].reason,
            "Overall brightness is low (28% mid-luma); lifting exposure brings back detail.");
}

TEST(Coach, LinearPictureIsLookedAtAsItsPreview) {
  LinearImage black;
  black.width = 600;
  black.height = 300;
  // Four floats per pixel, with alpha zero as well. The expected titles are those of the black
  // byte preview, so both entry points must agree.
  black.pixels.assign(std::size_t{600} * 300 * 4, 0.0f);
  EXPECT_EQ(titles(analyze_picture(black)),
            (std::vector<std::string>{"Lift exposure & shadows", "Boost subtle color"}));
}

}  // namespace
}  // namespace quenlory::coach
