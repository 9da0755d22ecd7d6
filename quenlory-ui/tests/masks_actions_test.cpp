// Mask commands, brush painting, gradient and crop drags and the canvas
// pickers through the functions the pointer events call, on a real app and
// catalog file; the stored recipe and history read back with sqlite3.
#include <gtest/gtest.h>

#include <fstream>

#include "contract/tools.h"
#include "engine/needs.h"
#include "framing_fixture.h"
#include "ui/dialogs/presets/user_presets.h"
#include "ui/screens/develop/canvas_math.h"
#include "ui/screens/masks/asset_picker.h"
#include "ui/screens/masks/brush_paint.h"
#include "ui/screens/masks/canvas_tools.h"
#include "ui/screens/masks/clone_ui.h"
#include "ui/screens/masks/crop_overlay.h"
#include "ui/screens/masks/gradient_gizmo.h"
#include "ui/screens/masks/masks_ui.h"
#include "ui/screens/masks/point_gizmo.h"
#include "ui_fixture.h"

namespace quenlory {
namespace {

using test_ui::AppOnCatalog;
namespace fs = std::filesystem;

// Fixture with one open photo in the edit view. Tests act on the app in memory, then compare it
// with what reached the catalog: the count and newest label of the photo's history rows, and its
// recipe JSON.
class MasksActions : public AppOnCatalog {
 protected:
  void SetUp() override {
    AppOnCatalog::SetUp();
    // Grey left half; warm red top right, cool blue bottom right.
    picture("scene.png",
            "-size 400x200 xc:'#808080' -fill '#b08070' -draw 'rectangle 200,0 399,99' "
            "-fill '#7080b0' -draw 'rectangle 200,100 399,199'");
    o.import_folder = (dir / "pics").string();
    o.view = kEdit;
    build();
    // The tests need the photo open: the next line dereferences active_photo, and the colour picks
    // need the picture's pixels.
    ASSERT_TRUE(drain_until([&] { return app->src_tex.has_value() && app->active_image; }));
    id = std::to_string(*app->active_photo);
  }
  // The count comes back as text. Tests compare it directly when nothing may be recorded and
  // convert it with stoi when a certain number of rows must be added.
  std::string rows() { return sql("SELECT COUNT(*) FROM history WHERE photo = " + id); }
  std::string last_label() {
    return sql("SELECT label FROM history WHERE photo = " + id + " ORDER BY id DESC LIMIT 1");
  }
  // Takes an SQLite JSON path, where [#-1] is the last array element. JSON true and false come
  // back as "1" and "0", and a missing value is expected as an empty string.
  std::string json(const std::string& path) {
    return sql("SELECT json_extract(json, '" + path + "') FROM recipe WHERE photo = " + id);
  }
  Recipe stored() {
    return Recipe::from_json_str(sql("SELECT json FROM recipe WHERE photo = " + id));
  }
  // The index is the position in the menu's list, so reordering the choices changes what these
  // tests add.
  masks_ui::Choice choice(bool ai, size_t i) {
    return (ai ? masks_ui::ai_choices() : masks_ui::shape_choices())[i];
  }
  // Needs a mask target whose edit has a mask, since both the slot pointer and the optional are
  // dereferenced unchecked. The reference points into the recipe; copy the mask before adding
  // edits or replacing it.
  const Mask& target_mask() { return **masks_ui::mask_slot(app->recipe, *app->mask_target); }
  std::string id;
  // The photo's place on the canvas as x, y, width and height. A pointer at (400, 200) is
  // therefore ((400 - 100) / 600, (200 - 50) / 300) = (0.5, 0.5) of the photo, and x below 100 or
  // y below 50 is outside it.
  const edit::Box shown{100, 50, 600, 300};
};

TEST_F(MasksActions, AddingPartsMakesOneLightEditAndOneRowEach) {
  // The count before the add is also the index of the edit it appends, which the JSON paths below
  // use.
  const size_t edits = app->recipe.edits.size();
  masks_ui::add_mask_node(*app, choice(false, 0), MaskOp::Add);
  ASSERT_EQ(app->recipe.edits.size(), edits + 1);
  // A copy, because edits pushed later may move the vector's elements; its id is needed again
  // further down.
  const Edit light = app->recipe.edits.back();
  EXPECT_EQ(light.tool, "light");
  EXPECT_EQ(app->status,
            "New Light edit for this mask. Move its sliders, or choose another tool first next "
            "time.");
  EXPECT_TRUE(app->brush_mode);
  EXPECT_TRUE(app->mask_overlay);
  EXPECT_TRUE(app->expanded_tools.count("light"));
  EXPECT_EQ(last_label(), "Mask: Brush");
  EXPECT_EQ(rows(), "1");
  const std::string n = std::to_string(edits);
  EXPECT_EQ(json("$.edits[" + n + "].mask.nodes[0].name"), "Brush");
  EXPECT_EQ(json("$.edits[" + n + "].mask.nodes[0].shape.type"), "brush");
  // The next part joins the same edit; object parts arm the object pick.
  masks_ui::add_mask_node(*app, choice(false, 6), MaskOp::Add);
  // The count is unchanged because the first add left the new Light edit as the mask target.
  EXPECT_EQ(app->recipe.edits.size(), edits + 1);
  EXPECT_TRUE(app->develop.masks.object_pick_armed);
  EXPECT_EQ(app->status,
            "Click the object on the photo. Right-click or Alt-click to take areas away.");
  masks_ui::add_mask_node(*app, choice(true, 13), MaskOp::Subtract);
  EXPECT_EQ(last_label(), "Mask: Background");
  // Background is the subject choice with invert set, so the flag must reach the stored part next
  // to its subtract operation.
  EXPECT_EQ(json("$.edits[" + n + "].mask.nodes[2].invert"), "1");
  EXPECT_EQ(json("$.edits[" + n + "].mask.nodes[2].op"), "subtract");
  EXPECT_EQ(rows(), "3");
  // Part ids continue the edit counter.
  app->recipe.edits.push_back(Edit::make("color", {}));
  const std::string edit_id = app->recipe.edits.back().id;
  app->mask_target = MaskTarget{edit_id, false};
  masks_ui::add_mask_node(*app, choice(false, 1), MaskOp::Add);
  // Edits and parts draw ids from one counter. The first character is dropped and the rest read as
  // hex, so an edit ending in 1f must be followed by a part ending in 20.
  EXPECT_EQ(std::stoul(target_mask().nodes[0].id.substr(1), nullptr, 16),
            std::stoul(edit_id.substr(1), nullptr, 16) + 1);
  // Back to the Light edit, whose mask holds three parts by now.
  app->mask_target = MaskTarget{light.id, false};

  // Removing every part removes the mask and both selections.
  const MaskTarget t = *app->mask_target;
  masks_ui::replace_mask(*app, t, Mask{}, "Mask: part removed");
  // The target and the selected part must go together with the mask, or later actions would refer
  // to something that no longer exists.
  EXPECT_FALSE(app->mask_target);
  EXPECT_FALSE(app->develop.masks.selected_part);
  EXPECT_EQ(json("$.edits[" + n + "].mask"), "");
  // A removed target falls back to a new Light edit.
  app->mask_target = MaskTarget{"n-gone", false};
  masks_ui::add_mask_node(*app, choice(false, 2), MaskOp::Add);
  // Three more than at the start: the first Light edit, the color edit pushed by hand and the
  // Light edit made just now.
  EXPECT_EQ(app->recipe.edits.size(), edits + 3);
  EXPECT_EQ(last_label(), "Mask: Radial gradient");
}

TEST_F(MasksActions, CopyAndPasteGiveFreshIdsAndReplaceTheMask) {
  masks_ui::add_mask_node(*app, choice(false, 6), MaskOp::Add);
  // The object part gets a click point and a result file, so that the paste has something tied to
  // this photo to leave behind.
  Mask& m = masks_ui::target_mask_mut(*app);
  std::get<MaskShape::Object>(m.nodes[0].shape.v) = {{{0.4f, 0.5f, 1}}, "/tmp/x.png"};
  masks_ui::add_mask_node(*app, choice(false, 1), MaskOp::Add);
  // Copied by value, so its ids can still be compared after the recipe has changed.
  const Mask source = target_mask();
  masks_ui::copy_mask(*app, source);
  EXPECT_EQ(app->status, "Mask copied \xE2\x80\x94 paste it on another edit or photo");
  // Taken after the copy, so the sum at the end would also show a row written by it.
  const std::string before = rows();

  // Two more edits, each with a mask of its own, then the paste onto each.
  app->recipe.edits.push_back(Edit::make("color", tools::defaults("color")));
  app->mask_target = MaskTarget{app->recipe.edits.back().id, false};
  // Three parts are in place before the paste. Finding two afterwards proves that the paste
  // replaces the mask instead of appending to it.
  for (int i = 0; i < 3; ++i) masks_ui::add_mask_node(*app, choice(true, 0), MaskOp::Add);
  masks_ui::paste_mask(*app);
  const Mask first = target_mask();
  ASSERT_EQ(first.nodes.size(), 2u);
  // A paste selects the last part of the new mask.
  EXPECT_EQ(app->develop.masks.selected_part, first.nodes[1].id);
  // The object part arrives without its points and file, while its place in the part list is kept.
  EXPECT_EQ(std::get<MaskShape::Object>(first.nodes[0].shape.v), MaskShape::Object{});
  EXPECT_EQ(last_label(), "Mask: pasted");
  // The second paste goes onto the same edit. It must draw new ids again and not reuse those of
  // the first paste.
  masks_ui::paste_mask(*app);
  const Mask second = target_mask();
  for (const MaskNode& a : first.nodes)
    for (const MaskNode& b : second.nodes) EXPECT_NE(a.id, b.id);
  for (const MaskNode& a : source.nodes)
    for (const MaskNode& b : first.nodes) EXPECT_NE(a.id, b.id);
  // Three rows for the added parts and two for the pastes; pushing the color edit straight into
  // the recipe records none.
  EXPECT_EQ(std::stoi(rows()), std::stoi(before) + 3 + 2);
  EXPECT_EQ(stored().edits.back().mask, second);
}

TEST_F(MasksActions, BrushDragsMakeOneRowAndSeparateStrokes) {
  masks_ui::add_mask_node(*app, choice(false, 0), MaskOp::Add);
  const std::string before = rows();
  // The press carries no position. Points come from the drag calls, and the release is what
  // records the row.
  canvas_tools::brush_press(*app);
  for (float x : {200.f, 220.f, 240.f}) canvas_tools::brush_drag(*app, shown, x, 100);
  canvas_tools::brush_release(*app);
  EXPECT_EQ(std::stoi(rows()), std::stoi(before) + 1);
  EXPECT_EQ(last_label(), "Brush Mask");
  // A drag that starts outside the photo begins its own stroke when it enters.
  canvas_tools::brush_press(*app);
  // At (20, 20) the pointer is left of and above the photo, so this step adds no point.
  canvas_tools::brush_drag(*app, shown, 20, 20);
  canvas_tools::brush_drag(*app, shown, 400, 300);
  canvas_tools::brush_drag(*app, shown, 410, 300);
  canvas_tools::brush_release(*app);
  const auto& strokes = std::get<MaskShape::Brush>(target_mask().nodes[0].shape.v).strokes;
  // The second drag must not extend the first stroke, although both go into the same brush part.
  ASSERT_EQ(strokes.size(), 2u);
  EXPECT_EQ(strokes[0].points.size(), 3u);
  // Two of the three drag steps were over the photo. The first of them, at x = 400, gives (400 -
  // 100) / 600 = 0.5.
  EXPECT_EQ(strokes[1].points.size(), 2u);
  EXPECT_NEAR(strokes[1].points[0][0], 0.5f, 1e-6);
  EXPECT_FALSE(strokes[0].erase);
  // A press and release outside the photo changes nothing.
  const std::string now = rows();
  canvas_tools::brush_press(*app);
  canvas_tools::brush_drag(*app, shown, 5, 5);
  canvas_tools::brush_release(*app);
  EXPECT_EQ(rows(), now);
  // Erase mode marks the stroke.
  app->develop.masks.erase_mode = true;
  canvas_tools::brush_press(*app);
  canvas_tools::brush_drag(*app, shown, 300, 200);
  canvas_tools::brush_release(*app);
  // The stored shape must equal the one in memory, so the release saves the complete stroke list.
  EXPECT_EQ(stored().edits.back().mask->nodes[0].shape, target_mask().nodes[0].shape);
  // Index 2 is the third stroke, which also shows that the press outside the photo left no empty
  // stroke behind.
  EXPECT_TRUE(std::get<MaskShape::Brush>(target_mask().nodes[0].shape.v).strokes[2].erase);
}

TEST_F(MasksActions, StrokeListsAndTheMaskStayApart) {
  // Painting the erase list after a stroke row stores source coordinates.
  app->recipe.geometry.crop = {0.5f, 0, 0.5f, 1};
  // No erase edit exists yet. Painting into the named list creates it, as the stored path below
  // reads it from the last edit.
  stroke_paint::toggle_target(*app, "erase", "strokes");
  ASSERT_TRUE(app->brush_mode);
  canvas_tools::brush_press(*app);
  canvas_tools::brush_drag(*app, shown, 100, 50);  // the shown photo's top-left corner
  canvas_tools::brush_release(*app);
  EXPECT_EQ(last_label(), "Erase: marked");
  // The crop starts at half the source width, so the shown left edge, 0, is stored as 0.5 + 0 *
  // 0.5 = 0.5.
  EXPECT_NEAR(std::stod(json("$.edits[#-1].params.strokes[0].points[0][0]")), 0.5, 1e-5);
  // "+ Brush" after that paints the mask, not the erase list.
  masks_ui::add_mask_node(*app, choice(false, 0), MaskOp::Add);
  // A stroke target left set would send the next drag into the erase list instead of the mask.
  EXPECT_FALSE(app->develop.masks.stroke_target);
  canvas_tools::brush_press(*app);
  canvas_tools::brush_drag(*app, shown, 300, 200);
  canvas_tools::brush_release(*app);
  EXPECT_EQ(last_label(), "Brush Mask");
  EXPECT_EQ(std::get<MaskShape::Brush>(target_mask().nodes[0].shape.v).strokes.size(), 1u);
  // The edit is looked up by tool because its position depends on what was added after it.
  const Edit* erase = nullptr;
  for (const Edit& e : app->recipe.edits)
    if (e.tool == "erase") erase = &e;
  ASSERT_TRUE(erase);
  // Still one stroke, so the mask drag did not reach this list.
  EXPECT_EQ(erase->params.find("strokes")->as_array()->size(), 1u);
  // Dodge and burn into a new edit made from the tool's defaults.
  stroke_paint::toggle_target(*app, "dodgeburn", "dark");
  canvas_tools::brush_press(*app);
  canvas_tools::brush_drag(*app, shown, 300, 200);
  canvas_tools::brush_release(*app);
  EXPECT_EQ(last_label(), "Dodge and burn: darken");
  EXPECT_EQ(json("$.edits[#-1].tool"), "dodgeburn");
  // An edit made by painting starts enabled, otherwise the stroke would have no visible effect.
  EXPECT_EQ(json("$.edits[#-1].enabled"), "1");
}

TEST(StrokeLists, ClearingEraseStrokesBlanksTheResult) {
  ParamMap params = tools::defaults("erase");
  Stroke s;
  s.points = {{0.2f, 0.2f}};
  // The true starts a new stroke in the list; false would extend the last one.
  stroke_paint::add_point(params, "strokes", true, s);
  params.set("result", JsonValue("ai-results/x.png"));
  params.set("maskAsset", JsonValue("ai-results/m.png"));
  stroke_paint::clear_list("erase", "strokes", params);
  EXPECT_TRUE(params.find("strokes")->as_array()->empty());
  // The keys stay and hold empty strings, which is why the lookups can be dereferenced.
  EXPECT_EQ(*params.find("result")->as_string(), "");
  EXPECT_EQ(*params.find("maskAsset")->as_string(), "");
}

TEST_F(MasksActions, AGradientDragOfManyFramesIsOneRow) {
  masks_ui::add_mask_node(*app, choice(false, 2), MaskOp::Add);
  const std::string before = rows();
  // The centre handle sits in the middle of the shown photo.
  ASSERT_TRUE(gradient_gizmo::press(*app, shown, 400 + 4, 200 - 3));
  for (int i = 1; i <= 5; ++i) {
    // Cleared before each step, so a move that fails to ask for a new render is noticed.
    app->rerender = false;
    // The pointer advances 20 points a frame, and the last two arguments give that step: five
    // frames cover 100 points, from 400 to 500.
    gradient_gizmo::move(*app, shown, 400 + 20.f * i, 200, 20, 0);
    EXPECT_TRUE(app->rerender);
  }
  // The moves change the recipe in memory but leave the history alone until the release.
  EXPECT_EQ(rows(), before);
  gradient_gizmo::release(*app);
  EXPECT_EQ(std::stoi(rows()), std::stoi(before) + 1);
  EXPECT_EQ(last_label(), "Mask: radial gradient");
  const auto& r = std::get<MaskShape::Radial>(target_mask().nodes[0].shape.v);
  // 100 points of a 600-point photo move the centre from 0.5 to about 0.667.
  EXPECT_NEAR(r.center[0], 0.5f + 100.f / 600, 1e-5);
  // A press away from every handle grabs nothing.
  EXPECT_FALSE(gradient_gizmo::press(*app, shown, 110, 60));
  // A release with nothing grabbed must not record a row.
  gradient_gizmo::release(*app);
  EXPECT_EQ(std::stoi(rows()), std::stoi(before) + 1);
}

TEST_F(MasksActions, CropDragsMeasureFromThePressAndTheRulerStraightens) {
  app->crop_mode = true;
  const std::string before = rows();
  crop_overlay::press(*app, shown, 700, 200);  // the right edge
  crop_overlay::move(*app, shown, 650, 200);
  crop_overlay::move(*app, shown, 640, 200);
  // The width is (640 - 100) / 600 = 0.9. Adding up both distances from the press, 50 and 60,
  // would give about 0.817 instead.
  EXPECT_NEAR(app->recipe.geometry.crop[2], 0.9f, 1e-4);
  crop_overlay::release(*app, 640, 200);
  EXPECT_EQ(std::stoi(rows()), std::stoi(before) + 1);
  EXPECT_EQ(last_label(), "Crop");
  app->develop.crop.ruler = true;
  crop_overlay::press(*app, shown, 200, 200);
  // This line is about 7 points long, which counts as a slip and not as a horizon.
  crop_overlay::release(*app, 205, 205);  // too short: nothing, ruler stays
  EXPECT_TRUE(app->develop.crop.ruler);
  crop_overlay::press(*app, shown, 100, 100);
  crop_overlay::release(*app, 300, 120);
  EXPECT_FALSE(app->develop.crop.ruler);
  EXPECT_EQ(last_label(), "Straighten");
  // The line falls 20 over a run of 200, and atan(20 / 200) is 5.71 degrees.
  EXPECT_NEAR(std::stod(json("$.geometry.angle")), 5.71, 0.01);
}

// The picks read the place under the click on a cropped and turned photo.
TEST_F(MasksActions, PicksReadThroughTheFraming) {
  masks_ui::add_mask_node(*app, choice(false, 3), MaskOp::Add);
  // Adding a colour part arms the pick by itself.
  ASSERT_TRUE(app->develop.masks.color_pick_armed);
  masks_ui::pick_color_at(*app, 0.75f, 0.25f);  // the red patch, unframed
  EXPECT_FALSE(app->develop.masks.color_pick_armed);
  const auto plain = std::get<MaskShape::Color>(target_mask().nodes[0].shape.v).color;
  // The patch's red is about 2.7 times its blue in linear sRGB. The factor 1.5 leaves room for the
  // working primaries and still rules out the grey and blue patches.
  EXPECT_GT(plain[0], plain[2] * 1.5f);
  EXPECT_EQ(last_label(), "Mask: color picked");
  app->sample_wb_at(0.75f, 0.25f);
  // Kept as the reference for the framed pick further down; an empty value would make that
  // comparison meaningless.
  const std::string temp = json("$.edits[#-1].params.temp");
  ASSERT_FALSE(temp.empty());

  // Frames the photo and gives back where the same source place now appears in the shown picture.
  const auto [u, v] = test_ui::frame_turned_half(*app, 0.75f, 0.25f);
  // The place must have moved clearly. If it stayed near (0.75, 0.25), a pick that ignored the
  // framing would pass as well.
  ASSERT_GT(std::abs(u - 0.75f) + std::abs(v - 0.25f), 0.2f);
  // The first pick disarmed itself, so it has to be armed again.
  app->develop.masks.color_pick_armed = true;
  masks_ui::pick_color_at(*app, u, v);
  const auto framed = std::get<MaskShape::Color>(target_mask().nodes[0].shape.v).color;
  for (size_t c = 0; c < 3; ++c) EXPECT_NEAR(framed[c], plain[c], 1e-4);
  // The eyedropper too; a reset first so its write is seen.
  for (Edit& e : app->recipe.edits)
    if (e.tool == "balance") e.params = tools::defaults("balance");
  app->develop.wb_eyedropper = true;
  canvas_tools::pick_wb_at(*app, u, v);
  EXPECT_FALSE(app->develop.wb_eyedropper);
  // Compared as exact text: the same source pixels must lead to the same temperature, framed or
  // not.
  EXPECT_EQ(json("$.edits[#-1].params.temp"), temp);
  // A brightness part takes no colour, and the pick is used up.
  masks_ui::add_mask_node(*app, choice(false, 4), MaskOp::Add);
  const std::string now = rows();
  app->develop.masks.color_pick_armed = true;
  masks_ui::pick_color_at(*app, u, v);
  // The newly added brightness part is the target now, so the click has no colour to set and
  // records nothing.
  EXPECT_EQ(rows(), now);
  EXPECT_FALSE(app->develop.masks.color_pick_armed);
}

TEST_F(MasksActions, CloneSpotsArePlacedBesideAndDraggedInOneRow) {
  // The source goes to the right of a target in the left half and to the left otherwise: at size
  // 0.06 from 0.3 to 0.426 and from 0.5 to 0.374. Size 0.4 would run past the photo, so it stops
  // at 0 or 1.
  struct Case {
    double size;
    float x, from;
  } cases[] = {{0.06, 0.3f, 0.426f}, {0.06, 0.5f, 0.374f}, {0.4, 0.6f, 0.0f}, {0.4, 0.2f, 1.0f}};
  for (const auto& c : cases) {
    app->develop.masks.clone.size = c.size;
    clone_ui::add_spot(*app, {c.x, 0.4f}, 1200.0f / 800);
    const auto spots = clone_ui::spots_of(app->recipe);
    EXPECT_NEAR(clone_ui::spot_point(spots.back(), "from")[0], c.from, 1e-5) << c.x;
    // The source lies beside the target, at the same height.
    EXPECT_NEAR(clone_ui::spot_point(spots.back(), "from")[1], 0.4f, 1e-6);
  }
  EXPECT_EQ(app->recipe.edits.back().tool, "clone");
  // The newest of the four spots is selected, counting from 0.
  EXPECT_EQ(*app->develop.masks.clone.selected, 3u);
  // Records the four spots first, so that the row counted after the drag belongs to the drag
  // alone.
  app->mark_recipe_changed("setup");
  // A stored element that is no object draws at the centre and becomes a record when dragged.
  JsonValue::Array spots = clone_ui::spots_of(app->recipe);
  // A plain string at index 4, after the four real spots.
  spots.push_back(JsonValue("junk"));
  clone_ui::clone_edit(*app).params.set("spots", JsonValue(spots));
  const std::string before = rows();
  clone_ui::press(*app, shown, 400, 200);  // the junk spot's target at the centre
  ASSERT_TRUE(app->develop.masks.clone.grab);
  // The grab's first member is the spot's index.
  EXPECT_EQ(app->develop.masks.clone.grab->first, 4u);
  for (float x : {420.f, 440.f, 460.f}) clone_ui::drag(*app, shown, x, 200);
  EXPECT_EQ(rows(), before);
  clone_ui::release(*app);
  EXPECT_EQ(std::stoi(rows()), std::stoi(before) + 1);
  EXPECT_EQ(last_label(), "Heal a spot");
  EXPECT_EQ(json("$.edits[#-1].params.spots[4].mode"), "heal");
  // The drag covers 60 of 600 points, so the target moves from 0.5 to 0.6. The string has become a
  // record with a mode and a target.
  EXPECT_NEAR(std::stod(json("$.edits[#-1].params.spots[4].to[0]")), 0.6, 1e-5);
  // Placing: a press and a drag beyond 6 points puts the source under the pointer.
  app->develop.masks.clone.placing = true;
  // The flag chooses between the two modes; with heal off, both the label and the stored mode must
  // say clone.
  app->develop.masks.clone.heal = false;
  clone_ui::press(*app, shown, 250, 100);
  clone_ui::drag(*app, shown, 253, 102);  // within 6: the automatic source stays
  // The size is still 0.4 from the last case. A target at 0.25 puts the automatic source on the
  // right, where it stops at the photo's edge, 1.0.
  EXPECT_EQ(clone_ui::spot_point(clone_ui::spots_of(app->recipe).back(), "from")[0], 1.0f);
  // Now 90 points from the press, so the source follows the pointer: (160 - 100) / 600 = 0.1.
  clone_ui::drag(*app, shown, 160, 110);
  clone_ui::release(*app);
  EXPECT_EQ(last_label(), "Clone a spot");
  EXPECT_NEAR(std::stod(json("$.edits[#-1].params.spots[5].from[0]")), 0.1, 1e-5);
  EXPECT_EQ(json("$.edits[#-1].params.spots[5].mode"), "clone");
  // A press outside the photo places nothing.
  clone_ui::press(*app, shown, 20, 20);
  clone_ui::release(*app);
  // Four spots from the cases, the dragged string and the placed clone make six.
  EXPECT_EQ(clone_ui::spots_of(app->recipe).size(), 6u);
}

TEST_F(MasksActions, PointPucksAndPick) {
  // The puck is grabbed without a sunrays edit in place; having the tool expanded is what offers
  // it.
  app->expanded_tools = {"vignette", "sunrays"};
  const std::string before = rows();
  // The sun's puck at its default (0.5, 0.2); dragging it makes the edit.
  ASSERT_TRUE(point_gizmo::press(*app, shown, 400, 50 + 0.2f * 300));
  // The last step lies beyond the right edge at 700: (900 - 100) / 600 is about 1.33 and is stored
  // as 1.0.
  for (float x : {500.f, 650.f, 900.f}) point_gizmo::drag(*app, shown, x, 100);
  point_gizmo::release(*app);
  EXPECT_EQ(std::stoi(rows()), std::stoi(before) + 1);
  EXPECT_EQ(last_label(), "Sun rays");
  EXPECT_EQ(json("$.edits[#-1].tool"), "sunrays");
  EXPECT_EQ(std::stod(json("$.edits[#-1].params.center[0]")), 1.0);
  // A disabled edit keeps its flag; Pick then a click records "Place point".
  app->recipe.edits.push_back(Edit::make("vignette", tools::defaults("vignette")));
  // Switched off to see that placing a point does not enable the edit again.
  app->recipe.edits.back().enabled = false;
  app->develop.masks.point_target = std::pair{std::string("vignette"), std::string("center")};
  // The press reports itself as handled even off the photo, while the armed target waits for a
  // click that lands on it.
  EXPECT_TRUE(point_gizmo::press(*app, shown, 20, 20));  // outside: stays armed
  EXPECT_TRUE(app->develop.masks.point_target);
  EXPECT_TRUE(point_gizmo::press(*app, shown, 250, 125));
  EXPECT_FALSE(app->develop.masks.point_target);
  EXPECT_EQ(last_label(), "Place point");
  EXPECT_EQ(json("$.edits[#-1].enabled"), "0");
  // (250 - 100) / 600 = 0.25.
  EXPECT_NEAR(std::stod(json("$.edits[#-1].params.center[0]")), 0.25, 1e-5);
  // Neither the stored value nor the null default is a point here, so the photo's centre is used.
  ParamMap junk;
  junk.set("center", JsonValue("x"));
  EXPECT_EQ(point_gizmo::point_value(junk, "center", JsonValue(nullptr)),
            (std::array<float, 2>{0.5f, 0.5f}));
}

TEST_F(MasksActions, PlacingMovesOnSlowDragsAndPickerChoices) {
  app->expanded_tools = {"overlay"};
  // While this is set, canvas drags move the named tool's picture.
  app->develop.masks.placing_asset = "overlay";
  const std::string before = rows();
  asset_picker::place_press(*app, 300, 200);
  // Forty frames of a quarter point each: every step alone would round away.
  for (int i = 1; i <= 40; ++i) asset_picker::place_drag(*app, shown, 300 + 0.25f * i, 200);
  asset_picker::place_release(*app);
  EXPECT_EQ(std::stoi(rows()), std::stoi(before) + 1);
  EXPECT_EQ(last_label(), "Overlay");
  // A full width counts 200 units, so 10 / 600 * 200 = 3.33, kept to one decimal as 3.3. The small
  // steps must add up before they are rounded.
  EXPECT_NEAR(std::stod(json("$.edits[#-1].params.x")), 3.3, 1e-9);  // 10 points of 600
  // Choosing: amount up from 0 only; built-in objects bring their placement.
  ParamMap params = tools::defaults("overlay");
  params.set("amount", JsonValue(0.0));
  asset_picker::choose(*app, "overlay", "asset", "moon-full", params);
  // An amount of 0 would leave the chosen picture invisible, so choosing raises it to 100.
  EXPECT_EQ(params.find("amount")->as_f64(), 100.0);
  EXPECT_EQ(params.find("scale")->as_f64(), 22.0);
  params.set("amount", JsonValue(40.0));
  params.set("scale", JsonValue(5.0));
  asset_picker::choose(*app, "overlay", "asset", "/home/me/own.png", params);
  // A non-zero amount is the user's setting and stays, and a file of the user's own brings no
  // scale that would replace the 5.
  EXPECT_EQ(params.find("amount")->as_f64(), 40.0);
  EXPECT_EQ(params.find("scale")->as_f64(), 5.0);
}

TEST_F(MasksActions, AddedFilesAreRecordedAndBadLutsAreSaid) {
  const fs::path cube = dir / "pics" / "bad.cube";
  // A LUT of size 2 needs 2 * 2 * 2 = 8 rows and this one has a single row. The temporary stream
  // closes at the end of the statement, so the file is complete when it is read.
  std::ofstream(cube) << "LUT_3D_SIZE 2\n0 0 0\n";
  std::string value;
  EXPECT_FALSE(asset_picker::add_file(*app, "lut", cube, value));
  EXPECT_TRUE(value.empty());
  // The busy note must be cleared on the failure path too.
  EXPECT_TRUE(app->busy_note.empty());
  // rfind with position 0 tests for a prefix; the reason after the colon is left open.
  EXPECT_EQ(app->status.rfind("Could not read " + cube.string() + ": ", 0), 0u) << app->status;
  const fs::path pic = picture("mine.png", "-size 40x30 xc:'#3060a0'");
  ASSERT_TRUE(asset_picker::add_file(*app, "image", pic, value));
  EXPECT_EQ(value, pic.string());
  EXPECT_NE(sql("SELECT value FROM meta WHERE key = 'picked'").find("mine.png"), std::string::npos);
  // Its thumbnail arrives from a thread.
  ASSERT_TRUE(drain_until([&] { return app->develop.asset_thumbs.get(*app, pic) != nullptr; }));
  EXPECT_GT(app->develop.asset_thumbs.get(*app, pic)->width, 0u);
}

TEST_F(MasksActions, AddedLutsAndSkiesAreKeptUnderTheirKindsAcrossARestart) {
  const fs::path cube = dir / "pics" / "orange.cube";
  {
    std::ofstream out(cube);
    out << "LUT_3D_SIZE 2\n";
    // Eight rows, the full count for size 2, so this file is accepted.
    for (int i = 0; i < 8; ++i) out << "1 0.5 0\n";
  }
  // The space in the name checks that the path survives storing and reading back.
  const fs::path sky = picture("red sky.png", "-size 40x30 xc:'#e02020'");
  std::string value;
  ASSERT_TRUE(asset_picker::add_file(*app, "lut", cube, value));
  EXPECT_EQ(value, cube.string());
  ASSERT_TRUE(asset_picker::add_file(*app, "sky", sky, value));
  // One text holds the first LUT, the first sky and the pictures list. The ifnull is needed
  // because joining a NULL in SQL makes the whole result NULL; the empty end shows that the sky
  // was not filed as a picture too.
  EXPECT_EQ(sql("SELECT json_extract(value, '$.luts[0]') || '|' || json_extract(value, "
                "'$.skies[0]') || '|' || ifnull(json_extract(value, '$.pictures'), '') FROM meta "
                "WHERE key = 'picked'"),
            cube.string() + "|" + sky.string() + "|");
  // The first round checks the running app, the second one the app rebuilt from the same catalog.
  for (int restart = 0; restart < 2; ++restart) {
    EXPECT_TRUE(needs::resolve_asset(app->assets, AssetKind::Lut, cube.string())) << restart;
    EXPECT_TRUE(needs::resolve_asset(app->assets, AssetKind::Sky, sky.string())) << restart;
    // A pick counts for its own kind alone: the sky's path is refused as a picture and as a LUT.
    EXPECT_FALSE(needs::resolve_asset(app->assets, AssetKind::Picture, sky.string())) << restart;
    EXPECT_FALSE(needs::resolve_asset(app->assets, AssetKind::Lut, sky.string())) << restart;
    // The picked sky is offered first, with its thumbnail.
    const auto items =
        asset_catalog::items("sky", asset_picker::files_for(app->assets, "sky"), sky.string(),
                             asset_picker::picks_for(app->assets, "sky"));
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items[0].thumbnail, std::optional(sky));
    // The old app is destroyed before a new one opens the same catalog.
    app.reset();
    build();
  }
}

// A separate fixture, because these tests need several photos and do their own setup.
class MaskSelection : public AppOnCatalog {};

TEST_F(MaskSelection, KeptByIdWhenAnotherPhotoOpens) {
  picture("a.png", "-size 60x40 xc:'#808080'");
  picture("b.png", "-size 60x40 xc:'#606060'");
  picture("c.png", "-size 60x40 xc:'#a0a0a0'");
  o.import_folder = (dir / "pics").string();
  o.view = kEdit;
  build();
  const int64_t a = id_of("a.png"), b = id_of("b.png"), c = id_of("c.png");
  ASSERT_TRUE(a && b && c);
  app->open_photo(a);
  masks_ui::add_mask_node(*app, masks_ui::shape_choices()[2], MaskOp::Add);
  ASSERT_TRUE(app->mask_target && app->develop.masks.selected_part);
  // Copies, because opening another photo may change the app's own target and selection.
  const MaskTarget target = *app->mask_target;
  const std::string part = *app->develop.masks.selected_part;
  // The second photo holds the same edit, as after a sync.
  ASSERT_TRUE(app->catalog->set_recipe(b, app->recipe, std::string("Sync")));
  app->open_photo(b);
  ASSERT_TRUE(app->mask_target);
  EXPECT_EQ(app->mask_target->id, target.id);
  EXPECT_EQ(app->develop.masks.selected_part, part);
  // Keeping the id is not enough; it must also lead to a mask slot in the recipe now open.
  EXPECT_TRUE(masks_ui::mask_slot(app->recipe, *app->mask_target));
  // A photo without it: the masks panel drops both, and the next part goes
  // into a new Light edit of that photo.
  app->open_photo(c);
  // The stale selection is dropped while the panel is drawn, so real frames have to run. ImGui
  // needs the display size and time step set before NewFrame.
  ImGuiIO& io = ImGui::GetIO();
  for (int i = 0; i < 2; ++i) {
    io.DisplaySize = ImVec2(1440, 900);
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    app->ui(ctx);
    ImGui::EndFrame();
  }
  EXPECT_FALSE(app->mask_target);
  EXPECT_FALSE(app->develop.masks.selected_part);
  const size_t edits = app->recipe.edits.size();
  masks_ui::add_mask_node(*app, masks_ui::shape_choices()[2], MaskOp::Add);
  ASSERT_EQ(app->recipe.edits.size(), edits + 1);
  EXPECT_EQ(app->recipe.edits.back().tool, "light");
  // The other photo's mask stays as it was.
  const Recipe kept =
      Recipe::from_json_str(sql("SELECT json FROM recipe WHERE photo = " + std::to_string(b)));
  // The slot pointer and the optional behind it are separate checks: the edit must exist and it
  // must have a mask.
  const std::optional<Mask>* slot = masks_ui::mask_slot(kept, target);
  ASSERT_TRUE(slot && *slot);
  // One part, so the part added on the third photo did not reach this recipe.
  EXPECT_EQ((*slot)->nodes.size(), 1u);
}

// Pointer input through the toolkit at the drawn handle and on the photo.
TEST_F(MasksActions, FramesDragTheDrawnHandleAndPaint) {
  ImGuiIO& io = ImGui::GetIO();
  const auto frame = [&] {
    io.DisplaySize = ImVec2(1440, 900);
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    app->ui(ctx);
    ImGui::EndFrame();
  };
  masks_ui::add_mask_node(*app, choice(false, 2), MaskOp::Add);
  // With brush mode on, the drag would paint instead of moving the handle.
  app->brush_mode = false;
  // A few frames let the layout settle before the pointer is aimed.
  for (int i = 0; i < 3; ++i) frame();
  const std::string before = rows();
  // The canvas's centre, where the photo and its radial part are centred.
  const ImVec2 centre(248 + (1440 - 552) / 2.0f, 66 + (900 - 66 - 88) / 2.0f);
  // This works out to (692, 439). A frame runs with the pointer resting there before the button
  // goes down, so the press starts on the handle.
  io.MousePos = centre;
  frame();
  io.MouseDown[0] = true;
  frame();
  for (float dx : {20.f, 40.f, 60.f}) {
    io.MousePos = ImVec2(centre.x + dx, centre.y);
    frame();
  }
  EXPECT_EQ(rows(), before);
  io.MouseDown[0] = false;
  frame();
  EXPECT_EQ(std::stoi(rows()), std::stoi(before) + 1);
  EXPECT_EQ(last_label(), "Mask: radial gradient");
  // The canvas is 888 points wide, so a 60-point drag moves the centre by about 0.07 or more; 0.53
  // avoids depending on the exact photo size.
  EXPECT_GT(std::get<MaskShape::Radial>(target_mask().nodes[0].shape.v).center[0], 0.53f);
  // A brush drag over the photo: one stroke, one row.
  masks_ui::add_mask_node(*app, choice(false, 0), MaskOp::Add);
  frame();
  // Counted after the brush part was added, since that add records its own row.
  const std::string painted = rows();
  io.MousePos = ImVec2(centre.x - 100, centre.y);
  frame();
  io.MouseDown[0] = true;
  // The first step presses without moving, the other three drag.
  for (float dx : {0.f, 20.f, 40.f, 60.f}) {
    io.MousePos = ImVec2(centre.x - 100 + dx, centre.y);
    frame();
  }
  io.MouseDown[0] = false;
  frame();
  EXPECT_EQ(std::stoi(rows()), std::stoi(painted) + 1);
  EXPECT_EQ(last_label(), "Brush Mask");
  // The brush joined the mask that already held the radial part, so it is node 1.
  const auto& strokes = std::get<MaskShape::Brush>(target_mask().nodes[1].shape.v).strokes;
  ASSERT_EQ(strokes.size(), 1u);
  // A lower bound, because the frame of the press may or may not add a point.
  EXPECT_GE(strokes[0].points.size(), 3u);
}

TEST_F(MasksActions, PerMaskMenusSelectTheirRowAndCombineCycles) {
  masks_ui::add_mask_node(*app, choice(false, 1), MaskOp::Add);  // first mask, selected
  const MaskTarget first = *app->mask_target;
  app->recipe.edits.push_back(Edit::make("color", tools::defaults("color")));
  const MaskTarget second{app->recipe.edits.back().id, false};
  app->mask_target = second;
  masks_ui::add_mask_node(*app, choice(false, 2), MaskOp::Add);
  // The first mask is selected again, so the menu action below has to change the selection itself.
  app->mask_target = first;
  // "Subtract" then "Sky" in the second row's menu.
  masks_ui::add_to(*app, second, choice(true, 1), MaskOp::Subtract);
  // Adding from a row's menu makes that row the target, even when another was selected.
  EXPECT_EQ(app->mask_target->id, second.id);
  const Mask& m = target_mask();
  ASSERT_EQ(m.nodes.size(), 2u);
  EXPECT_EQ(m.nodes[1].op, MaskOp::Subtract);
  EXPECT_EQ(std::get<MaskShape::Ai>(m.nodes[1].shape.v).target, Aux::Sky);
  EXPECT_EQ(last_label(), "Mask: Sky");
  // Three combine clicks: back where it started, three rows.
  const std::string before = rows();
  for (int i = 0; i < 3; ++i) {
    // The change is made on a copy and handed over whole, so each click records its own row.
    Mask work = target_mask();
    work.nodes[0].op = masks_ui::next_op(work.nodes[0].op);
    masks_ui::replace_mask(*app, second, work, "Mask: combine");
  }
  EXPECT_EQ(target_mask().nodes[0].op, MaskOp::Add);
  EXPECT_EQ(std::stoi(rows()), std::stoi(before) + 3);
  // The panel lists both masks.
  const auto list = masks_ui::all_masks(app->recipe);
  EXPECT_EQ(list.size(), 2u);
}

}  // namespace
}  // namespace quenlory
