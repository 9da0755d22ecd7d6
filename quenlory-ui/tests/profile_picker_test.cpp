// The camera profile picker: what it shows for each recipe and picture,
// and the step a chosen look writes into the catalog.
#include "ui/screens/develop/profile_picker.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "ui/kit/theme.h"

#include "png_picture.h"
#include "ui/headless/headless.h"
#include "ui_fixture.h"

namespace quenlory {
namespace {

using namespace edit_panels;
using test_ui::AppOnCatalog;
namespace fs = std::filesystem;

// Exercises the camera profile picker at three depths: the label and flags worked out from a
// recipe, the step a choice writes into the catalog, and mouse clicks on the drawn widget.
// profile_facts feeds the widget, and a click on a list entry ends in the same stored step as a
// direct choose_profile call. The catalog tests read the history back through SQL, so they check
// what was stored and not just the recipe in memory.
TEST(ProfilePicker, LabelCustomAndEnabled) {
  struct Case {
    Profile profile;
    std::optional<std::string> asset, name;
    bool loaded, scene;
    const char* label;
    bool custom, enabled;
  } cases[] = {
      {Profile::Vivid, {}, {}, true, true, "Camera Vivid", false, true},
      {Profile::Vivid, "/p/warm.dcp", "Warm Film", true, true, "Warm Film (.dcp)", true, true},
      {Profile::Neutral, "/p/x.dcp", {}, true, true, "Custom .dcp (.dcp)", true, true},
      {Profile::Monochrome, {}, {}, true, false, "Monochrome", false, false},    // a JPEG
      {Profile::Linear, {}, {}, false, false, "Linear (No Tone)", false, true},  // still loading
  };
  for (const Case& c : cases) {
    Recipe r;
    r.profile = c.profile;
    r.profileAsset = c.asset;
    r.profileName = c.name;
    // The two flags work together: loaded without scene data disables the picker (the Monochrome
    // row), while the same missing scene data before loading leaves it enabled (the Linear row).
    // An asset without a name falls back to "Custom .dcp" and still gets the " (.dcp)" suffix.
    const ProfileFacts f = profile_facts(r, c.loaded, c.scene);
    EXPECT_EQ(f.label, c.label);
    EXPECT_EQ(f.custom, c.custom) << c.label;
    EXPECT_EQ(f.enabled, c.enabled) << c.label;
  }
  EXPECT_EQ(kProfileNames.size(), 8u);
  EXPECT_EQ(profile_shown_name(Profile::Classic), "Classic Film");
  EXPECT_EQ(profile_shown_name(Profile::Standard), "Camera Standard");
}

class ProfileOnCatalog : public AppOnCatalog {};

TEST_F(ProfileOnCatalog, AChosenLookDropsTheImportedProfileInOneStep) {
  picture("a.jpg", "-size 300x200 xc:'#806040'");
  o.import_folder = (dir / "pics").string();
  o.view = kEdit;
  build();
  // The picker counts as enabled until the picture is loaded, so the check for a disabled one has
  // to wait for the source texture.
  ASSERT_TRUE(drain_until([&] { return app->src_tex.has_value(); }));
  const std::string id = std::to_string(*app->active_photo);
  EXPECT_FALSE(profile_facts(*app).enabled);  // a JPEG once loaded
  app->recipe.profile = Profile::Vivid;
  app->recipe.profileAsset = "/nowhere/warm.dcp";
  app->recipe.profileName = "Warm Film";
  app->mark_recipe_changed("setup");
  // The choice is written even though the facts above say disabled: the enabled flag guards the
  // widget, not this call.
  choose_profile(*app, Profile::Neutral);
  EXPECT_EQ(sql("SELECT label FROM history WHERE photo = " + id + " ORDER BY id DESC LIMIT 1"),
            "Profile: Camera Neutral");
  // Asset and name have to go along with the old look, or the label would still read "Warm Film
  // (.dcp)" over a Neutral profile.
  const Recipe stored = Recipe::from_json_str(sql("SELECT json FROM recipe WHERE photo = " + id));
  EXPECT_EQ(stored.profile, Profile::Neutral);
  EXPECT_FALSE(stored.profileAsset);
  EXPECT_FALSE(stored.profileName);
  // The same look again changes nothing, so the trail keeps no new step.
  choose_profile(*app, Profile::Neutral);
  // "setup" is one step and the first choice the other; a step for the repeated choice would make
  // 3.
  EXPECT_EQ(sql("SELECT COUNT(*) FROM history WHERE photo = " + id), "2");
}

TEST_F(ProfileOnCatalog, ClicksOnTheDrawnPickerChooseALookOnlyWhenEnabled) {
  picture("a.jpg", "-size 300x200 xc:'#806040'");
  o.import_folder = (dir / "pics").string();
  build(false);
  app->open_photo(app->photos.at(0).id);
  const std::string id = std::to_string(*app->active_photo);
  theme::install_fonts(ctx);
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(500, 400);
  const Palette& p = theme::dark_palette();
  bool enabled = true;
  // Input goes in before NewFrame, which is where ImGui turns the mouse state into hovers and
  // clicks for that frame.
  const auto frame = [&](const std::function<void()>& input) {
    io.DeltaTime = 1.0f / 60.0f;
    if (input) input();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(500, 400));
    ImGui::Begin("panel");
    ImGui::SetCursorScreenPos(ImVec2(20, 40));
    // The loaded argument is the inverse of enabled: with no scene data, loaded = false gives an
    // enabled picker and loaded = true a disabled one.
    const ProfileFacts f = profile_facts(app->recipe, !enabled, false);
    profile_picker(f.enabled, f.label, f.custom, *app, p);
    ImGui::End();
    ImGui::EndFrame();
  };
  // Move, press and release take a frame each, so the item is already hovered when the button goes
  // down.
  const auto click = [&](ImVec2 at) {
    frame([&] { io.MousePos = at; });
    frame([&] { io.MouseDown[0] = true; });
    frame([&] { io.MouseDown[0] = false; });
  };
  const ImVec2 combo(100, 40 + ImGui::GetFrameHeight() / 2);
  frame({});
  click(combo);
  frame({});  // the list takes its place and size
  frame({});
  ASSERT_EQ(GImGui->OpenPopupStack.size(), 1u);
  // The second entry of the list, "Camera Neutral".
  const ImGuiWindow* list = GImGui->OpenPopupStack[0].Window;
  ASSERT_TRUE(list);
  const ImGuiStyle& st = ImGui::GetStyle();
  const float row = ImGui::GetFontSize() + st.ItemSpacing.y;
  // Half a row past the first entry is the middle of the second. With a 13 px font and 4 px
  // spacing a row is 17, and the click lands 17 + 8.5 - 1 = 24.5 px below the padding.
  click(ImVec2(list->Pos.x + 40, list->Pos.y + st.WindowPadding.y + row + row / 2 - 1));
  EXPECT_TRUE(GImGui->OpenPopupStack.empty());
  EXPECT_EQ(app->recipe.profile, Profile::Neutral);
  EXPECT_EQ(sql("SELECT label FROM history WHERE photo = " + id + " ORDER BY id DESC LIMIT 1"),
            "Profile: Camera Neutral");

  // Disabled, as for a picture that is not RAW: the click opens nothing.
  enabled = false;
  frame({});
  click(combo);
  EXPECT_TRUE(GImGui->OpenPopupStack.empty());
  // The one step is the choice made while enabled; the click on the disabled picker added none.
  EXPECT_EQ(sql("SELECT COUNT(*) FROM history WHERE photo = " + id), "1");
}

}  // namespace
}  // namespace quenlory
