// The lens card's two action rows: the matched profile with "Auto profile",
// and the fringe note with "Auto fringe".
#include <imgui.h>

#include "ui/app/app.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/screens/develop/lens_ui.h"

namespace quenlory::lens_ui {
namespace {

using theme::col;
using theme::Family;

constexpr uint8_t kAutoIcon = uint8_t(icons::Icon::Sparkle);

// A note on the left and a pill at the right edge of the row.
bool action_row(const std::string& note, const char* pill, bool enabled, const Palette& p) {
  const float pill_w = theme::text_size(Family::Proportional, 11.5f, pill).x + 40;
  const float avail = ImGui::GetContentRegionAvail().x;
  const float x0 = ImGui::GetCursorPosX();
  theme::label(Family::Proportional, 10.5f, col(p.text_faint), note,
               std::max(avail - pill_w - 8, 40.0f));
  ImGui::SameLine(x0 + std::max(avail - pill_w, 0.0f));
  if (!enabled) ImGui::BeginDisabled();
  const bool clicked = widgets::icon_pill_button(kAutoIcon, pill, false, false, p).clicked;
  if (!enabled) ImGui::EndDisabled();
  return clicked && enabled;
}

}  // namespace

void lens_rows(QuenloryApp& app, const Palette& p) {
  ImGui::Dummy(ImVec2(0, 4));
  const std::optional<lensfun::LensMatch> match = active_match(app);
  const std::string note = match ? "Lensfun: " + match->model : "No EXIF lens profile matched.";
  ImGui::PushID("lens_rows");
  if (action_row(note, "Auto profile", match.has_value(), p) && match) apply_profile(app, *match);
  const bool loaded =
      app.active_image && app.active_image->second && app.active_image->first == app.active_photo;
  if (action_row("Measures red and blue edges in the corners.", "Auto fringe",
                 app.busy_note.empty() && loaded, p))
    app.auto_fringe();
  ImGui::PopID();
  ImGui::Dummy(ImVec2(0, 4));
}

}  // namespace quenlory::lens_ui
