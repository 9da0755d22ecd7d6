// The curves editor's point edits, presets and zone writes.
#include "ui/screens/develop/curves_editor.h"

#include <gtest/gtest.h>

#include "contract/tools.h"

namespace quenlory {
namespace {

using curves_ui::Graph;
// Point positions run from 0 to 1, and this size turns their distances into screen points for the
// grab and remove checks.
constexpr Graph kGraph{280, 152};

TEST(CurvesEditor, AddingOnTheIdentityWritesThreePoints) {
  ParamMap params = tools::defaults("curves");
  // With the key gone, reading has to fall back to the identity line with its two end points.
  params.erase("rgb");
  auto pts = curves_ui::read_points(params, "rgb");
  ASSERT_EQ(pts.size(), 2u);
  auto target = curves_ui::grab_or_add(pts, kGraph, 0.5f, 0.7f);
  // The new point goes in by its x, between the ends, so the returned index is 1 and a drag can
  // carry on with it.
  ASSERT_EQ(target, 1u);
  curves_ui::write_points(params, "rgb", pts);
  auto back = curves_ui::read_points(params, "rgb");
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[0], (CurvePoint{0, 0}));
  EXPECT_EQ(back[1], (CurvePoint{0.5f, 0.7f}));
  EXPECT_EQ(back[2], (CurvePoint{1, 1}));
  // One readable point is the identity.
  params.set("r", JsonValue::Array{JsonValue::Array{0.3, 0.4}, JsonValue("x")});
  EXPECT_EQ(curves_ui::read_points(params, "r").size(), 2u);
}

TEST(CurvesEditor, GrabDragAndRemove) {
  std::vector<CurvePoint> pts{{0, 0}, {0.5f, 0.5f}, {1, 1}};
  // Within 14 points: grabbed, nothing added.
  EXPECT_EQ(curves_ui::grab_or_add(pts, kGraph, 0.52f, 0.5f), 1u);
  EXPECT_EQ(pts.size(), 3u);
  // An end point moves only up and down. The x of 0.3 is ignored, since a curve has to keep
  // covering the whole range from 0 to 1.
  curves_ui::drag_point(pts, 0, 0.3f, 0.2f);
  EXPECT_EQ(pts[0], (CurvePoint{0, 0.2f}));
  curves_ui::drag_point(pts, 2, 0.1f, 0.9f);
  EXPECT_EQ(pts[2], (CurvePoint{1, 0.9f}));
  curves_ui::drag_point(pts, 1, 0.999f, 0.6f);
  // An inner point keeps 0.02 away from its neighbour, so 0.999 is pulled back to 1 - 0.02 = 0.98.
  EXPECT_FLOAT_EQ(pts[1].first, 0.98f);
  // Ends never go; a far double click removes nothing.
  EXPECT_FALSE(curves_ui::remove_near(pts, kGraph, 0, 0.2f));
  EXPECT_FALSE(curves_ui::remove_near(pts, kGraph, 0.2f, 0.9f));
  // The click is 0.01 x 280 = 2.8 points away from the inner point, close enough to remove it.
  EXPECT_TRUE(curves_ui::remove_near(pts, kGraph, 0.97f, 0.6f));
  EXPECT_EQ(pts.size(), 2u);
  EXPECT_FALSE(curves_ui::remove_near(pts, kGraph, 0.5f, 0.5f));
}

TEST(CurvesEditor, DragBetweenCloseNeighboursStaysBetween) {
  std::vector<CurvePoint> pts{{0, 0}, {0.40f, 0.4f}, {0.41f, 0.5f}, {0.43f, 0.6f}, {1, 1}};
  // The neighbours are 0.03 apart, less than two gaps of 0.02. The usual limits would cross, 0.42
  // as the lowest and 0.41 as the highest, so the drag needs another way to keep the point
  // strictly between them.
  for (float x : {0.0f, 0.415f, 1.0f}) {
    curves_ui::drag_point(pts, 2, x, 0.5f);
    EXPECT_GT(pts[2].first, 0.40f);
    EXPECT_LT(pts[2].first, 0.43f);
  }
}

TEST(CurvesEditor, PresetAndZonesTouchOnlyTheirChannel) {
  ParamMap params = tools::defaults("curves");
  // A plain number stands where zones are normally kept as an object. Writing a curve must leave
  // it alone, while writing zone values must replace it with an object.
  params.set("zones", 3.0);
  ParamMap before = params;
  curves_ui::write_points(params, "r", curves_ui::presets()[2].points);
  for (const char* key : {"rgb", "g", "b", "luma", "zones"})
    EXPECT_EQ(*params.find(key), *before.find(key)) << key;
  EXPECT_EQ(curves_ui::read_points(params, "r").size(), 4u);
  curves_ui::set_zone_values(params, "luma", {0, 0, 0, 50});
  const JsonObject* zones = params.find("zones")->as_object();
  ASSERT_TRUE(zones);
  // Only the channel that was written gets an entry; the others are not filled in.
  EXPECT_EQ(zones->size(), 1u);
  EXPECT_EQ(curves::zone_values(params, "luma"), (std::array<float, 4>{0, 0, 0, 50}));
  // The zone lifts the drawn curve's shadows.
  auto pts = curves_ui::read_points(params, "luma");
  // The fourth zone value is 50, and a result above the input of 0.1 shows that it acts on the
  // dark end.
  EXPECT_GT(curves_ui::composite(pts, curves::zone_values(params, "luma"), 0.1f), 0.1f);
}

}  // namespace
}  // namespace quenlory
