// The camera profile picker: what it shows for each recipe and picture,
// and the step a chosen look writes into the catalog.
#include "ui/screens/develop/profile_picker.h"

#include <gtest/gtest.h>

#include "png_picture.h"
#include "ui/headless/headless.h"
#include "ui_fixture.h"

namespace quenlory {
namespace {

using namespace edit_panels;
using test_ui::AppOnCatalog;
namespace fs = std::filesystem;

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
  ASSERT_TRUE(drain_until([&] { return app->src_tex.has_value(); }));
  const std::string id = std::to_string(*app->active_photo);
  EXPECT_FALSE(profile_facts(*app).enabled);  // a JPEG once loaded
  app->recipe.profile = Profile::Vivid;
  app->recipe.profileAsset = "/nowhere/warm.dcp";
  app->recipe.profileName = "Warm Film";
  app->mark_recipe_changed("setup");
  choose_profile(*app, Profile::Neutral);
  EXPECT_EQ(sql("SELECT label FROM history WHERE photo = " + id + " ORDER BY id DESC LIMIT 1"),
            "Profile: Camera Neutral");
  const Recipe stored = Recipe::from_json_str(sql("SELECT json FROM recipe WHERE photo = " + id));
  EXPECT_EQ(stored.profile, Profile::Neutral);
  EXPECT_FALSE(stored.profileAsset);
  EXPECT_FALSE(stored.profileName);
  // The same look again changes nothing, so the trail keeps no new step.
  choose_profile(*app, Profile::Neutral);
  EXPECT_EQ(sql("SELECT COUNT(*) FROM history WHERE photo = " + id), "2");
}

}  // namespace
}  // namespace quenlory
