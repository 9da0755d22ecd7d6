// The Enlarge panel at the end of the tools list and the export options'
// "AI enlarge:" row.
#include <imgui.h>

#include "ui/app/app.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/screens/develop/develop_view.h"
#include "ui/screens/develop/enlarge_ui.h"

namespace quenlory::enlarge_ui {
namespace {

using theme::col;
using theme::Family;

// Offers the same three factors in two places. show_enlarge starts a job for the active photo
// through enlarge_active, while export_row only stores the choice in the export options.
constexpr uint8_t kFactors[] = {2, 4, 6};

}  // namespace

void show_enlarge(QuenloryApp& app, const Palette& p) {
  ImGui::PushID("enlarge");
  const Photo* rec = app.active_record();
  std::optional<uint8_t> clicked;
  edit_panels::card_frame(p.bg_panel, p.line, [&] {
    theme::label(Family::Semibold, 12, col(p.text), "Enlarge");
    theme::label(Family::Proportional, 10.5f, col(p.text_faint),
                 "AI makes the edited photo larger and adds it to the library as a new TIFF. The "
                 "original stays.",
                 ImGui::GetContentRegionAvail().x);
    ImGui::Dummy(ImVec2(0, 4));
    for (uint8_t f : kFactors) {
      // Relies on 2 being the first factor: it opens the row and the others follow on it.
      if (f != 2) ImGui::SameLine(0, 6);
      ImGui::PushID(f);
      Response r = widgets::pill_button(std::to_string(f) + "x", false, p);
      if (rec && r.hovered) {
        // The size before enlarging times the factor, so 3000 x 2000 shows 12000 x 8000 at 4x.
        const auto [w, h] = output_size(*rec, app.recipe.geometry);
        ImGui::SetTooltip("%llu \xC3\x97 %llu px", (unsigned long long)(w * f),
                          (unsigned long long)(h * f));
      }
      if (r.clicked) clicked = f;
      ImGui::PopID();
    }
  });
  ImGui::Dummy(ImVec2(0, 4));
  ImGui::PopID();
  // Runs after the panel is drawn, so the app's state does not change while rec is in use. Without
  // a photo the click still goes through, and enlarge_active sets the status message.
  if (clicked) app.enlarge_active(*clicked);
}

void export_row(ExportOptions& options, const Palette& p) {
  ImGui::PushID("ai_enlarge");
  theme::label(Family::Proportional, 11, col(p.text_dim), "AI enlarge:");
  ImGui::SameLine(0, 6);
  // An empty ai_enlarge means off; it equals none of the factors, so no other pill lights up.
  if (widgets::pill_button("Off", !options.ai_enlarge, p).clicked) options.ai_enlarge.reset();
  for (uint8_t f : kFactors) {
    ImGui::SameLine(0, 4);
    ImGui::PushID(f);
    if (widgets::pill_button(std::to_string(f) + "x", options.ai_enlarge == f, p).clicked)
      options.ai_enlarge = f;
    ImGui::PopID();
  }
  ImGui::PopID();
}

}  // namespace quenlory::enlarge_ui
