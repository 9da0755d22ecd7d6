// Drawing the AI models section.
#include <algorithm>

#include "ui/dialogs/models/models_section.h"
#include "ui/dialogs/settings/about_ui.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

namespace quenlory::models_ui {
namespace {

using theme::Family;

void text(float size, Rgba colour, std::string_view t, float wrap = 0.0f) {
  theme::label(Family::Proportional, size, theme::col(colour), t, wrap);
}

// Works out a button's width before it is drawn, which right alignment needs. A label 60 wide with
// a padding of 4 gives 68.
float button_width(std::string_view label, float size) {
  return theme::text_size(Family::Proportional, size, label).x +
         ImGui::GetStyle().FramePadding.x * 2.0f;
}

}  // namespace

// Draws from one snapshot per frame and acts on clicks at the very end, so downloads do not change
// while rows are being drawn. The clicked pointer refers into that snapshot's rows, which must
// stay unchanged until then.
void show_settings(ImGuiContext*, ModelHost& host, const Palette& p) {
  const std::filesystem::path folder = host.models_dir;
  if (host.wake) host.downloads.set_repaint(host.wake);
  ImGui::PushID("models");
  ImGui::Dummy(ImVec2(0, 12));
  about_ui::section_heading("AI MODELS", p.text_faint);
  const Section s = summarize(host);
  text(theme::kSmall, p.text_dim, s.header);
  if (s.bundled) {
    for (const Row& r : s.rows) {
      ImGui::Dummy(ImVec2(0, 4));
      text(11.5f, p.text, r.feature->description);
      text(10.5f, p.text_faint, r.details);
    }
    // The early return needs its own PopID to balance the push above.
    ImGui::PopID();
    return;
  }
  // Measured before SameLine moves the cursor, so it is the right edge of the whole section.
  const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
  bool rest = false;
  ImGui::SameLine();
  // Aligns the button to the right edge, but lets it start no earlier than the end of the header
  // text.
  ImGui::SetCursorPosX(
      std::max(ImGui::GetCursorPosX(), right - button_width(s.rest_button, 11.5f)));
  ImGui::PushFont(theme::font(Family::Proportional, 11.5f));
  ImGui::BeginDisabled(!s.rest_enabled);
  rest = ImGui::Button(s.rest_button.c_str());
  ImGui::EndDisabled();
  ImGui::PopFont();

  const Row* clicked = nullptr;
  for (const Row& r : s.rows) {
    // Rows share button labels such as "Download", so the model id keeps their widgets apart. Both
    // ends are passed because a view need not end in a zero byte.
    ImGui::PushID(r.feature->id.data(), r.feature->id.data() + r.feature->id.size());
    ImGui::Dummy(ImVec2(0, 4));
    const float top = ImGui::GetCursorPosY();
    ImGui::BeginGroup();
    // An empty item that keeps the group at least 250 wide when the texts are shorter.
    ImGui::Dummy(ImVec2(250.0f, 0.0f));
    text(11.5f, p.text, r.feature->description, 250.0f);
    text(10.5f, p.text_faint, r.details, 250.0f);
    if (r.state.kind == ModelState::Kind::Failed) text(10.5f, p.danger, r.state.message, 250.0f);
    ImGui::EndGroup();
    const float bottom = ImGui::GetCursorPosY();
    // Right side, from the right edge leftwards, centred on the row.
    const float bw = button_width(r.button, theme::kSmall);
    // Takes the button as 22 high. A row from 100 to 140 gives 120 - 11 = 109, so the button
    // covers 109 to 131.
    const float mid = (top + bottom) * 0.5f - 11.0f;
    float x = right - bw;
    ImGui::SetCursorPos(ImVec2(x, mid));
    if (widgets::pill_button(r.button, false, p).clicked) clicked = &r;
    if (!r.note.empty()) {
      const float nw = theme::text_size(Family::Proportional, 10.5f, r.note).x;
      // Moves leftwards from the button. With the right edge at 600 and a button 60 wide, x is
      // 540; a note 40 wide starts at 492, and the progress bar at 404.
      x -= nw + 8.0f;
      ImGui::SetCursorPos(ImVec2(x, mid + 4.0f));
      text(10.5f, p.text_faint, r.note);
      if (r.state.kind == ModelState::Kind::Downloading) {
        x -= 80.0f + 8.0f;
        ImGui::SetCursorPos(ImVec2(x, mid + 5.0f));
        ImGui::ProgressBar(std::clamp(r.state.fraction, 0.0f, 1.0f), ImVec2(80.0f, 12.0f), "");
      }
    }
    // Continues below whichever is lower, the text or the button. The empty item after it makes
    // the window count the moved cursor in its content size.
    ImGui::SetCursorPosY(std::max(bottom, mid + 22.0f));
    ImGui::Dummy(ImVec2(0, 0));
    ImGui::PopID();
  }
  ImGui::Dummy(ImVec2(0, 6));
  text(10.5f, p.text_faint, folder.string());
  const bool show = widgets::pill_button("Show models folder", false, p).clicked;
  ImGui::PopID();

  if (rest) on_rest(host, s);
  if (clicked) on_row(host, *clicked);
  if (show) on_show_folder(folder);
}

}  // namespace quenlory::models_ui
