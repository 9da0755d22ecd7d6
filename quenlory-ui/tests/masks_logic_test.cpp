// The masks' pure parts: slots and labels, summaries and swatches, the
// colour sample, gradient handles and drags, the crop handles and ruler,
// the source mapping of erase strokes and the stroke lists.
#include <gtest/gtest.h>

#include <cmath>

#include "contract/recipe_json.h"
#include "engine/geometry.h"
#include "ui/app/app.h"
#include "ui/dialogs/presets/user_presets.h"
#include "ui/screens/masks/asset_picker.h"
#include "ui/screens/masks/brush_paint.h"
#include "ui/screens/masks/canvas_tools.h"
#include "ui/screens/masks/crop_overlay.h"
#include "ui/screens/masks/gradient_gizmo.h"
#include "ui/screens/masks/masks_ui.h"

namespace quenlory {
namespace {

using gradient_gizmo::HandleKind;

// Gives a mask with a single part that has its own fresh id and otherwise default settings.
Mask one_part(MaskShape shape) {
  Mask m;
  MaskNode n;
  n.id = new_id();
  n.shape = std::move(shape);
  m.nodes.push_back(n);
  return m;
}

TEST(MaskSlots, FindEditsLayerEditsAndLayerMasksInPanelOrder) {
  Recipe r;
  Edit light = Edit::make("light", {});
  light.mask = one_part(MaskShape{MaskShape::Brush{}});
  Edit odd = Edit::make("no-such-tool", {});
  // An empty mask still counts as present: it is listed, and the unknown tool's id serves as its
  // label.
  odd.mask = Mask{};
  r.edits = {light, odd, Edit::make("color", {})};
  Layer sky;
  sky.id = "sky";
  sky.name = "Sky fix";
  Edit curves = Edit::make("curves", {});
  // The same id as the second layer below, so that a lookup has to respect the target's layer
  // flag.
  curves.id = "shared";
  curves.mask = Mask{};
  sky.edits.push_back(curves);
  sky.mask = Mask{};
  Layer same_id;
  same_id.id = "shared";
  same_id.name = "Other";
  r.layers = {sky, same_id};

  const auto list = masks_ui::all_masks(r);
  // Two of the three edits have masks, then come the layer's edit and the layer itself. The color
  // edit and the second layer have none and are left out.
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].label, "Light");
  EXPECT_EQ(list[1].label, "no-such-tool");
  EXPECT_EQ(list[2].label, "Sky fix \xE2\x80\xBA Curves");
  EXPECT_FALSE(list[2].layer);
  EXPECT_EQ(list[3].label, "Sky fix");
  EXPECT_TRUE(list[3].layer);

  // An edit target finds the layer's edit; a layer target with that id only the layer's mask.
  EXPECT_EQ(masks_ui::mask_slot(r, MaskTarget{"shared", false}), &r.layers[0].edits[0].mask);
  // The slot is returned although this layer has no mask, so callers must check the optional as
  // well as the pointer.
  EXPECT_EQ(masks_ui::mask_slot(r, MaskTarget{"shared", true}), &r.layers[1].mask);
  EXPECT_EQ(masks_ui::mask_slot(r, MaskTarget{"gone", false}), nullptr);
}

TEST(MaskTexts, SummariesSwatchesAndPills) {
  Mask m;
  // A mask with default settings gives no text.
  EXPECT_EQ(masks_ui::summary(m), "");
  m.invert = true;
  m.feather = 12.4f;
  m.density = 60;
  // Numbers are shown without decimals, so 12.4 becomes 12; the escaped bytes are the middle dot.
  EXPECT_EQ(masks_ui::summary(m), "Inv \xC2\xB7 F 12 \xC2\xB7 D 60");
  // Inputs are linear and outputs sRGB-encoded: 0.18 encodes to about 0.461, and times 255 that is
  // 118. Values beyond 0 to 1 are clamped.
  struct Case {
    std::array<float, 3> in;
    std::array<uint8_t, 3> out;
  } cases[] = {{{0.18f, 0.18f, 0.18f}, {118, 118, 118}},
               {{0, 0, 0}, {0, 0, 0}},
               {{1, 1, 1}, {255, 255, 255}},
               {{2.0f, -1.0f, -1.0f}, {255, 0, 0}}};
  for (const auto& c : cases) EXPECT_EQ(masks_ui::swatch_bytes(c.in), c.out);
  MaskOp op = MaskOp::Add;
  for (int i = 0; i < 3; ++i) op = masks_ui::next_op(op);
  EXPECT_EQ(op, MaskOp::Add);
  EXPECT_STREQ(masks_ui::op_pill(MaskOp::Subtract), "\xE2\x88\x92 Sub");
}

