// The history panel's clicks: restores and resets are recorded changes,
// trail rows are jumps.
#include "ui/app/app.h"
#include "ui/screens/develop/history_panel.h"

namespace quenlory::history {

// Each function puts a recipe in place and records it as a new change, except jump_to, which only
// moves the undo cursor.
void restore_snapshot(QuenloryApp& app, const SnapshotEntry& snapshot) {
  app.recipe = snapshot.recipe;
  app.mark_recipe_changed("Snapshot: " + snapshot.name);
}

void reset_all(QuenloryApp& app) {
  // An unedited recipe would only add an empty step.
  if (!Recipe::is_edited(app.recipe)) return;
  app.recipe = Recipe::make_default();
  app.mark_recipe_changed("Reset all");
}

// p counts the steps applied: 0 is the original, steps.size() the latest state.
void jump_to(QuenloryApp& app, size_t p) {
  if (p == app.undo_trail.cursor || p > app.undo_trail.steps.size()) return;
  app.undo_trail.cursor = p;
  app.restore_recipe(app.undo_trail.recipe_at(p));
}

void back_to(QuenloryApp& app, const HistoryEntry& entry) {
  app.recipe = entry.recipe;
  app.mark_recipe_changed("Back to " + entry.label);
}

void original(QuenloryApp& app) {
  if (app.history.empty()) return;
  app.recipe = Recipe::make_default();
  app.mark_recipe_changed("Original");
}

}  // namespace quenlory::history
