// Border sizes, watermark placement and text coverage.
#include "codecs/mark.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace quenlory::mark {
namespace {

TEST(MarkTest, FramedFit) {
  // The sizes are the outer frame and then the picture. 5 percent of 3000 is 150 on each side,
  // giving 4300 x 3300, and the square aspect only grows the short side. A limit of 2000 scales
  // everything by 2000 / 4300, so 3300 becomes 1535 and 4000 becomes 1860. An aspect containing 0
  // and a limit of 0 count as not set.
  struct Case {
    std::optional<std::pair<uint32_t, uint32_t>> aspect;
    std::optional<uint32_t> limit;
    FramedSize want;
  };
  const Case cases[] = {
      {{}, {}, {4300, 3300, 4000, 3000}},
      {std::pair<uint32_t, uint32_t>(1, 1), {}, {4300, 4300, 4000, 3000}},
      {{}, 2000, {2000, 1535, 1860, 1395}},
      {std::pair<uint32_t, uint32_t>(0, 1), {}, {4300, 3300, 4000, 3000}},
      {{}, 0, {4300, 3300, 4000, 3000}},
  };
  for (const auto& c : cases) {
    ExportBorder b{5, {0, 0, 0}, c.aspect};
    EXPECT_EQ(framed_fit(4000, 3000, b, c.limit), c.want);
  }
  // A NaN width acts as no border, so the frame equals the picture.
  ExportBorder nan_border{std::nanf(""), {0, 0, 0}, {}};
  EXPECT_EQ(framed_fit(40, 30, nan_border, {}), (FramedSize{40, 30, 40, 30}));
}

TEST(MarkTest, BorderCentresThePicture) {
  std::vector<float> pic(4 * 2 * 4, 0.5f);
  ExportBorder b{0, {255, 0, 51}, {}};
  // Six by five leaves an odd row over: 3 / 2 rounds down to 1 above the picture, and 2 rows go
  // below.
  Canvas c = add_border_in(4, 2, pic, b, 6, 5);
  ASSERT_EQ(c.width, 6u);
  ASSERT_EQ(c.height, 5u);
  auto at = [&](int x, int y, int ch) { return c.pixels[(size_t(y) * 6 + x) * 4 + ch]; };
  EXPECT_FLOAT_EQ(at(0, 0, 0), 1.0f);
  // Border bytes are divided by 255 and nothing more, so 51 becomes 0.2.
  EXPECT_FLOAT_EQ(at(0, 0, 2), 0.2f);
  EXPECT_FLOAT_EQ(at(1, 1, 0), 0.5f);  // picture at ((6-4)/2, (5-2)/2) = (1, 1)
  EXPECT_FLOAT_EQ(at(4, 2, 1), 0.5f);
  EXPECT_FLOAT_EQ(at(5, 2, 1), 0.0f);
  EXPECT_FLOAT_EQ(at(1, 3, 1), 0.0f);
}

TEST(MarkTest, TextMaskCoverage) {
  const TextMask m = text_mask("Hg", 40);
  ASSERT_EQ(m.values.size(), size_t(m.width) * m.height);
  // The line takes 1.025 of the size above the baseline and 0.275 below, 41 and 11 at size 40,
  // plus 8 pixels of padding in total.
  EXPECT_EQ(m.height, uint32_t(std::ceil(1.025f * 40 + 0.275f * 40 + 8)));
  const float peak = *std::max_element(m.values.begin(), m.values.end());
  EXPECT_FLOAT_EQ(peak, 1.0f);  // the stems are fully covered, never more
  // Characters the font lacks leave only the padding, all empty.
  const TextMask none = text_mask("\u4e2d\u6587", 50);
  // The same padding at size 50 is 10, and here it is the whole width.
  EXPECT_EQ(none.width, 10u);
  EXPECT_EQ(none.height, uint32_t(std::ceil(1.025f * 50 + 0.275f * 50 + 10)));
  EXPECT_TRUE(std::all_of(none.values.begin(), none.values.end(), [](float v) { return v == 0; }));
}

// FreeType through ImageMagick renders the same font: the ink of a word
// (the sum of coverage) matches ours when every outline is closed and wound
// the right way up.
TEST(MarkTest, InkMatchesImageMagick) {
  // This is the font file from the build tree, so both renderers work from the same outlines.
  const std::string font =
      std::string(QUENLORY_BINARY_DIR) + "/quenlory-codecs/data/plex_sans_medium.ttf";
  for (const char* word : {"Hg", "Quenlory 2024", "\u00a9 \u00c9t\u00e9"}) {
    const TextMask m = text_mask(word, 64);
    double ours = 0;
    // The padding adds nothing to the sum, so the two canvases need not have the same size.
    for (float v : m.values) ours += v;
    // At a density of 72 one point is one pixel, which makes -pointsize 64 equal to size 64 here.
    // White on black turns the mean times the area into the sum of coverage.
    FILE* p = ::popen(("convert -density 72 -font '" + font +
                       "' -pointsize 64 -background black -fill white label:'" + word +
                       "' -format '%[fx:mean*w*h]' info: 2>/dev/null")
                          .c_str(),
                      "r");
    ASSERT_NE(p, nullptr);
    double theirs = 0;
    // If the command fails it prints no number, its messages being discarded, and the test stops
    // here.
    ASSERT_EQ(std::fscanf(p, "%lf", &theirs), 1);
    ::pclose(p);
    // Two rasterisers differ a little at the edges, hence 3 percent. A missing or wrongly wound
    // outline changes the ink by far more.
    EXPECT_NEAR(ours, theirs, theirs * 0.03) << word;
  }
}

TEST(MarkTest, OverlappingContoursStayCovered) {
  Pen pen;
  for (int k = 0; k < 2; ++k) {  // the same square twice, same winding
    pen.move_to(1, -1);
    pen.line_to(5, -1);
    pen.line_to(5, -5);
    pen.line_to(1, -5);
    pen.close();
  }
  // Each square gives three lines plus the one that close() adds, 4 in all.
  ASSERT_EQ(pen.segments.size(), 8u);
  EXPECT_EQ(pen.segments[3].y1, 1.0f);  // closed back to the start, y down
  pen.quad_to(0, 0, 2, 2);
  // Curves are stored as short straight lines: 8 for this quadratic and 12 for the cubic below.
  EXPECT_EQ(pen.segments.size(), 16u);
  pen.curve_to(0, 0, 1, 1, 3, 3);
  EXPECT_EQ(pen.segments.size(), 28u);
}

TEST(MarkTest, WatermarkPlacementAndBlanks) {
  ExportOptions o;
  o.watermark = true;
  o.watermark_text = "   ";
  std::vector<float> px(200 * 100 * 4, 0.0f);
  draw_marks(px, 200, 100, o);
  // Text made of spaces counts as blank and leaves the pixels alone.
  EXPECT_TRUE(std::all_of(px.begin(), px.end(), [](float v) { return v == 0; }));

  o.watermark_text = "  Quenlory  ";
  o.watermark_pos = 0;
  o.watermark_opacity = 0;  // still drawn at 5 percent
  draw_marks(px, 200, 100, o);
  float brightest = 0;
  bool right_half_clean = true;
  for (uint32_t y = 0; y < 100; ++y)
    for (uint32_t x = 0; x < 200; ++x) {
      const float v = px[(size_t(y) * 200 + x) * 4];
      brightest = std::max(brightest, v);
      if (x >= 100 && v != 0) right_half_clean = false;
      EXPECT_EQ(px[(size_t(y) * 200 + x) * 4 + 3], 0.0f);  // alpha untouched
    }
  // Full coverage of white at the 5 percent floor adds 0.05 to black. A larger value would mean
  // that overlapping strokes were blended twice.
  EXPECT_NEAR(brightest, 0.05f, 1e-4);
  EXPECT_TRUE(right_half_clean);  // 24 percent of the width, at the top left
}

TEST(MarkTest, BlendClipsOutsideThePicture) {
  TextMask m{3, 3, std::vector<float>(9, 1.0f)};
  std::vector<float> px(2 * 2 * 4, 0.0f);
  // The mask covers x and y from -2 to 0, so only its last pixel falls on the picture, at (0, 0).
  // Its neighbour at px[4] must stay black.
  blend_mask(px, 2, 2, m, -2, -2, 1.0f, 0.5f);
  EXPECT_FLOAT_EQ(px[0], 0.5f);
  EXPECT_FLOAT_EQ(px[4], 0.0f);
}

}  // namespace
}  // namespace quenlory::mark