TEST(MaskChoices, StartValuesAndSettingRows) {
  const auto shapes = masks_ui::shape_choices();
  const auto ais = masks_ui::ai_choices();
  ASSERT_EQ(shapes.size(), 7u);
  ASSERT_EQ(ais.size(), 14u);
  // Positions in these lists matter, as callers pick choices by index.
  const auto& radial = std::get<MaskShape::Radial>(shapes[2].shape.v);
  EXPECT_EQ(radial.radius, (std::array<float, 2>{0.22f, 0.28f}));
  EXPECT_EQ(radial.feather, 50);
  EXPECT_EQ(ais[13].label, "Background");
  EXPECT_TRUE(ais[13].invert);
  EXPECT_EQ(std::get<MaskShape::Ai>(ais[13].shape.v).target, Aux::Subject);
  MaskShape luma = shapes[4].shape;
  // The rows point into luma itself, so a write through a row changes the shape; luma must outlive
  // them.
  auto rows = masks_ui::shape_params(luma);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_STREQ(rows[0].label, "From");
  EXPECT_EQ(rows[0].def, 0);
  EXPECT_EQ(rows[1].def, 100);
  *rows[0].value = 12;
  EXPECT_EQ(std::get<MaskShape::Luma>(luma.v).low, 12);
  // These shapes have no number settings, so the panel has no rows to show.
  for (size_t i : {0u, 1u, 6u}) {
    MaskShape s = shapes[i].shape;
    EXPECT_TRUE(masks_ui::shape_params(s).empty());
  }
}

TEST(MaskChoices, ACarriedMaskGetsFreshIdsAndEmptyObjects) {
  Mask m = one_part(MaskShape{MaskShape::Object{{{0.2f, 0.3f, 1}}, "/x/object.png"}});
  m.nodes.push_back(one_part(MaskShape{MaskShape::Linear{{0, 0}, {1, 1}}}).nodes[0]);
  m.feather = 7;
  // Two calls on the same mask, to see that the ids differ from the source and from each other.
  const Mask a = masks_ui::mask_for_other(m), b = masks_ui::mask_for_other(m);
  ASSERT_EQ(a.nodes.size(), 2u);
  EXPECT_NE(a.nodes[0].id, m.nodes[0].id);
  EXPECT_NE(a.nodes[0].id, b.nodes[0].id);
  EXPECT_EQ(std::get<MaskShape::Object>(a.nodes[0].shape.v), MaskShape::Object{});
  // Shapes other than objects are carried unchanged, as are mask-wide settings such as the
  // feather.
  EXPECT_EQ(a.nodes[1].shape, m.nodes[1].shape);
  EXPECT_EQ(a.feather, 7);
}

TEST(ColorSample, FiveByFiveInLinearLight) {
  LinearImage img;
  img.width = 6;
  img.height = 4;
  // Four floats per pixel, row after row.
  img.pixels.assign(6 * 4 * 4, 0.0f);
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 6; ++x) {
      float* p = img.pixels.data() + (y * 6 + x) * 4;
      p[0] = float(x);  // red counts columns
      p[1] = float(y);  // green counts rows
      // Column 0 is negative, column 1 is NaN and the rest are 2, so bad values fall into the
      // corner sample.
      p[2] = x == 0 ? -1.0f : (x == 1 ? NAN : 2.0f);
    }
  const auto corner = masks_ui::sample_linear_2020(img, 0, 0);  // 3 × 3 block
  ASSERT_TRUE(corner);
  EXPECT_FLOAT_EQ((*corner)[0], 1.0f);
  EXPECT_FLOAT_EQ((*corner)[1], 1.0f);
  // Columns 0 to 2 give (0 + 0 + 2) / 3: bad pixels still count in the divisor.
  EXPECT_FLOAT_EQ((*corner)[2], 2.0f / 3);  // the negative and NaN columns count 0
  // The sample centres on pixel (5, 3) and keeps what lies inside: columns 3 to 5 average 4, rows
  // 1 to 3 average 2.
  const auto edge = masks_ui::sample_linear_2020(img, 1, 1);  // the last column, not past it
  ASSERT_TRUE(edge);
  EXPECT_FLOAT_EQ((*edge)[0], 4.0f);
  EXPECT_FLOAT_EQ((*edge)[1], 2.0f);
  // Ten floats are too few for 6 by 4 pixels, so the sample is refused instead of reading past the
  // end.
  img.pixels.resize(10);
  EXPECT_FALSE(masks_ui::sample_linear_2020(img, 0.5f, 0.5f));
}

