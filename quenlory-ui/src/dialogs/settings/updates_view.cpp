// Drawing the update switch, the check button and the version buttons.
#include "ui/dialogs/settings/updates_view.h"

#include "ui/app/web_open.h"
#include "ui/dialogs/settings/about_ui.h"
#include "ui/dialogs/settings/app_settings.h"
#include "ui/kit/icons.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

namespace quenlory::updates {
namespace {

using theme::Family;

void note(std::string_view text, const Palette& p) {
  theme::label(Family::Proportional, theme::kSmall, theme::col(p.text_dim), text);
}

}  // namespace

// Leaves status alone when the page opens; only an error text from open_url is shown.
void open_download_page(std::string& status) {
  if (auto e = net::open_url(site_base() + "/download"))
    status = "The download page could not be opened: " + *e;
}

std::optional<std::string> switch_updates(const std::filesystem::path& settings_path, bool on) {
  if (auto e = set_updates_on(settings_path, on)) return "The setting was not saved: " + *e;
  return std::nullopt;
}

// The switch is read through updates_on on each frame and no copy is kept, so what is drawn
// follows the settings file and not the last click.
void show_settings(ImGuiContext*, UpdateState& state, const std::filesystem::path& settings_path,
                   std::string& status, const Palette& p) {
  // The ID scope keeps these widgets apart from others with the same labels in the same window.
  ImGui::PushID("updates");
  ImGui::Dummy(ImVec2(0, 12));
  about_ui::section_heading("UPDATES", p.text_faint);
  bool on = updates_on(settings_path);
  theme::label(Family::Proportional, theme::kBody, theme::col(p.text), "Look for updates");
  ImGui::SameLine();
  if (widgets::teal_switch(on, p).changed)
    if (auto e = switch_updates(settings_path, on)) status = *e;
  note("Nothing is installed without asking.", p);

  theme::label(Family::Proportional, theme::kBody, theme::col(p.text), "Check now");
  ImGui::SameLine();
  // spawn(true) sets state.manual and tick clears it when the answer arrives, so one manual check
  // runs at a time. A running automatic check does not disable the button.
  ImGui::BeginDisabled(state.manual);
  if (widgets::pill_button(state.manual ? "Checking…" : "Check for updates", false, p).clicked)
    state.spawn(true);
  ImGui::EndDisabled();
  if (state.newer) {
    ImGui::SameLine();
    if (widgets::pill_button("Get version " + *state.newer, true, p).clicked)
      open_download_page(status);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Open the download page");
  }
  note("This is version " + std::string(APP_VERSION) + ".", p);
  ImGui::PopID();
}

// Must be kept in step with topbar_button: the same text in the pill, and 0 in the same case in
// which that function draws nothing. The caller can then reserve the room before drawing.
float topbar_button_width(const UpdateState& state) {
  if (!state.newer) return 0.0f;
  // The icon pill's own layout: text, icon and margins.
  return theme::text_size(Family::Proportional, theme::kSmall, "Version " + *state.newer).x + 29.0f;
}

// Depends on newer alone, so the button appears after automatic and manual checks alike once one
// of them has found a version.
void topbar_button(ImGuiContext*, UpdateState& state, std::string& status, const Palette& p) {
  if (!state.newer) return;
  const Response r = widgets::icon_pill_button(uint8_t(icons::Icon::Import),
                                               "Version " + *state.newer, false, false, p);
  if (r.hovered) ImGui::SetTooltip("Open the download page");
  if (r.clicked) open_download_page(status);
}

}  // namespace quenlory::updates
