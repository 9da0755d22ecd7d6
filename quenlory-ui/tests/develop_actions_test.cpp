// The develop screen's clicks through the functions they call, on a real
// app and catalog file, reading the stored recipe and history with sqlite3.
#include "ui/screens/develop/develop_actions.h"

#include <gtest/gtest.h>

#include "contract/tools.h"
#include "ui/screens/develop/develop_view.h"
#include "ui_fixture.h"

namespace quenlory {
namespace {

using test_ui::AppOnCatalog;
namespace fs = std::filesystem;

// Each test starts with two pictures, one landscape and one portrait, imported into a real catalog
// with one of them open. The pictures must be written before build() runs with the import folder
// set. Results are read back through SQL, so a change that only reached memory would not pass.
class DevelopActions : public AppOnCatalog {
 protected:
  void SetUp() override {
    AppOnCatalog::SetUp();
    picture("scene.jpg", "-size 300x200 gradient:'#203040'-'#d0c0a0'");
    picture("second.jpg", "-size 200x300 xc:'#808080' -fill '#d02020' -draw 'circle 60,90 60,120'");
    o.import_folder = (dir / "pics").string();
    o.view = kEdit;
    build();
    // Loading goes on after build(), so this waits for the photo's texture. The ids and edits
    // below need an open photo.
    ASSERT_TRUE(drain_until([&] { return app->src_tex.has_value(); }));
    id = std::to_string(*app->active_photo);
  }
  std::string rows() { return sql("SELECT COUNT(*) FROM history WHERE photo = " + id); }
  std::string last_label() {
    return sql("SELECT label FROM history WHERE photo = " + id + " ORDER BY id DESC LIMIT 1");
  }
  std::string stored() { return sql("SELECT json FROM recipe WHERE photo = " + id); }
  // Parses the row in the database, not app->recipe, so tests see what would survive a restart.
  Recipe stored_recipe() { return Recipe::from_json_str(stored()); }
  // Runs one pass of the interface without drawing it: EndFrame closes the frame without building
  // render data. ImGui needs the display size and the time step before NewFrame.
  void frame() {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1440, 900);
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    app->ui(ctx);
    ImGui::EndFrame();
  }
  // The open photo's id as text, because it is joined into the SQL strings. It is not updated when
  // a test selects another photo.
  std::string id;
};

TEST_F(DevelopActions, ToolCardsWriteOneStepUnderTheToolsLabel) {
  const ToolDef& light = *tools::find_tool("light");
  auto params = tools::defaults("light");
  params.set("exposure", 0.5);
  // A drag: each frame writes, one step when the button is released.
  app->pointer_down = true;
  // While the pointer is down the writes gather under one pending label, so three values leave the
  // history empty. The flush after release writes one row, holding the last value, 0.5.
  for (double v : {0.1, 0.3, 0.5}) {
    params.set("exposure", v);
    edit_panels::apply_tool_params(*app, light, params);
  }
  EXPECT_EQ(rows(), "0");
  app->pointer_down = false;
  app->flush_pending_label();
  EXPECT_EQ(rows(), "1");
  EXPECT_EQ(last_label(), "Light");
  EXPECT_EQ(stored_recipe().edits.at(0).params.find("exposure")->as_f64(), 0.5);
  // With the pointer up there is nothing to wait for, so the switch is stored at once as the
  // second row.
  edit_panels::switch_tool(*app, light, false);
  EXPECT_FALSE(stored_recipe().edits.at(0).enabled);
  edit_panels::mask_tool(*app, *tools::find_tool("color"));
  EXPECT_EQ(rows(), "2");  // the mask request records nothing
  EXPECT_EQ(app->side_tab, 0);
  EXPECT_EQ(app->status, "Masks now go on Color");
  edit_panels::reset_tool(*app, light);
  EXPECT_EQ(last_label(), "Reset Light");
  // The mask request added a colour edit without a history row. It reaches the stored recipe with
  // the reset, which takes out only the Light edit.
  EXPECT_EQ(stored_recipe().edits.size(), 1u);  // the neutral colour edit stays
}

TEST_F(DevelopActions, EditsListToggleMoveDelete) {
  for (const char* t : {"light", "color", "curves"})
    app->recipe.edits.push_back(Edit::make(t, tools::defaults(t)));
  app->mark_recipe_changed("setup");
  // Positions count from 0 in the order light, color, curves. Color is switched off, then light
  // moves to the end, giving color, curves, light, so the later remove at 2 deletes Light.
  edits_list::toggle(*app, 1, false);
  EXPECT_EQ(last_label(), "Edit toggle");
  edits_list::move(*app, 0, 2);
  EXPECT_EQ(last_label(), "Reorder edits");
  edits_list::move(*app, 0, 0);
  EXPECT_EQ(last_label(), "Reorder edits");
  // Three rows are the setup, the toggle and the one real move. Moving an edit onto its own place
  // must not add a step.
  EXPECT_EQ(rows(), "3");
  edits_list::remove(*app, 2);
  EXPECT_EQ(last_label(), "Delete Light");
  auto r = stored_recipe();
  ASSERT_EQ(r.edits.size(), 2u);
  EXPECT_EQ(r.edits[0].tool, "color");
  EXPECT_FALSE(r.edits[0].enabled);
  // Position 1 is curves after the deletion, so opening it has to unfold that tool's card.
  edits_list::open(*app, 1);
  EXPECT_EQ(app->right_panel, 0);
  EXPECT_TRUE(app->expanded_tools.count("curves"));
}

TEST_F(DevelopActions, WhiteBalancePresetsAndAuto) {
  // The as-shot temperature is set by hand, so the 7.53 expected for Daylight does not depend on
  // the picture.
  app->as_shot_kelvin = 5000;
  param_rows::choose_wb(*app, "daylight");
  EXPECT_EQ(last_label(), "White balance: Daylight");
  auto r = stored_recipe();
  ASSERT_EQ(r.edits.size(), 1u);
  EXPECT_DOUBLE_EQ(*r.edits[0].params.find("temp")->as_f64(), 7.53);
  const std::string before = rows();
  app->preview.small.clear();
  // Each pixel is four bytes of RGBA. Fifteen matching pixels are too few for a result, and the
  // sixteenth added further down is enough.
  for (int i = 0; i < 15; ++i)
    app->preview.small.insert(app->preview.small.end(), {90, 100, 140, 255});
  param_rows::choose_wb(*app, "auto");
  EXPECT_EQ(app->status, "No neutral color was found. Use the dropper on something gray.");
  // A failed search only sets the status text; the recipe and the history stay as they were.
  EXPECT_EQ(rows(), before);
  app->preview.small.insert(app->preview.small.end(), {90, 100, 140, 255});
  param_rows::choose_wb(*app, "auto");
  EXPECT_EQ(last_label(), "White balance: Auto");
  // The sampled pixels lean to blue (90, 100, 140), so neutralising them takes a warmer
  // temperature than the Daylight value stored before.
  EXPECT_GT(*stored_recipe().edits[0].params.find("temp")->as_f64(), 7.53);
}

TEST_F(DevelopActions, CropPanelButtonsAndCancel) {
  // Entering crop mode has to come first, as it remembers the geometry that a cancel goes back to.
  crop_panel::enter_crop(*app);
  crop_panel::choose_ratio(*app, "3:2");
  EXPECT_EQ(last_label(), "Crop: 3:2");
  EXPECT_EQ(stored_recipe().geometry.aspect, "3:2");
  crop_panel::swap_sides(*app);
  EXPECT_EQ(last_label(), "Crop: swap sides");
  EXPECT_EQ(stored_recipe().geometry.aspect, "2:3");
  crop_panel::turn(*app, +1);
  EXPECT_EQ(last_label(), "Turn right");
  // A copy taken after the turn, so the two flips are measured against the turned crop and not the
  // default one.
  const Geometry turned = app->recipe.geometry;
  crop_panel::flip(*app, true);
  crop_panel::flip(*app, true);
  EXPECT_EQ(last_label(), "Flip");
  EXPECT_NEAR(app->recipe.geometry.crop[0], turned.crop[0], 1e-6);
  const std::string steps = rows();
  crop_panel::leave_crop(*app, false);
  EXPECT_EQ(last_label(), "Crop: cancelled");
  // Cancelling adds a step that restores the old geometry. It does not delete the steps made in
  // between, so they stay in the history.
  EXPECT_EQ(std::stoi(rows()), std::stoi(steps) + 1);
  EXPECT_EQ(stored_recipe().geometry, Geometry{});
  EXPECT_FALSE(app->crop_mode);
  // Reset on an untouched geometry and a cancel without changes write nothing.
  crop_panel::enter_crop(*app);
  crop_panel::reset(*app);
  crop_panel::leave_crop(*app, false);
  // The count is still the earlier one plus the single cancel, so neither the reset nor the second
  // cancel wrote a row.
  EXPECT_EQ(std::stoi(rows()), std::stoi(steps) + 1);
}

TEST_F(DevelopActions, SuggestionsBelongToOnePhoto) {
  ASSERT_EQ(app->photos.size(), 2u);
  crop_panel::enter_crop(*app);
  // The state is filled by hand as a finished search would leave it, so the test does not depend
  // on what the search finds.
  app->develop.crop.suggestions = {{"1:1", "Centers the main detail", {0.1f, 0.1f, 0.5f, 0.5f}}};
  app->develop.crop.marked_suggestion = 0;
  app->develop.crop.level_note = "The photo is already level.";
  app->develop.crop.searched = true;
  for (const Photo& p : app->photos)
    if (p.id != *app->active_photo) app->select_photo(p.id);
  // Suggested crops and the level note describe one picture. Carried over to another photo, they
  // would offer crops that do not suit it.
  EXPECT_TRUE(app->develop.crop.suggestions.empty());
  EXPECT_FALSE(app->develop.crop.marked_suggestion);
  EXPECT_EQ(app->develop.crop.level_note, "");
  EXPECT_FALSE(app->develop.crop.searched);
}

TEST_F(DevelopActions, LayersPickedPictureAdjustmentScopeAndPlacing) {
  const fs::path logo = dir / "logo.png";
  // The logo lies outside the imported pics folder, so it can enter the recipe only through the
  // dialog.
  ASSERT_EQ(std::system(("convert -size 40x20 xc:'#e02010' '" + logo.string() + "'").c_str()), 0);
  // A cancelled dialog writes nothing.
  app->file_dialog = [](const FileDialogRequest&) { return std::optional<fs::path>(); };
  edit_panels::add_picture_layer(*app);
  EXPECT_EQ(rows(), "0");
  FileDialogRequest asked;
  // The replaced dialog keeps the request for the title check and answers with the logo at once,
  // so no window has to open.
  app->file_dialog = [&](const FileDialogRequest& r) {
    asked = r;
    return std::optional<fs::path>(logo);
  };
  edit_panels::add_picture_layer(*app);
  EXPECT_EQ(asked.title, "Add a picture as a layer");
  EXPECT_EQ(last_label(), "Layer: logo");
  EXPECT_TRUE(app->develop.placing_layer);
  // The chosen path is also recorded in the catalog's meta table, apart from the recipe that uses
  // it.
  EXPECT_EQ(sql("SELECT value FROM meta WHERE key = 'picked'"),
            "{\"pictures\":[\"" + logo.string() + "\"]}");
  ASSERT_EQ(stored_recipe().layers.size(), 1u);
  // A placing drag: one "logo: placed" step at its end.
  app->pointer_down = true;
  edit_panels::place_drag(*app, 0, 400, 300, 40, 0, 200, 150);
  edit_panels::place_drag(*app, 0, 400, 300, 40, 0, 240, 150);
  app->pointer_down = false;
  // The step is written here and not by the drag calls, so the pointer must be up before this
  // runs.
  edit_panels::place_done(*app);
  EXPECT_EQ(last_label(), "logo: placed");
  // The last drag call decides the stored place: (240 + 40) / 400 = 0.7.
  EXPECT_NEAR(stored_recipe().layers[0].x, 0.7f, 1e-5);
  edit_panels::add_adjustment_layer(*app);
  EXPECT_EQ(last_label(), "Layer: adjustment");
  auto r = stored_recipe();
  ASSERT_EQ(r.layers.size(), 2u);
  EXPECT_EQ(r.layers[1].name, "Adjustment 1");
  // Scoped to the adjustment layer, a slider lands in the layer's edits.
  auto params = tools::defaults("light");
  params.set("contrast", 30.0);
  // The same call edits the photo's own recipe when no layer is in scope. Adding the adjustment
  // layer put it in scope, so the Light edit must land there and the photo's own list stay empty.
  edit_panels::apply_tool_params(*app, *tools::find_tool("light"), params);
  EXPECT_EQ(last_label(), "Light");
  r = stored_recipe();
  EXPECT_TRUE(r.edits.empty());
  ASSERT_EQ(r.layers[1].edits.size(), 1u);
  EXPECT_EQ(r.layers[1].edits[0].tool, "light");
  // The blend again is no change; a delete of the scoped layer ends the scope.
  edit_panels::layer_action(*app, {layers_ui::LayerActionKind::Delete, 1, {}});
  EXPECT_EQ(last_label(), "Delete layer");
  // A scope left pointing at the deleted layer would send the next slider change to a layer that
  // is gone.
  EXPECT_FALSE(app->develop.tools_layer);
}

TEST_F(DevelopActions, FramesDrawEveryStateAndTheDividerFollowsAHeldDrag) {
  app->recipe.edits.push_back(Edit::make("light", tools::defaults("light")));
  // Split, mode 1, comes last on purpose, because the divider drag below needs that view to be
  // showing.
  for (uint8_t view : {0, 2, 1}) {
    edit::set_view_mode(*app, view);
    for (int i = 0; i < 3; ++i) frame();
  }
  EXPECT_GT(app->develop.fit_percent, 0);
  // A held drag across the canvas moves the Split divider.
  ImGuiIO& io = ImGui::GetIO();
  // One frame runs with the pointer in place and the button up, and only then is it pressed. ImGui
  // sees a click as a change between frames, so pressing at once would not give the hover a frame
  // of its own.
  io.MousePos = ImVec2(700, 400);
  frame();
  io.MouseDown[0] = true;
  frame();
  for (float x : {650.0f, 560.0f, 520.0f}) {
    io.MousePos = ImVec2(x, 400);
    frame();
  }
  // The drag ends left of the canvas centre, so the divider must drop below one half, but it may
  // not go under the 0.05 limit.
  EXPECT_LT(app->split_position, 0.5f);
  EXPECT_GE(app->split_position, 0.05f);
  // The release needs a frame of its own to end the drag before crop mode takes over the canvas.
  io.MouseDown[0] = false;
  frame();
  crop_panel::enter_crop(*app);
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_TRUE(app->crop_mode);
}

}  // namespace
}  // namespace quenlory
