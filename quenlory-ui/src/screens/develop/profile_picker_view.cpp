// Drawing of the camera profile picker.
#include <optional>

#include "ui/app/app.h"
#include "ui/kit/icons.h"
#include "ui/kit/theme.h"
#include "ui/screens/develop/profile_picker.h"

namespace quenlory::edit_panels {

// Draws the profile list and the import button from facts worked out by the caller. A pick is
// remembered while the widgets are drawn and applied once the disabled block and group are closed,
// so the recipe stays the same during the frame's drawing.
void profile_picker(bool enabled, const std::string& label, bool custom, QuenloryApp& app,
                    const Palette& p) {
  using theme::col;
  ImGui::BeginGroup();
  ImGui::BeginDisabled(!enabled);
  std::optional<Profile> chosen;
  ImGui::SetNextItemWidth(184);
  const std::string shown = "Profile: " + label;
  if (ImGui::BeginCombo("##camera_profile", shown.c_str())) {
    for (size_t i = 0; i < kProfileNames.size(); ++i) {
      const Profile look = Profile(i);
      // No built-in look is marked while a custom profile is in use.
      if (ImGui::Selectable(std::string(kProfileNames[i]).c_str(),
                            !custom && app.recipe.profile == look))
        chosen = look;
    }
    if (custom) ImGui::Selectable(label.c_str(), true);
    ImGui::EndCombo();
  }
  // Asked right after the combo because ImGui reports on the last item; the flag is needed since
  // disabled items otherwise report no hover.
  const bool note = !enabled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
  ImGui::SameLine(0, 4);
  const Response import = icons::icon_button(icons::Icon::Folder, col(p.text_dim), false,
                                             col(p.accent), col(p.bg_hover), 12);
  if (import.hovered) ImGui::SetTooltip("Import .dcp profile");
  ImGui::EndDisabled();
  ImGui::EndGroup();
  if (note)
    ImGui::SetTooltip("Profiles change how a RAW file is read. This photo is not a RAW file.");
  if (chosen) choose_profile(app, *chosen);
  // Tests enabled again, so a disabled picker cannot start an import.
  if (import.clicked && enabled) app.import_dcp_profile();
}

}  // namespace quenlory::edit_panels
