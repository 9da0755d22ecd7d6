// The presets rows at the top of the export panel: the pills with their
// delete buttons, the name field with "Save as preset", and the note.
#include <cstdio>
#include <unordered_map>

#include "ui/app/app.h"
#include "ui/dialogs/presets/export_presets.h"
#include "ui/dialogs/presets/presets_panel.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

namespace quenlory::export_presets {
namespace {

using theme::col;
using theme::Family;

// The name field's text between frames, by the field's id.
std::string& field_text(ImGuiID id) {
  // A new id starts with empty text. The returned reference stays valid when other fields are
  // added, because an unordered_map does not move its elements.
  static std::unordered_map<ImGuiID, std::string> texts;
  return texts[id];
}

}  // namespace

void show_presets(QuenloryApp& app, const Palette& p) {
  if (!app.catalog) return;
  const std::filesystem::path path = file_path(app.catalog->path);
  // Read from disk on each frame the panel is drawn, so a save or delete below shows up in the
  // next frame without any cache to refresh.
  const std::vector<ExportPreset> saved = load(path);
  const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
  ImGui::PushID("export_presets");
  theme::label(Family::Proportional, theme::kBody, col(p.text), "Presets:");
  // Holds the name until the loop is over, so the file is changed after all pills are drawn.
  std::optional<std::string> remove_name;
  int i = 0;
  for (const ExportPreset& pill : pills(saved)) {
    // Numbered by position because a saved preset may share its name with a built-in one.
    ImGui::PushID(i++);
    const float w = theme::text_size(Family::Proportional, theme::kSmall, pill.name).x + 18;
    ImGui::SameLine();
    // SameLine has already moved the cursor, so this tests where the pill would end. With the
    // cursor at 300, a width of 80 and an edge at 350, the pill goes to a new line.
    if (ImGui::GetCursorScreenPos().x + w > right) ImGui::NewLine();
    if (widgets::pill_button(pill.name, app.export_opts == pill.opts, p).clicked)
      app.export_opts = pill.opts;
    if (shows_delete(saved, pill)) {
      ImGui::SameLine(0, 2);
      if (ImGui::SmallButton("\xC3\x97")) remove_name = pill.name;
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("Delete %s", pill.name.c_str());
    }
    ImGui::PopID();
  }
  if (remove_name) (void)remove(path, *remove_name);
  std::string& name = field_text(ImGui::GetID("export_preset_name"));
  // ImGui edits a plain character buffer, so the text is copied in and back out on change. It
  // holds 255 bytes plus the closing zero.
  char buf[256];
  std::snprintf(buf, sizeof buf, "%s", name.c_str());
  ImGui::SetNextItemWidth(150);
  if (ImGui::InputTextWithHint("##export_preset_name", "Preset name", buf, sizeof buf)) name = buf;
  ImGui::SameLine();
  if (widgets::pill_button("Save as preset", false, p).clicked)
    if (auto said = save_from_field(path, name, app.export_opts)) {
      // A blank name returns nothing, which leaves both the status and the field alone.
      app.status = *said;
      name.clear();
    }
  theme::label(Family::Proportional, 10.5f, col(p.text_faint),
               "Presets keep every choice below, including watermark and border.");
  ImGui::PopID();
}

}  // namespace quenlory::export_presets
