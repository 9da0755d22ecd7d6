// Every change of the active recipe: the render it asks for, the resources
// it needs, and one undo step with its stored recipe and history row; undo,
// redo, restores without a row, and named snapshots.
#include "catalog/sql.h"
#include "ui/app/app.h"

namespace quenlory {
namespace {

// The stored history gains the row just written, read back without the
// recipes: parsing a hundred of them, each holding every brush stroke, made
// a long stroke's release slow. False when the row cannot be read.
bool prepend_stored_row(Catalog& catalog, int64_t photo, const std::string& label,
                        const Recipe& recipe, std::vector<HistoryEntry>& history) {
  const sql::Value v[] = {photo};
  auto st = sql::Stmt::prepare(
      catalog.conn.get(),
      "SELECT id, label, at FROM history WHERE photo = ?1 ORDER BY id DESC LIMIT 1", v);
  if (!st) return false;
  auto row = st->step();
  if (!row || !*row) return false;
  auto id = st->int64(0);
  auto stored_label = st->text(1);
  auto at = st->int64(2);
  if (!id || !stored_label || !at || *stored_label != label) return false;
  history.insert(history.begin(), HistoryEntry{*id, label, *at, Recipe::sanitize(recipe)});
  if (history.size() > 100) history.resize(100);
  return true;
}

}  // namespace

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
  if (auto saved = catalog->set_recipe(*active_photo, recipe, label); !saved) {
    status = "The change was not saved: " + saved.error().text();
    history = catalog->history(*active_photo).value_or({});
  } else if (!prepend_stored_row(*catalog, *active_photo, label, recipe, history)) {
    history = catalog->history(*active_photo).value_or({});
  }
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
