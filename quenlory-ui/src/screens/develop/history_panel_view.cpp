// Drawing of the history panel.
#include <vector>

#include "ui/app/app.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/screens/develop/history_panel.h"

namespace quenlory::history {
namespace {

using theme::col;
using theme::Family;

// Draws the snapshots and, below them, the history, and passes clicks to the panel's actions. The
// history has two sources: the undo trail while it has steps, otherwise the stored entries. Clicks
// on history rows are noted while the rows are drawn and carried out afterwards, since the actions
// change the lists being shown.
void hint(const char* text, const Palette& p) {
  theme::label(Family::Proportional, 11.0f, col(p.text_faint), text,
               ImGui::GetContentRegionAvail().x);
}

}  // namespace

bool header_with_button(std::string_view title, std::string_view button, const Palette& p) {
  // Measure before the title is drawn, because that moves the cursor.
  const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
  const float y = ImGui::GetCursorScreenPos().y;
  theme::label(Family::Semibold, 10.5f, col(p.text_faint), title);
  const float bw = theme::text_size(Family::Proportional, 11.0f, button).x + 16;
  ImGui::SetCursorScreenPos(ImVec2(right - bw, y - 2));
  // Passing both ends lets ImGui hash a string_view that may lack a terminating null.
  ImGui::PushID(title.data(), title.data() + title.size());
  const bool clicked = widgets::pill_button(button, false, p).clicked;
  ImGui::PopID();
  ImGui::Dummy(ImVec2(0, 4));
  return clicked;
}

// Undone rows are painted by hand in a dim colour over an invisible button, so they stay
// clickable. That button's ID is the same for every such row, so the caller must push an ID for
// each.
bool history_row(std::string_view text, bool selected, bool undone, const Palette& p) {
  if (!undone) return widgets::pill_button(text, selected, p).clicked;
  const ImVec2 a = ImGui::GetCursorScreenPos();
  const ImVec2 size = theme::text_size(Family::Proportional, 11.5f, text);
  const bool clicked = ImGui::InvisibleButton("undone", ImVec2(size.x + 16, size.y + 8));
  theme::paint_text(ImGui::GetWindowDrawList(), ImVec2(a.x + 8, a.y + 4), Family::Proportional,
                    11.5f, col(p.mark_off), text);
  return clicked;
}

void show_history_panel(QuenloryApp& app, const Palette& p) {
  // Work on copies: saving, restoring and resetting change the app's own lists while this function
  // still reads them.
  const std::vector<SnapshotEntry> snapshots = app.snapshots;
  const std::vector<HistoryEntry> stored = app.history;
  if (header_with_button("SNAPSHOTS", "+ Save snapshot", p)) app.save_snapshot();
  for (size_t i = 0; i < snapshots.size(); ++i) {
    ImGui::PushID(int(i));
    const bool clicked = widgets::pill_button(snapshots[i].name, false, p).clicked;
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Restore this version");
    if (clicked) restore_snapshot(app, snapshots[i]);
    ImGui::PopID();
    ImGui::Dummy(ImVec2(0, 2));
  }
  if (snapshots.empty()) hint("Keep a version of this edit to come back to.", p);
  ImGui::Dummy(ImVec2(0, 12));
  if (header_with_button("HISTORY", "Reset all", p)) reset_all(app);
  ImGui::PushID("history");
  if (!app.undo_trail.steps.empty()) {
    const size_t cursor = app.undo_trail.cursor;
    std::optional<size_t> clicked;
    // Counts down from the latest step to 0, the original, and stops without the unsigned index
    // wrapping into the body: three steps give 3, 2, 1, 0.
    for (size_t p_ = app.undo_trail.steps.size() + 1; p_-- > 0;) {
      ImGui::PushID(int(p_));
      const std::string& text =
          p_ == 0 ? std::string("Original") : app.undo_trail.steps[p_ - 1].label;
      // With three steps and the cursor at 2, row 3 is drawn as undone and row 2 as selected. A
      // click on the current row does nothing.
      if (history_row(text, p_ == cursor, p_ > cursor, p) && p_ != cursor) clicked = p_;
      ImGui::PopID();
      ImGui::Dummy(ImVec2(0, 2));
    }
    if (clicked) jump_to(app, *clicked);
  } else {
    std::optional<size_t> back;
    for (size_t i = 0; i < stored.size(); ++i) {
      ImGui::PushID(int(i));
      // Row 0 is shown as the current state, so only the rows after it can be gone back to.
      if (history_row(stored[i].label, i == 0, false, p) && i > 0) back = i;
      ImGui::PopID();
      ImGui::Dummy(ImVec2(0, 2));
    }
    const bool to_original = history_row("Original", stored.empty(), false, p);
    if (stored.empty()) hint("Every change is listed here and kept after you close the photo.", p);
    if (back)
      back_to(app, stored[*back]);
    else if (to_original)
      original(app);
  }
  ImGui::PopID();
}

}  // namespace quenlory::history
