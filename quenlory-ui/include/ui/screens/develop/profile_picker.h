// The camera profile picker of the tools panel: one of eight built-in looks
// or an imported .dcp profile, for RAW pictures.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "contract/recipe.h"
#include "ui/kit/palette.h"

namespace quenlory {
struct QuenloryApp;

namespace edit_panels {

// The looks in value order with the names the list shows.
extern const std::array<std::string_view, 8> kProfileNames;
std::string_view profile_shown_name(Profile profile);

struct ProfileFacts {
  bool custom = false;  // an imported profile takes the look's place
  std::string label;    // "Camera Vivid", "Warm Film (.dcp)"
  bool enabled = true;  // off once a picture that is not RAW is loaded
};
// `loaded`: the active photo's picture is on the GPU; `scene`: it is RAW.
ProfileFacts profile_facts(const Recipe& recipe, bool loaded, bool scene);
ProfileFacts profile_facts(const QuenloryApp& app);

// A look chosen from the list: the imported profile goes, one undo step.
void choose_profile(QuenloryApp& app, Profile profile);

// The combo box and its import button.
void profile_picker(bool enabled, const std::string& label, bool custom, QuenloryApp& app,
                    const Palette& p);

}  // namespace edit_panels
}  // namespace quenlory
