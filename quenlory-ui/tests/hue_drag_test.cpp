// The colour mixer's on-photo drag: the colour the canvas shows, the bands
// of a colour, the values of a drag and one drag on an orange photo.
#include <cmath>

#include "develop_fixture.h"
#include "ui/app/display_sample.h"
#include "ui/screens/develop/hue_drag.h"

namespace quenlory {
namespace {

using display_sample::rgb2020_at;

// Follows the on-photo drag from a pixel to a stored edit: display bytes become a linear Rec. 2020
// colour, the colour becomes weighted bands, and the drag distance becomes values for those bands.
// These steps are first checked alone, without an app. The fixture tests then run a whole drag on
// a generated photo, where start must succeed before drag_to has an effect and stop ends the drag.
TEST(DisplaySample, PixelsAsLinearRec2020) {
  const std::vector<uint8_t> px = {255, 255, 255, 255, 0, 0, 0, 255,
                                   255, 0,   0,   255, 0, 0, 0, 0};  // 2 x 2
  struct Case {
    float u, v;
    std::array<float, 3> want;
  };
  const float nan = std::nanf("");
  // The position times the size gives the pixel, held inside the picture: (0.2, 0.7) falls on
  // column 0, row 1, the red one. (-3, 9) is pulled back to that same pixel.
  const Case cases[] = {
      {0.1f, 0.1f, {1, 1, 1}},
      {0.9f, 0.1f, {0, 0, 0}},
      {0.2f, 0.7f, {0.6274f, 0.0691f, 0.0164f}},
      {-3.0f, 9.0f, {0.6274f, 0.0691f, 0.0164f}},  // nearest edge pixel
      {1.0f, -1.0f, {0, 0, 0}},
      {nan, nan, {1, 1, 1}},  // top left
  };
  for (const Case& c : cases) {
    auto got = rgb2020_at(px, 2, 2, c.u, c.v);
    ASSERT_TRUE(got) << c.u << "," << c.v;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR((*got)[i], c.want[i], 1e-4) << c.u << "," << c.v;
  }
  // Eight bytes hold only the top row, while (0.9, 0.9) asks for the fourth pixel at byte 12, so
  // there is no colour instead of a read past the end.
  EXPECT_FALSE(rgb2020_at({px.data(), 8}, 2, 2, 0.9f, 0.9f));  // beyond the bytes
  EXPECT_TRUE(rgb2020_at(px, 0, 0, 0.5f, 0.5f));               // no size reads the first
}

TEST(HueDrag, BandsOfAColour) {
  // Equal channels have no hue, so no band answers; negative channels give none either.
  EXPECT_TRUE(hue_drag::bands_at(0.5f, 0.5f, 0.5f).empty());
  EXPECT_TRUE(hue_drag::bands_at(-1.0f, -1.0f, -1.0f).empty());
  // Halfway between the orange and yellow centres: both, orange first.
  auto both = hue_drag::bands_at(0.4189144f, 0.32561619f, 0.15100346f);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].first, 1);
  EXPECT_EQ(both[1].first, 2);
  // The weights are not shares of a whole: halfway between two centres both bands get about 1, not
  // a half each.
  EXPECT_NEAR(both[0].second, 1.0, 1e-3);
  EXPECT_NEAR(both[1].second, 1.0, 1e-2);
  // At the green centre: green alone.
  auto green = hue_drag::bands_at(0.27500194f, 0.39770626f, 0.23802412f);
  // Bands without influence are left out of the list, not returned with weight zero.
  ASSERT_EQ(green.size(), 1u);
  EXPECT_EQ(green[0].first, 3);
  EXPECT_NEAR(green[0].second, 1.0, 1e-9);
}

