// The "Rename photos" window: pattern, token buttons, preview rows and the
// rename button.
#include <cstring>

#include "ui/app/app.h"
#include "ui/dialogs/rename/rename_dialog.h"

namespace quenlory::library_ops {

// app.rename_pattern is both the text and the open flag. It is taken out at the start and put back
// at the end only if the window stays open, so renaming or closing ends the dialog just by not
// putting it back.
void show_rename_dialog(ImGuiContext* ctx, QuenloryApp& app, const Palette&) {
  ImGui::SetCurrentContext(ctx);
  if (!app.rename_pattern) return;
  std::string pattern = std::move(*app.rename_pattern);
  // Moving from the string leaves the optional engaged, so it needs this reset to count as closed.
  app.rename_pattern.reset();
  // Made from the pattern as it was before this frame's typing. The rows, the button and the
  // rename all use this one preview, so what gets renamed is what was shown; an edit appears in
  // the next frame.
  const RenamePreview pv = preview(app, pattern);
  bool open = true, clicked = false;
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.4f), ImGuiCond_Appearing,
                          ImVec2(0.5f, 0.5f));
  if (ImGui::Begin("Rename photos", &open,
                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize |
                       ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings)) {
    ImGui::TextUnformatted(
        "Pattern \xE2\x80\x94 tokens: {name} {date} {time} {seq:3} {camera} {lens} {year} "
        "{month} {day} {iso} {rating} {copy}");
    char buf[512];
    // At most 511 bytes go into the field, leaving one for the closing zero. pattern is replaced
    // from the buffer only when the field was edited.
    const size_t n = std::min(pattern.size(), sizeof buf - 1);
    std::memcpy(buf, pattern.data(), n);
    buf[n] = 0;
    ImGui::SetNextItemWidth(-1);
    if (ImGui::InputText("##pattern", buf, sizeof buf)) pattern = buf;
    for (const char* token : {"{name}", "{date}", "{seq:3}", "{camera}"}) {
      // {name} starts the line of buttons; the others join it.
      if (token[1] != 'n') ImGui::SameLine();
      if (ImGui::Button(token)) pattern += token;
    }
    ImGui::Separator();
    if (ImGui::BeginTable("preview", 3)) {
      for (size_t i = 0; i < pv.photos.size() && i < kPreviewRows; ++i) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(pv.photos[i].name.c_str());
        ImGui::TableNextColumn();
        ImGui::TextUnformatted("\xE2\x9E\xA1");
        ImGui::TableNextColumn();
        if (pv.names[i])
          ImGui::TextUnformatted((*pv.names[i] + "." + pv.photos[i].ext).c_str());
        else
          ImGui::TextColored(ImVec4(1.0f, 0.5f, 0.5f, 1.0f), "%s", pv.names[i].error().c_str());
      }
      ImGui::EndTable();
    }
    if (const std::string more = pv.more_text(); !more.empty())
      ImGui::TextUnformatted(more.c_str());
    // A disabled button never reports a click, so clicked implies can_rename.
    ImGui::BeginDisabled(!pv.can_rename());
    clicked = ImGui::Button(pv.button_text().c_str());
    ImGui::EndDisabled();
  }
  ImGui::End();
  // The rename waits until the window is finished, as it reloads the photo list. The dialog closes
  // even if the rename fails; the reason is then in app.status.
  if (clicked) {
    run_rename(app, pv);
    return;
  }
  if (open) app.rename_pattern = std::move(pattern);
}

}  // namespace quenlory::library_ops