TEST(GradientHandles, PlacesAndDrags) {
  MaskShape lin{MaskShape::Linear{{0.5f, 0.15f}, {0.5f, 0.55f}}};
  auto h = gradient_gizmo::handles(lin);
  ASSERT_EQ(h.size(), 3u);
  const edit::Box shown{100, 50, 600, 400};
  EXPECT_FLOAT_EQ(shown.x + h[0].x * shown.w, 400);
  EXPECT_FLOAT_EQ(shown.y + h[0].y * shown.h, 110);
  EXPECT_FLOAT_EQ(shown.y + h[1].y * shown.h, 270);
  // The middle handle lies halfway: (0.15 + 0.55) / 2 = 0.35, and 50 + 0.35 * 400 = 190.
  EXPECT_FLOAT_EQ(shown.y + h[2].y * shown.h, 190);
  gradient_gizmo::drag(lin, HandleKind::Start, {0.5f, -0.2f}, {0, 0});
  // End handles follow the pointer and stop at the photo's edge.
  EXPECT_EQ(std::get<MaskShape::Linear>(lin.v).from[1], 0);
  // The middle handle uses the step, not the position, and moves both ends alike. No clamp
  // applies, so the length is kept: 0 goes to -0.3 and 0.55 to 0.25.
  gradient_gizmo::drag(lin, HandleKind::Middle, {0, 0}, {0, -0.3f});
  EXPECT_LT(std::get<MaskShape::Linear>(lin.v).from[1], 0);      // moved past the edge
  gradient_gizmo::drag(lin, HandleKind::Width, {0, 0}, {0, 0});  // no such handle: nothing
  EXPECT_NEAR(std::get<MaskShape::Linear>(lin.v).to[1], 0.25f, 1e-6);

  MaskShape rad{MaskShape::Radial{{0.5f, 0.5f}, {0.22f, 0.28f}, 0, 50}};
  h = gradient_gizmo::handles(rad);
  ASSERT_EQ(h.size(), 5u);
  EXPECT_NEAR(h[1].x, 0.72f, 1e-6);   // width
  EXPECT_NEAR(h[2].y, 0.78f, 1e-6);   // height
  // The rotate handle sits outside the ellipse: 0.5 + 0.22 * 1.3 = 0.786.
  EXPECT_NEAR(h[3].x, 0.786f, 1e-6);  // rotate
  // Feather 50 puts the inner outline at half the radius: 0.5 - 0.28 * 0.5 = 0.36.
  EXPECT_NEAR(h[4].y, 0.36f, 1e-6);   // edge, on the inner outline above
  const auto& r = std::get<MaskShape::Radial>(rad.v);
  gradient_gizmo::drag(rad, HandleKind::Width, {0.5f, 0.5f}, {0, 0});
  // Dragging onto the centre leaves a small radius, so the ellipse cannot vanish.
  EXPECT_FLOAT_EQ(r.radius[0], 0.01f);
  gradient_gizmo::drag(rad, HandleKind::Edge, {0.5f, 0.5f}, {0, 0});
  // The edge handle at the centre means full feather; beyond the ellipse, 0.4 away against a
  // radius of 0.28, it means none.
  EXPECT_FLOAT_EQ(r.feather, 100);
  gradient_gizmo::drag(rad, HandleKind::Edge, {0.5f, 0.1f}, {0, 0});
  EXPECT_FLOAT_EQ(r.feather, 0);
  gradient_gizmo::drag(rad, HandleKind::Rotate, {0.5f, 0.9f}, {0, 0});
  // Straight down is 90 degrees because y grows downwards.
  EXPECT_NEAR(r.angle, 90, 1e-4);
  gradient_gizmo::drag(rad, HandleKind::Rotate, {0.1f, 0.5f}, {0, 0});
  EXPECT_NEAR(r.angle, 180, 1e-4);
  const auto outline = gradient_gizmo::ellipse_outline(0.2f, 0.1f, 0, shown, {0.5f, 0.5f}, 0.5f);
  // 64 segments plus a last point that repeats the first, which closes the line.
  ASSERT_EQ(outline.size(), 65u);
  EXPECT_NEAR(outline[0][0], 100 + 0.6f * 600, 1e-3);
  EXPECT_NEAR(outline[64][0], outline[0][0], 1e-3);
}