TEST(HueDrag, ValuesOfADrag) {
  const hue_drag::Bands orange = {{1, 1.0}};
  struct Case {
    double start;
    bool fine;
    float distance;
    double want;
  };
  // A point of drag is worth 0.5, or 0.05 when fine. The sum is rounded and held to -100 to 100:
  // 12.4 + 0.5 = 12.9 gives 13, and -99.6 - 20 = -119.6 gives -100.
  const Case cases[] = {{0, false, 100, 50},   {0, true, 100, 5},    {0, false, 500, 100},
                        {0, false, -100, -50}, {12.4, false, 1, 13}, {-99.6, false, -40, -100}};
  for (const Case& c : cases) {
    auto v = hue_drag::drag_values(orange, {c.start}, 'S', c.fine, c.distance);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].first, "orangeS");
    EXPECT_EQ(v[0].second, c.want) << c.start << " " << c.distance;
  }
  auto two = hue_drag::drag_values({{1, 1.0}, {2, 0.5}}, {0}, 'H', false, 100);
  EXPECT_EQ(two.size(), 1u);  // one start value: one band
  EXPECT_EQ(hue_drag::status_line({{"orangeS", 12}, {"yellowS", -3}}),
            "orangeS +12 \xC2\xB7 yellowS -3");
}

class HueDragOnPhoto : public test_ui::DevelopOnCatalog {};

TEST_F(HueDragOnPhoto, OrangePatchDraggedUpRaisesOrangeSaturation) {
  // The photo is one flat colour, so the exact place of the press does not matter.
  open("p.png", "-size 80x60 xc:'#e08828'");
  app->develop.hue_drag = 'S';
  const int start = rows();
  app->pointer_down = true;
  ASSERT_TRUE(hue_drag::start(*app, 0.5f, 0.5f, 300));
  // Smaller y is up, and each move is measured from the press at 300. The last one is 100 points,
  // worth at most 50; adding up 20, 60 and 100 would give 90 and break the upper bound below.
  for (float y : {280.0f, 240.0f, 200.0f}) hue_drag::drag_to(*app, y, false);
  hue_drag::stop(*app);
  app->pointer_down = false;
  // The moves become one history row only once the pointer is up and the waiting label is written,
  // so rows are counted after this.
  app->flush_pending_label();
  EXPECT_EQ(rows(), start + 1);
  EXPECT_EQ(last_label(), "Color mixer: on-photo drag");
  EXPECT_EQ(app->status.rfind("orangeS +", 0), 0u) << app->status;
  // Reads the stored recipe, so the drag must have been saved and not just shown.
  const Recipe r = Recipe::from_json_str(stored());
  ASSERT_EQ(r.edits.size(), 1u);
  EXPECT_EQ(r.edits[0].tool, "hsl");
  const JsonValue* s = r.edits[0].params.find("orangeS");
  ASSERT_TRUE(s);
  EXPECT_GT(s->as_f64().value(), 25);
  EXPECT_LE(s->as_f64().value(), 50);
  EXPECT_EQ(s->as_f64().value(), std::round(s->as_f64().value()));

  // The clipping view samples the 256-pixel preview.
  app->show_clipping = true;
  auto shown = app->sample_display_rgb(0.5f, 0.5f);
  auto small = rgb2020_at(app->preview.small, app->preview.small_width, app->preview.small_height,
                          0.5f, 0.5f);
  ASSERT_TRUE(shown && small);
  // Exact equality is right here, as both sides sample the same bytes in the same way.
  EXPECT_EQ(*shown, *small);
}

TEST_F(HueDragOnPhoto, AGreyPlaceSaysSoAndChangesNothing) {
  open("p.png", "-size 80x60 xc:'#808080'");
  app->develop.hue_drag = 'L';
  const std::string before = stored();
  const int start = rows();
  // Grey has no band, so start refuses and sets the status; recipe, stored text and history must
  // all stay as they were.
  EXPECT_FALSE(hue_drag::start(*app, 0.5f, 0.5f, 100));
  EXPECT_EQ(app->status, "No color here. Press on a colored place.");
  hue_drag::drag_to(*app, 0, false);  // no record: nothing
  EXPECT_TRUE(app->recipe.edits.empty());
  EXPECT_EQ(stored(), before);
  EXPECT_EQ(rows(), start);
}

}  // namespace
}  // namespace quenlory
