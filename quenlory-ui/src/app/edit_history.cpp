// Every change of the active recipe: the render it asks for, the resources
// it needs, and one undo step with its stored recipe and history row; undo,
// redo, restores without a row, and named snapshots.
#include "ui/app/app.h"

namespace quenlory {

void QuenloryApp::mark_recipe_changed(const std::string& label) {
  rerender = true;
  if (editing_layer) {
    held_label = label;
    return;
  }
  sync_recipe_resources();
  if (pointer_down) {
    pending_label = label;
    return;
  }
  commit_history(label);
}

void QuenloryApp::commit_history(const std::string& label) {
  if (editing_layer) {
    held_label = label;
    return;
  }
  pending_label.reset();
  if (!undo_trail.commit(label, wall_clock_ms(), recipe)) return;
  if (!active_photo || !catalog) return;
  // The step stays in the trail either way; a refused write is said.
  if (auto saved = catalog->set_recipe(*active_photo, recipe, label); !saved)
    status = "The change was not saved: " + saved.error().text();
  history = catalog->history(*active_photo).value_or({});
  if (auto c = catalog->counts()) counts = *c;
}

void QuenloryApp::flush_pending_label() {
  if (!pending_label) return;
  const std::string label = std::move(*pending_label);
  pending_label.reset();
  commit_history(label);
}

void QuenloryApp::undo() {
  flush_pending_label();
  if (undo_trail.cursor == 0) return restore_recipe(std::nullopt);
  --undo_trail.cursor;
  restore_recipe(undo_trail.recipe_at(undo_trail.cursor));
}

void QuenloryApp::redo() {
  flush_pending_label();
  if (undo_trail.cursor >= undo_trail.steps.size()) return restore_recipe(std::nullopt);
  ++undo_trail.cursor;
  restore_recipe(undo_trail.recipe_at(undo_trail.cursor));
}

void QuenloryApp::restore_recipe(std::optional<Recipe> r) {
  if (!r) return;
  recipe = std::move(*r);
  rerender = true;
  sync_recipe_resources();
  if (!active_photo || !catalog) return;
  if (auto saved = catalog->set_recipe(*active_photo, recipe, std::nullopt); !saved)
    status = "The change was not saved: " + saved.error().text();
  if (auto c = catalog->counts()) counts = *c;
}

void QuenloryApp::save_snapshot() {
  if (!active_photo) return;
  flush_pending_label();
  if (!catalog) return;
  const std::string name = "Version " + std::to_string(snapshots.size() + 1);
  if (auto saved = catalog->save_snapshot(*active_photo, name, recipe); saved)
    status = "Saved snapshot " + name;
  else
    status = "The snapshot was not saved: " + saved.error().text();
  snapshots = catalog->snapshots(*active_photo).value_or({});
}

}  // namespace quenlory