TEST(CropOverlay, HandlesAndRuler) {
  const edit::Box crop{100, 100, 400, 300};
  // The points lie up to 5 away from the drawn edge, inside or outside. Near a corner the corner
  // handle wins over both edges.
  struct Case {
    float x, y;
    const char* handle;
  } cases[] = {{300, 250, "move"}, {103, 250, "l"},  {498, 250, "r"},
               {300, 96, "t"},     {300, 404, "b"},  {95, 95, "tl"},
               {505, 95, "tr"},    {104, 396, "bl"}, {500, 400, "br"}};
  for (const auto& c : cases) {
    const int i = crop_overlay::grab_at(crop, c.x, c.y);
    ASSERT_GE(i, 0) << c.handle;
    EXPECT_STREQ(crop_overlay::crop_handles()[size_t(i)].name, c.handle);
  }
  EXPECT_EQ(crop_overlay::grab_at(crop, 20, 20), -1);
  EXPECT_NEAR(crop_overlay::ruler_turn({100, 100}, {300, 120}), 5.71f, 0.01f);
  // A line closer to vertical is measured against the vertical, so this one turns the other way;
  // drawing a line backwards gives the same turn.
  EXPECT_NEAR(crop_overlay::ruler_turn({100, 100}, {120, 300}), -5.71f, 0.01f);
  EXPECT_NEAR(crop_overlay::ruler_turn({300, 120}, {100, 100}), 5.71f, 0.01f);
}

TEST(StrokeOverlay, SourceMappingAndPaths) {
  stroke_overlay::PhotoMap map;
  map.width = 4000;
  map.height = 2000;
  Stroke s;
  // The second point has one coordinate and stands for a damaged entry.
  s.points = {{1.0f, 0.5f}, {0.25f}};
  s.size = 0.1f;
  const edit::Box shown{0, 0, 1000, 500};
  Stroke plain = map.stroke_to_photo(s, shown);
  EXPECT_NEAR(plain.size, 0.1f, 1e-6);
  EXPECT_NEAR(plain.points[0][0], 1.0f, 1e-5);
  map.geometry.crop = {0, 0, 0.5f, 1};  // the left half, shown 1000 × 1000
  const edit::Box half{0, 0, 1000, 1000};
  Stroke cropped = map.stroke_to_photo(s, half);
  EXPECT_NEAR(cropped.points[0][0], 0.5f, 1e-5);
  // The size is a fraction of the width, so half the width shown halves it in the source.
  EXPECT_NEAR(cropped.size, 0.05f, 1e-6);
  EXPECT_EQ(cropped.points[1].size(), 1u);  // a short entry stays as it is
  // And back: the paths land where the points were painted, at least 2 wide.
  Stroke tiny = cropped;
  tiny.size = 0.0001f;
  tiny.erase = true;
  const auto paths = stroke_overlay::stroke_paths({tiny, Stroke{}}, half, map);
  // The empty stroke gives no path, and the short point is left out of the other one.
  ASSERT_EQ(paths.size(), 1u);
  ASSERT_EQ(paths[0].points.size(), 1u);
  EXPECT_NEAR(paths[0].points[0][0], 1000, 0.1);
  EXPECT_EQ(paths[0].width, 2);
  EXPECT_TRUE(paths[0].erase);
  map.geometry = {};
  // After a quarter turn the shown width comes from the source height, 2000, and the half crop
  // leaves 1000 of it.
  map.geometry.quarter = 1;
  map.geometry.crop = {0, 0, 0.5f, 1};
  EXPECT_NEAR(map.scale(500), 500.0 / 1000 * 4000, 1e-6);  // against the source height
}

TEST(StrokeLists, AddPointAndStaleResult) {
  ParamMap params;
  // A stored value of the wrong type is replaced by a fresh list.
  params.set("strokes", JsonValue("not a list"));
  Stroke s;
  s.points = {{0.1f, 0.2f}};
  s.size = 0.1f;
  stroke_paint::add_point(params, "strokes", true, s);
  s.points = {{0.3f, 0.4f}};
  stroke_paint::add_point(params, "strokes", false, s);
  stroke_paint::add_point(params, "strokes", true, s);
  const auto& list = *params.find("strokes")->as_array();
  // The calls with true start a stroke each; the one with false added its point to the first.
  ASSERT_EQ(list.size(), 2u);
  auto first = recipe_json::read_stroke(list[0]);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->points.size(), 2u);
  // The erase flag is written when set and left out otherwise.
  EXPECT_FALSE(list[0].as_object()->contains("erase"));
  params.set("result", JsonValue("r.png"));
  params.set("maskAsset", JsonValue("m.png"));
  ParamMap other = params;
  // Tools other than erase keep their result when strokes change; for erase it no longer matches
  // the strokes and is blanked.
  stroke_overlay::clear_stale_result("dodgeburn", other);
  EXPECT_EQ(*other.find("result")->as_string(), "r.png");
  stroke_overlay::clear_stale_result("erase", params);
  EXPECT_EQ(*params.find("result")->as_string(), "");
  EXPECT_EQ(*params.find("maskAsset")->as_string(), "");
}

