// The command box: the text row, the example pills and what the typed
// command would change, with "Apply" and "Cancel".
#include <GLFW/glfw3.h>
#include <imgui.h>

#include "ai/command.h"
#include "contract/utf8.h"
#include "ui/app/app.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/screens/develop/coach_command.h"
#include "ui/screens/develop/develop_view.h"

namespace quenlory::coach_command_ui {
namespace {

using theme::col;
using theme::Family;

// Draws the command box and rebuilds its reply from the text in every frame. A blank text shows
// example pills, a text that cannot be parsed shows the error, and an understood one shows a card
// with the planned changes. Enter and both "Apply" buttons only set a flag, which takes effect
// after the card has been drawn, through submit or cancel.
constexpr const char* kExamples[] = {"Warmer, +0.3 exposure", "Make the sky bluer", "Less noise",
                                     "Brighten the face a little"};

// ImGui edits the string's own memory. Resizing may move that memory, so Buf has to be pointed at
// the new place before ImGui goes on writing.
int resize_to_fit(ImGuiInputTextCallbackData* data) {
  auto* text = static_cast<std::string*>(data->UserData);
  if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
    text->resize(size_t(data->BufTextLen));
    data->Buf = text->data();
  }
  return 0;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& s : parts) out += (out.empty() ? "" : ", ") + s;
  return out;
}

}  // namespace

void show_command(QuenloryApp& app, const Palette& p) {
  std::string& text = app.develop.command_text;
  theme::label(Family::Semibold, 10.5f, col(p.text_faint), "NATURAL LANGUAGE EDIT");
  ImGui::Dummy(ImVec2(0, 4));
  bool apply = false, cancel_now = false;
  ImGui::PushStyleColor(ImGuiCol_FrameBg, theme::col4(p.bg_field));
  ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - 56, 40.0f));
  // The size passed to ImGui includes the terminating zero, which capacity() leaves out.
  ImGui::InputTextWithHint("##command", "e.g. warmer sunset, brighten shadows", text.data(),
                           text.capacity() + 1, ImGuiInputTextFlags_CallbackResize, resize_to_fit,
                           &text);
  ImGui::PopStyleColor();
  // The field is also deactivated by a click elsewhere, so the key check is what tells confirming
  // from leaving.
  if (ImGui::IsItemDeactivated() &&
      (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
       ImGui::IsKeyPressed(GLFW_KEY_KP_ENTER, false)))
    apply = true;
  ImGui::SameLine(0, 6);
  if (widgets::primary_icon_button(icons::kNoIcon, "Apply", p).clicked) apply = true;
  ImGui::Dummy(ImVec2(0, 4));
  // Returning from this branch discards an Apply given on a blank text.
  if (is_blank(text)) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 4));
    const float end = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
    for (size_t i = 0; i < std::size(kExamples); ++i) {
      const float w = theme::text_size(Family::Proportional, 11.5f, kExamples[i]).x + 20;
      if (i) {
        ImGui::SameLine();
        // SameLine comes first to learn where the pill would start; if it would cross the right
        // edge, it moves to a new row.
        if (ImGui::GetCursorScreenPos().x + w > end) ImGui::NewLine();
      }
      ImGui::PushID(int(i));
      // Only fills the box. The reply card appears in the next frame, and the user still has to
      // apply it.
      if (widgets::pill_button(kExamples[i], false, p).clicked) text = kExamples[i];
      ImGui::PopID();
    }
    ImGui::PopStyleVar();
    return;
  }
  // Parsing here is a preview that leaves the applying to submit, which parses the text again.
  auto understood = command::parse_command(text, app.recipe);
  if (!understood) {
    theme::label(Family::Proportional, 11, col(p.text_dim), understood.error(),
                 ImGui::GetContentRegionAvail().x);
    return;
  }
  ImGui::PushID("reply");
  edit_panels::card_frame(p.accent_tint, p.accent_tint_strong, [&] {
    const float wrap = ImGui::GetContentRegionAvail().x;
    for (const std::string& line : understood->lines)
      theme::label(Family::Proportional, 11.5f, col(p.text), line, wrap);
    if (!understood->not_understood.empty())
      theme::label(Family::Proportional, 10.5f, col(p.text_faint),
                   "Not understood: " + joined(understood->not_understood) + ".", wrap);
    ImGui::Dummy(ImVec2(0, 4));
    if (widgets::primary_icon_button(icons::kNoIcon, "Apply", p).clicked) apply = true;
    ImGui::SameLine(0, 6);
    if (widgets::pill_button("Cancel", false, p).clicked) cancel_now = true;
  });
  ImGui::PopID();
  // Waiting until the card is finished keeps text and recipe unchanged while it is drawn. Apply
  // wins if both flags are set.
  if (apply)
    submit(app);
  else if (cancel_now)
    cancel(app);
}

}  // namespace quenlory::coach_command_ui
