// The about and privacy sections.
#include "ui/dialogs/settings/about_ui.h"

#include <algorithm>

#include "ui/app/web_open.h"
#include "ui/dialogs/settings/updates.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

namespace quenlory::about_ui {
namespace {

using theme::Family;

// status changes only when the page could not be opened; a success leaves the earlier message
// standing.
void open_page(WebPage page, std::string& status) {
  if (auto e = web::open(page)) status = *e;
}

}  // namespace

void section_heading(std::string_view text, Rgba colour) {
  theme::label(Family::Semibold, theme::kSmall, theme::col(colour), text);
}

// Draws a title over a dimmer text, with a button at the right edge if one is given. Returns true
// in the frame the button is clicked, so rows without a button always return false and their
// result can be ignored.
bool info_row(const Palette& p, std::string_view title, std::string_view text,
              std::optional<std::string_view> button) {
  // The title is the ID, which keeps rows with equal button labels apart. Two rows in one section
  // therefore need different titles.
  ImGui::PushID(title.data(), title.data() + title.size());
  // Measured before the group is drawn, while the cursor is still at the row's left edge and the
  // free width covers the whole row.
  const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
  ImGui::BeginGroup();
  // Gives the group a width of 300 even when both texts are short.
  ImGui::Dummy(ImVec2(300.0f, 0.0f));
  theme::label(Family::Proportional, theme::kBody, theme::col(p.text), title, 300.0f);
  theme::label(Family::Proportional, theme::kSmall, theme::col(p.text_dim), text, 300.0f);
  ImGui::EndGroup();
  bool clicked = false;
  if (button) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float w = theme::text_size(Family::Proportional, theme::kSmall, *button).x +
                    style.FramePadding.x * 2.0f;
    ImGui::SameLine();
    // With the right edge at 500 and a button 60 wide it starts at 440. In a narrow window that
    // could fall inside the text, so it never goes left of where SameLine put it.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - w));
    clicked = widgets::pill_button(*button, false, p).clicked;
  }
  ImGui::PopID();
  return clicked;
}

void show_about(ImGuiContext*, std::string& status, const Palette& p) {
  ImGui::Dummy(ImVec2(0, 12));
  section_heading("ABOUT", p.text_faint);
  if (info_row(p, "Quenlory Vesmire", "Version " + std::string(APP_VERSION), "Website"))
    open_page(WebPage::Home, status);
  ImGui::Dummy(ImVec2(0, 4));
  if (info_row(p, "Help", "Questions, answers and contact.", "Open"))
    open_page(WebPage::Support, status);
  ImGui::Dummy(ImVec2(0, 4));
}

void show_privacy(ImGuiContext*, std::string& status, const Palette& p) {
  ImGui::Dummy(ImVec2(0, 12));
  section_heading("PRIVACY", p.text_faint);
  info_row(p, "Photos stay here",
           "No photo, preview, name or place is sent anywhere. Search, people and masks are "
           "worked out on this computer.",
           std::nullopt);
  ImGui::Dummy(ImVec2(0, 4));
  info_row(p, "No tracking", "The app does not count what you do and sends no reports.",
           std::nullopt);
  ImGui::Dummy(ImVec2(0, 4));
  if (widgets::pill_button("Read the privacy page", false, p).clicked)
    open_page(WebPage::Privacy, status);
}

}  // namespace quenlory::about_ui
