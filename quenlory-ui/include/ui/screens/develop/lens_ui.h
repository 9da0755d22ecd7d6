// The lens card's automatic actions: the matched lens profile and the
// measured colour fringes, written into the recipe's lens edit.
#pragma once

#include <optional>
#include <string>

#include "codecs/lensfun.h"

namespace quenlory {
struct QuenloryApp;
struct Palette;
struct FringeMsg;
}  // namespace quenlory

namespace quenlory::lens_ui {

// "Lensfun: {name} ({focal}mm f/{aperture}): distortion {}, vignetting {}."
std::string profile_note(const lensfun::LensMatch& match);
// The active photo's lens profile, matched once per photo.
const std::optional<lensfun::LensMatch>& active_match(QuenloryApp& app);
// "Auto profile": the match's amounts into the lens edit.
void apply_profile(QuenloryApp& app, const lensfun::LensMatch& match);
// The Fringe result, drained on the UI thread.
void fringe_result(QuenloryApp& app, const FringeMsg& m);

// The profile row and the fringe row under the lens tool's sliders.
void lens_rows(QuenloryApp& app, const Palette& p);

}  // namespace quenlory::lens_ui
