// The status toast: its kind from the wording, its clock, Undo and dismiss.
#include "ui/kit/toast.h"

#include <algorithm>
#include <cctype>
#include <string>

#include <imgui_internal.h>

#include "ui/kit/theme.h"

namespace quenlory::toast {

// Shows app.status as a floating message and clears it when its time is up, when it is dismissed
// or when Undo is pressed. kind_of() looks for failure wording in the text, and such messages stay
// until dismissed or replaced. app.toast remembers which text is on show and since when, so the
// clock restarts when the status changes. A repaint is requested for the expiry moment, since an
// idle window might otherwise not draw again.
bool kind_of(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  // Phrases must be lower case because they are searched in a lowered copy: "Could not save"
  // matches "could not" and counts as an error.
  static constexpr const char* kPhrases[] = {
      "failed",   "could not",      "was not",
      "were not", "problems",       "unavailable",
      "invalid",  "did not answer", "needs an internet connection"};
  for (const char* phrase : kPhrases)
    if (lower.find(phrase) != std::string::npos) return true;
  return false;
}

double display_time(bool undo_offered) { return undo_offered ? 8.0 : 4.0; }

void show_toast(ImGuiContext* ctx, QuenloryApp& app, const Palette& p) {
  ImGui::SetCurrentContext(ctx);
  if (app.status.empty()) {
    app.toast = {};
    return;
  }
  const double now = ImGui::GetTime();
  // Setting the same text again while it is showing does not restart its clock.
  if (app.toast.text != app.status) app.toast = {app.status, now};
  const bool error = kind_of(app.status);
  // The undo shortcut as this keyboard writes it.
  const bool undo = app.library_undo_available() && app.status.find("Ctrl+Z") != std::string::npos;
  const double shown = display_time(undo);
  // Errors skip the expiry. Other messages end after 4 seconds, or 8 when Undo is offered, to
  // leave time to reach the button.
  if (!error && now - app.toast.shown_since >= shown) {
    app.status.clear();
    app.toast = {};
    return;
  }

  const ImVec2 display = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y - 28.0f), ImGuiCond_Always,
                          ImVec2(0.5f, 1.0f));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, theme::col4(p.bg_raised));
  ImGui::PushStyleColor(ImGuiCol_Border, theme::col4(error ? p.danger : p.line_control));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 18.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(14, 8));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                 ImGuiWindowFlags_NoSavedSettings |
                                 ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
  bool undo_clicked = false, dismiss = false, hovered = false;
  if (ImGui::Begin("quenlory-status-toast", nullptr, flags)) {
    // Raises the toast above other windows without giving it focus, so typing elsewhere continues.
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    const float row_left = ImGui::GetCursorPosX();
    theme::label(theme::Family::Proportional, theme::kTab, theme::col(error ? p.danger : p.accent),
                 error ? "\xE2\x9A\xA0" : "\xE2\x84\xB9");
    ImGui::SameLine();
    const std::string message = theme::shortcut_text(app.status);
    // The buttons end the row exactly 560 from its start.
    const ImGuiStyle& st = ImGui::GetStyle();
    const float close_w = ImGui::CalcTextSize("\xC3\x97").x + st.FramePadding.x * 2;
    const float undo_w =
        undo ? ImGui::CalcTextSize("Undo").x + st.FramePadding.x * 2 + st.ItemSpacing.x : 0.0f;
    const float buttons = undo_w + close_w;
    const float used = ImGui::GetCursorPosX() - row_left;
    // The message wraps in what the icon and buttons leave over. With 20 used and buttons of 80
    // that is 560 - 20 - 80 - 6 = 454; the floor of 40 keeps the wrap width positive.
    theme::label(theme::Family::Proportional, theme::kTab, theme::col(p.text), message,
                 std::max(560.0f - used - buttons - 6.0f, 40.0f));
    ImGui::SameLine(row_left + 560.0f - buttons);
    if (undo) {
      undo_clicked = ImGui::Button("Undo");
      ImGui::SameLine();
    }
    dismiss = ImGui::SmallButton("\xC3\x97");
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Dismiss");
    hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem |
                                     ImGuiHoveredFlags_ChildWindows);
  }
  ImGui::End();
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor(2);

  // Hovering restarts the full display time, so the toast cannot vanish under the pointer.
  if (hovered) app.toast.shown_since = now;
  if (undo_clicked) {
    // The status is cleared before the undo, so a message set by the undo itself survives.
    app.status.clear();
    app.undo_library();
  } else if (dismiss) {
    app.status.clear();
  }
  // Read again here because the buttons above may have changed the status.
  if (app.status.empty()) {
    app.toast = {};
  } else if (!error) {
    // Asks for a frame when the remaining time ends: 1.5 seconds into a 4 second toast this is
    // 2.5. The minimum of 0.05 avoids a zero or negative delay.
    app.request_repaint(std::max(shown - (now - app.toast.shown_since), 0.05));
  }
}

}  // namespace quenlory::toast
