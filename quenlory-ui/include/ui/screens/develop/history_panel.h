// The history view of the edit screen's side panel: SNAPSHOTS and HISTORY,
// the undo trail once the photo changed, its stored history before that.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <imgui.h>

#include "catalog/recipes.h"
#include "ui/kit/palette.h"

namespace quenlory {
struct QuenloryApp;

namespace history {

// What the panel's clicks do.
void restore_snapshot(QuenloryApp& app, const SnapshotEntry& snapshot);
void reset_all(QuenloryApp& app);
// A click on trail row p: a jump without a new step.
void jump_to(QuenloryApp& app, size_t p);
// A click on an older stored entry.
void back_to(QuenloryApp& app, const HistoryEntry& entry);
// "Original" in the stored list.
void original(QuenloryApp& app);

bool header_with_button(std::string_view title, std::string_view button, const Palette& p);
bool history_row(std::string_view text, bool selected, bool undone, const Palette& p);
void show_history_panel(QuenloryApp& app, const Palette& p);

}  // namespace history
}  // namespace quenlory
