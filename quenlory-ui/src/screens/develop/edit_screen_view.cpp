// Drawing of the edit screen's canvas and side panel.
#include <algorithm>

#include "ui/app/app.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/screens/develop/edit_screen.h"
#include "ui/screens/develop/history_panel.h"

namespace quenlory::edit {

void show_edit(ImGuiContext* ctx, QuenloryApp& app, const Palette& p) {
  ImGui::SetCurrentContext(ctx);
  const ImVec2 o = ImGui::GetCursorScreenPos();
  const ImVec2 size = ImGui::GetContentRegionAvail();
  const float panel = 280, canvas_w = std::max(size.x - panel, 1.0f);
  if (app.preview.main && app.preview.main_id) {
    const GpuTex& t = *app.preview.main;
    const float s = std::min({(canvas_w - 32) / float(t.width), (size.y - 32) / float(t.height),
                              app.fit_to_window ? 1e9f : app.zoom});
    const ImVec2 shown(float(t.width) * s, float(t.height) * s);
    ImGui::SetCursorScreenPos(
        ImVec2(o.x + (canvas_w - shown.x) * 0.5f, o.y + (size.y - shown.y) * 0.5f));
    ImGui::Image(*app.preview.main_id, shown);
  } else if (!app.busy_note.empty() || app.active_photo) {
    const char* text = app.active_photo ? "Opening the photo\xE2\x80\xA6" : "";
    const ImVec2 ts = theme::text_size(theme::Family::Proportional, 13.0f, text);
    ImGui::SetCursorScreenPos(ImVec2(o.x + (canvas_w - ts.x) * 0.5f, o.y + size.y * 0.5f));
    theme::label(theme::Family::Proportional, 13.0f, theme::col(p.text_faint), text);
  } else {
    ImGui::SetCursorScreenPos(ImVec2(o.x + 32, o.y + 32));
    widgets::empty_notice("No photo open", "Pick a photo in the Library, then press D.", p);
  }
  ImGui::SetCursorScreenPos(ImVec2(o.x + canvas_w, o.y));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, theme::col4(p.bg_panel));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(12, 12));
  if (ImGui::BeginChild("edit-side", ImVec2(panel, size.y), false,
                        ImGuiWindowFlags_AlwaysUseWindowPadding)) {
    widgets::histogram_widget(app.histogram, app.show_clipping, p);
    ImGui::Dummy(ImVec2(0, 12));
    history::show_history_panel(app, p);
  }
  ImGui::EndChild();
  ImGui::PopStyleVar();
  ImGui::PopStyleColor();
}

}  // namespace quenlory::edit
