// What the camera profile picker shows and the change a chosen look makes.
#include "ui/screens/develop/profile_picker.h"

#include "ui/app/app.h"

namespace quenlory::edit_panels {

// Supplies the picker's label and enabled state and writes a chosen look into the recipe. The
// names are indexed by the number of the Profile value, here and in the picker's list, so both
// orders must agree.
const std::array<std::string_view, 8> kProfileNames = {
    "Camera Standard",  "Camera Neutral", "Camera Vivid", "Camera Portrait",
    "Camera Landscape", "Classic Film",   "Monochrome",   "Linear (No Tone)"};

std::string_view profile_shown_name(Profile profile) {
  const size_t i = size_t(profile);
  return i < kProfileNames.size() ? kProfileNames[i] : kProfileNames[0];
}

ProfileFacts profile_facts(const Recipe& recipe, bool loaded, bool scene) {
  ProfileFacts f;
  f.custom = recipe.profileAsset.has_value();
  f.label = f.custom ? recipe.profileName.value_or("Custom .dcp") + " (.dcp)"
                     : std::string(profile_shown_name(recipe.profile));
  // Just a loaded photo without scene data disables the picker; while loading it stays enabled.
  f.enabled = !loaded || scene;
  return f;
}

ProfileFacts profile_facts(const QuenloryApp& app) {
  // src_scene counts only once the source texture belongs to the active photo.
  const bool loaded = app.src_tex && app.active_photo && app.src_photo == app.active_photo;
  return profile_facts(app.recipe, loaded, app.src_scene);
}

void choose_profile(QuenloryApp& app, Profile profile) {
  app.recipe.profile = profile;
  // A leftover asset would keep the recipe marked as custom.
  app.recipe.profileAsset.reset();
  app.recipe.profileName.reset();
  app.mark_recipe_changed("Profile: " + std::string(profile_shown_name(profile)));
}

}  // namespace quenlory::edit_panels
