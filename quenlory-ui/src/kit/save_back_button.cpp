// The "Save back" button of the top bar: disabled and "Saving…" while a
// save-back runs.
#include "ui/kit/save_back_button.h"

#include <algorithm>

#include <imgui.h>

#include "export/save_back.h"
#include "ui/app/app.h"
#include "ui/kit/icons.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

namespace quenlory::save_back_ui {

namespace {
// Shows a button for a photo that was handed over, sizes it for the bar and starts the save-back
// through the app when it is clicked.
constexpr const char* kSaving = "Saving\xE2\x80\xA6";
}

bool button_shown(const QuenloryApp& app) {
  return app.screen == kEdit && app.active_photo && save_back::is_handed(*app.active_photo);
}

// Takes the wider of the two labels plus 20, so neighbouring buttons stay put when the text
// changes.
float button_width() {
  const auto w = [](const char* t) {
    return theme::text_size(theme::Family::Semibold, 12.0f, t).x;
  };
  return std::max(w(kSaving), w("Save back")) + 20.0f;
}

void topbar_button(QuenloryApp& app, const Palette& p) {
  const bool saving = save_back::saving();
  ImGui::BeginDisabled(saving);
  const bool clicked =
      widgets::primary_icon_button(icons::kNoIcon, saving ? kSaving : "Save back", p).clicked;
  ImGui::EndDisabled();
  // A disabled item normally reports no hover; the flag keeps the tooltip available during a save.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("Write the edits into the file the other program sent, so it shows them");
  if (clicked && !saving) app.save_back();
}

}  // namespace quenlory::save_back_ui
