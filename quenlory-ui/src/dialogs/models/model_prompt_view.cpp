// Drawing the model prompt near the top of the window.
#include <imgui_internal.h>

#include <algorithm>

#include "ui/dialogs/models/model_prompt.h"
#include "ui/kit/theme.h"

namespace quenlory::model_prompt {
namespace {

using theme::Family;

// The hover test refers to the last item submitted, so it must come straight after the button. The
// hint goes through "%s" so that a percent sign in it is not read as a format.
bool button_with_hint(const char* label, const char* hint) {
  const bool clicked = ImGui::Button(label);
  if (hint && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hint);
  return clicked;
}

}  // namespace

// Runs once per frame. A true result from update means host.prompt is still set, which the
// dereference below relies on. Clicks are gathered in flags and carried out after the window has
// ended.
void show_prompt(ImGuiContext*, ModelHost& host, const Palette& p) {
  if (!update(host)) return;
  const Summary s = summarize(host, *host.prompt);

  const ImGuiViewport* vp = ImGui::GetMainViewport();
  // The pivot of 0.5 puts the middle of the window's top edge at the anchor, so it stays centred
  // whatever its width.
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + 64.0f),
                          ImGuiCond_Always, ImVec2(0.5f, 0.0f));
  // Fixes the content width at 520; the 0 leaves the height to the automatic resize, so longer
  // messages make the window taller.
  ImGui::SetNextWindowContentSize(ImVec2(520.0f, 0.0f));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, theme::col4(p.bg_raised));
  ImGui::PushStyleColor(ImGuiCol_Border, theme::col4(s.failure ? p.danger : p.line_control));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 10.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(14.0f, 10.0f));
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoFocusOnAppearing;
  bool download = false, settings = false, close = false;
  if (ImGui::Begin("quenlory-model-prompt", nullptr, flags)) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImGui::BringWindowToDisplayFront(window);
    // A soft drop shadow behind the frame.
    ImDrawList* back = ImGui::GetBackgroundDrawList();
    const ImVec4 shadow = ImGui::GetStyleColorVec4(ImGuiCol_ModalWindowDimBg);
    // The background list is painted beneath all windows. The rectangle is shifted 2 to the right
    // and starts 4 lower but ends 6 lower, so it shows along the right and bottom edges.
    back->AddRectFilled(
        ImVec2(window->Pos.x + 2, window->Pos.y + 4),
        ImVec2(window->Pos.x + window->Size.x + 2, window->Pos.y + window->Size.y + 6),
        ImGui::ColorConvertFloat4ToU32(shadow), 12.0f);

    const float row_start = ImGui::GetCursorPosX();
    theme::label(Family::Proportional, theme::kBody, theme::col(p.accent), "⬇");
    ImGui::SameLine();
    ImGui::BeginGroup();
    const float text_w = 520.0f - 180.0f;
    theme::label(Family::Proportional, theme::kTab, theme::col(p.text), s.message, text_w);
    if (s.failure)
      theme::label(Family::Proportional, theme::kSmall, theme::col(p.danger), *s.failure, text_w);
    if (s.busy) {
      // Goes from 0 to 1. The int cast below cuts off decimals, so 0.996 reads as 99% and not as
      // 100%.
      const float fraction = std::clamp(float(s.done / double(s.all)), 0.0f, 1.0f);
      const std::string percent = std::to_string(int(fraction * 100.0f)) + "%";
      ImGui::ProgressBar(fraction, ImVec2(300.0f, 0.0f), percent.c_str());
    }
    ImGui::EndGroup();
    ImGui::SameLine();
    // Buttons start 350 from the row start, or further right if the text group already reaches
    // past that.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), row_start + 520.0f - 170.0f));
    if (!s.busy) {
      download = button_with_hint(s.failure ? "Try again" : "Download", nullptr);
      ImGui::SameLine();
    }
    settings = button_with_hint("Settings", "Settings > Models");
    ImGui::SameLine();
    close = button_with_hint("×", "Not now");
  }
  // End is due even when Begin returned false. The pops below must match the three style variables
  // and two colours pushed above.
  ImGui::End();
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor(2);
  if (download) on_download(host);
  if (settings) on_settings(host);
  if (close) on_close(host);
}

}  // namespace quenlory::model_prompt
