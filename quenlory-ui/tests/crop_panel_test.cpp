// The crop panel's setters, ratio pills, flips, sizes and level outcome.
#include "ui/screens/develop/crop_panel.h"

#include <gtest/gtest.h>

#include "engine/geometry.h"

namespace quenlory {
namespace {

// The stored angle is held to 45 degrees either way and rounded to two decimals, so 50 becomes 45
// and 1.2345 becomes 1.23. The full-frame crop would stick out of a turned photo, so the setter
// must shrink it as well.
TEST(CropPanel, SetAngleClampsRoundsAndSettles) {
  struct Case {
    float in, stored;
  } cases[] = {{50, 45}, {-50, -45}, {1.2345f, 1.23f}, {-7.5f, -7.5f}};
  for (const auto& c : cases) {
    auto g = crop_panel::set_angle(Geometry{}, 6000, 4000, c.in);
    EXPECT_FLOAT_EQ(g.angle, c.stored) << c.in;
    EXPECT_TRUE(geometry::inside(g, 6000, 4000, g.crop));
  }
  // Perspective moves the photo's edges too, so this setter has to fit the crop again just as the
  // angle setter does.
  auto v = crop_panel::set_vertical(Geometry{}, 6000, 4000, 60);
  EXPECT_FLOAT_EQ(v.vertical, 60);
  EXPECT_TRUE(geometry::inside(v, 6000, 4000, v.crop));
}

TEST(CropPanel, RatioPills) {
  Geometry g;
  g.aspect = "2:3";
  // The 3:2 pill stands for both orientations: a stored 2:3 selects it, and the pill then shows
  // the text as stored.
  auto p = crop_panel::ratio_pill("3:2", g, 3000, 2000);
  EXPECT_TRUE(p.selected);
  EXPECT_EQ(p.text, "2:3");
  EXPECT_FALSE(crop_panel::ratio_pill("free", g, 3000, 2000).selected);
  EXPECT_EQ(crop_panel::ratio_pill("16:9", g, 3000, 2000).text, "16:9");
  EXPECT_EQ(crop_panel::ratio_pill("original", g, 3000, 2000).text, "Original");
  // Aspect text that gives no ratio leaves the crop free, so the Free pill must light up and the
  // panel still shows a selection.
  for (const char* aspect : {"", "inf:1", "x:y"}) {
    g.aspect = aspect;
    auto free = crop_panel::ratio_pill("free", g, 3000, 2000);
    EXPECT_TRUE(free.selected) << aspect;
    EXPECT_EQ(free.text, "Free");
  }
  // Swapping an "original" crop names a pixel ratio no pill holds.
  auto swapped = crop_math::swap_ratio(Geometry{}, 3000, 2000);
  EXPECT_EQ(swapped.aspect, "2000:3000");
  // Equal value is not enough for a match: 2000:3000 reduces to 2:3, yet none of the listed pills
  // may claim it.
  for (auto id : crop_panel::kRatios)
    EXPECT_FALSE(crop_panel::ratio_pill(id, swapped, 3000, 2000).selected) << id;
}

TEST(CropPanel, FlipTwiceRestores) {
  Geometry g;
  g.crop = {0.1f, 0.2f, 0.5f, 0.4f};
  g.horizontal = 12;
  auto once = crop_panel::flip_h(g);
  // The mirrored left edge is 1 - 0.1 - 0.5 = 0.4, the space that was to the right of the crop.
  // The horizontal perspective changes sign with it.
  EXPECT_FLOAT_EQ(once.crop[0], 0.4f);
  EXPECT_FLOAT_EQ(once.horizontal, -12);
  EXPECT_TRUE(once.flipX);
  // Both flips must be their own inverse. The crop gets a tolerance because its mirrored position
  // is computed in floats, while the flags and the perspective must match exactly.
  for (const auto& twice : {crop_panel::flip_h(once), crop_panel::flip_v(crop_panel::flip_v(g))}) {
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(twice.crop[i], g.crop[i], 1e-6);
    EXPECT_EQ(twice.flipX, g.flipX);
    EXPECT_EQ(twice.flipY, g.flipY);
    EXPECT_EQ(twice.horizontal, g.horizontal);
  }
}

TEST(CropPanel, SizesAndTexts) {
  Geometry g;
  g.crop = {0, 0, 0.5f, 0.25f};
  EXPECT_EQ(crop_panel::output_size(g, 6000, 4000), "3000 × 1000 px");
  g.quarter = 1;
  // With a quarter turn the sides are 4000 x 6000 before the crop applies, giving 0.5 x 4000 =
  // 2000 by 0.25 x 6000 = 1500.
  EXPECT_EQ(crop_panel::output_size(g, 6000, 4000), "2000 × 1500 px");
  // The long side is reduced to 512. The short one would shrink to 10 x 512 / 4000, about 1, and
  // is raised to 8. The 300 x 200 photo below is not enlarged.
  EXPECT_EQ(crop_panel::preview_size(Geometry{}, 4000, 10),
            (std::pair<uint32_t, uint32_t>{512, 8}));
  EXPECT_EQ(crop_panel::preview_size(Geometry{}, 300, 200),
            (std::pair<uint32_t, uint32_t>{300, 200}));
  Geometry turned;
  turned.angle = 5;
  turned.crop = {0.1f, 0.1f, 0.5f, 0.5f};
  // With true, the preview drops both the angle and the crop and shows the whole upright photo;
  // with false it keeps the angle.
  auto straight = crop_panel::preview_geometry(turned, true);
  EXPECT_EQ(straight.angle, 0);
  EXPECT_EQ(straight.crop, (std::array<float, 4>{0, 0, 1, 1}));
  EXPECT_EQ(crop_panel::preview_geometry(turned, false).angle, 5);
  EXPECT_EQ(crop_panel::suggestion_text({"original", "Centers the main detail", {}}),
            "Original  ·  Centers the main detail");
}

TEST(CropPanel, LevelOutcomes) {
  Geometry g;
  g.angle = 2;
  auto none = crop_panel::level_with(g, 6000, 4000, std::nullopt);
  EXPECT_FALSE(none.geometry);
  EXPECT_EQ(none.note, "No clear straight line was found. Use the ruler and draw one.");
  // The found 2.04 differs from the current angle of 2 by only 0.04, which counts as level, so no
  // new geometry is returned and no edit follows.
  auto level = crop_panel::level_with(g, 6000, 4000, 2.04f);
  EXPECT_FALSE(level.geometry);
  EXPECT_EQ(level.note, "The photo is already level.");
  auto turned = crop_panel::level_with(g, 6000, 4000, -3.0f);
  ASSERT_TRUE(turned.geometry);
  // The found tilt replaces the angle and is not added to it: starting from 2, a result of -3
  // gives -3, not -1.
  EXPECT_FLOAT_EQ(turned.geometry->angle, -3);
  EXPECT_EQ(turned.note, "");
}

// Search results, the note, the ruler and the remembered geometry are dropped by a reset, while
// the choice of guides has to outlast it.
TEST(CropPanel, StateResetKeepsGuides) {
  crop_panel::CropState s;
  s.guides = 3;
  s.suggestions.push_back({"1:1", "x", {}});
  s.marked_suggestion = 0;
  s.level_note = "n";
  s.searched = s.ruler = true;
  s.geometry_before = Geometry{};
  s.reset();
  EXPECT_EQ(s.guides, 3);
  EXPECT_TRUE(s.suggestions.empty());
  EXPECT_FALSE(s.marked_suggestion || s.geometry_before || s.searched || s.ruler);
  EXPECT_EQ(s.level_note, "");
}

}  // namespace
}  // namespace quenlory
