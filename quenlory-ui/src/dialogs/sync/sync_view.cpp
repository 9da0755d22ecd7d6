// Drawing of the "Sync edits" window: the count line, the parts by group,
// the note and the buttons.
#include <algorithm>

#include "ui/app/app.h"
#include "ui/dialogs/sync/sync_dialog.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

namespace quenlory::sync {

using theme::col;
using theme::Family;

// Sync wins when both flags are set. Does nothing without an open dialog, so it may be called on
// any frame.
void finish_dialog(QuenloryApp& app, bool sync_pressed, bool closed) {
  if (!app.sync_dialog) return;
  if (sync_pressed) {
    // The dialog is moved out and reset before the edits are applied, so it is already closed
    // while apply_to_many runs, and d keeps the source and keys alive.
    SyncDialog d = std::move(*app.sync_dialog);
    app.sync_dialog.reset();
    app.apply_to_many(d.source, d.keys, targets(app.selection(), d.source_photo), "Sync edits");
  } else if (closed) {
    app.sync_dialog.reset();
  }
}

// Draws one frame. The choices live in d.keys; targets and parts are worked out anew each time, so
// the count line follows a selection that changes while the window is open.
void show_sync_dialog(QuenloryApp& app, const Palette& p) {
  if (!app.sync_dialog) return;
  SyncDialog& d = *app.sync_dialog;
  const std::vector<int64_t> to = targets(app.selection(), d.source_photo);
  const std::vector<Part> parts = parts_of(d.source);
  bool open = true, sync_pressed = false, cancel = false;
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowSize(ImVec2(380, 0), ImGuiCond_Always);
  ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.45f), ImGuiCond_Appearing,
                          ImVec2(0.5f, 0.5f));
  if (ImGui::Begin("Sync edits", &open,
                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize |
                       ImGuiWindowFlags_NoSavedSettings)) {
    theme::label(Family::Proportional, 12.0f, col(p.text_dim), targets_text(to.size()));
    // Collects the group names in the order of their first part. Parts of one group need not be
    // neighbours in the list; the inner loop below brings them together under one heading.
    std::vector<std::string> groups;
    for (const Part& part : parts)
      if (std::find(groups.begin(), groups.end(), part.group) == groups.end())
        groups.push_back(part.group);
    for (const std::string& group : groups) {
      ImGui::Dummy(ImVec2(0, 4));
      theme::label(Family::Proportional, 10.5f, col(p.text_faint), group);
      for (const Part& part : parts) {
        if (part.group != group) continue;
        bool ticked = std::find(d.keys.begin(), d.keys.end(), part.key) != d.keys.end();
        // Keys are unique among the parts, so they make a better widget ID than the labels, which
        // ImGui would otherwise use.
        ImGui::PushID(part.key.c_str());
        // ticked is only this frame's copy of the state. Checkbox returns true just when it was
        // toggled, which is what set_chosen needs to avoid adding a key twice.
        if (ImGui::Checkbox(part.label.c_str(), &ticked)) set_chosen(d.keys, part.key, ticked);
        ImGui::PopID();
      }
    }
    ImGui::Dummy(ImVec2(0, 4));
    theme::label(Family::Proportional, 10.5f, col(p.text_faint),
                 "A tool chosen here replaces that tool in the other photos. Their other edits "
                 "stay.",
                 360);
    ImGui::Dummy(ImVec2(0, 8));
    if (widgets::pill_button(choose_pill_text(d.keys, parts), false, p).clicked)
      d.keys = choose_pill_click(d.keys, parts);
    ImGui::SameLine();
    cancel = widgets::pill_button("Cancel", false, p).clicked;
    // With no part chosen or no other photo selected the button is not drawn at all, so
    // sync_pressed stays false.
    if (can_sync(d.keys, to)) {
      ImGui::SameLine();
      sync_pressed = widgets::primary_icon_button(icons::kNoIcon, "Sync", p).clicked;
    }
  }
  ImGui::End();
  // Must come last: it may destroy the dialog that d refers to, and by now the window has been
  // ended.
  finish_dialog(app, sync_pressed, !open || cancel);
}

}  // namespace quenlory::sync