TEST(AssetCatalog, ItemsGroupsAndLabels) {
  const BuiltinAssets::List skies = {{"my-sky", "/a/skies/my-sky.jpg"},
                                     {"stars", "/a/skies/stars.jpg"}};
  auto list = asset_catalog::items("sky", skies, "", {});
  ASSERT_EQ(list.size(), 2u);
  // The known sky comes first although it was passed second; unknown names go to the group Mine at
  // the end.
  EXPECT_EQ(list[0].label, "Stars");
  EXPECT_EQ(list[0].group, "Night");
  EXPECT_EQ(list[1].value, "my-sky");
  EXPECT_EQ(list[1].group, "Mine");
  EXPECT_EQ(asset_catalog::groups(list), (std::vector<std::string>{"Night", "Mine"}));
  EXPECT_EQ(asset_catalog::filtered(list, "Mine").size(), 1u);
  EXPECT_EQ(asset_catalog::groups(asset_catalog::items("sky", {skies[1]}, "", {})).size(), 1u);
  // LUT cells never ask for thumbnails.
  for (const auto& i : asset_catalog::items("lut", {{"pine", "/a/luts/pine.cube"}}, "", {}))
    EXPECT_FALSE(i.thumbnail);
  // A recipe's own path comes first; it is decoded only when it was picked here.
  const auto fifo = asset_catalog::items("image", {}, "/tmp/a-fifo", {});
  ASSERT_EQ(fifo.size(), 1u);
  EXPECT_EQ(fifo[0].label, "a-fifo");
  EXPECT_FALSE(fifo[0].thumbnail);
  const auto picked = asset_catalog::items("image", {}, "/p/mine.jpg", {"/p/mine.jpg"});
  EXPECT_TRUE(picked[0].thumbnail);
  EXPECT_EQ(asset_catalog::label("overlay", "rainbow-double"), "Double rainbow");
  // A leading dot is not taken for an extension, which would leave the label empty.
  EXPECT_EQ(asset_catalog::label("image", "/x/.hidden"), ".hidden");
  EXPECT_EQ(asset_picker::picker_kind("match", "asset"), "image");
  EXPECT_FALSE(asset_picker::picker_kind("match", "amount"));
}

TEST(AssetPlacing, DragStepsAndSkyObjects) {
  ParamMap p;
  asset_catalog::apply_place_drag("overlay", p, 1.0f, 0);
  // A full width would be 200 units; the value stops at 100.
  EXPECT_EQ(p.find("x")->as_f64(), 100.0);
  EXPECT_EQ(p.find("y")->as_f64(), 0.0);
  ParamMap sky;
  asset_catalog::apply_place_drag("sky", sky, 0, 0.7f);
  EXPECT_EQ(sky.find("horizon")->as_f64(), 100.0);
  ParamMap small;
  asset_catalog::apply_place_drag("overlay", small, 0.0002f, 0);  // 0.04: rounds away
  EXPECT_EQ(small.find("x")->as_f64(), 0.0);
  ParamMap none;
  // This tool has no placement, so the drag must not create keys.
  asset_catalog::apply_place_drag("lut", none, 1, 1);
  EXPECT_TRUE(none.empty());
  ParamMap o;
  sky_objects::apply_object_defaults("rainbow", o);
  EXPECT_EQ(*o.find("blend")->as_string(), "screen");
  EXPECT_EQ(o.find("scale")->as_f64(), 100.0);
  EXPECT_EQ(o.find("sky")->as_bool(), false);
  // Applied over the rainbow's values, so the earlier blend must be replaced.
  sky_objects::apply_object_defaults("birds-gulls", o);
  EXPECT_EQ(*o.find("blend")->as_string(), "multiply");
  EXPECT_EQ(o.find("y")->as_f64(), -40.0);
}

}  // namespace
}  // namespace quenlory
