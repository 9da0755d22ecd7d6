// The library's operations over the catalog and their undo: stacks, trash,
// virtual copies, albums, renames and emptying the Trash.
#include "ui/screens/library/library_ops.h"

#include "ui/app/app.h"

namespace quenlory {
namespace {

// Runs the library's changes against the catalog and keeps a last-in, first-out list for undoing
// them. An undoable operation calls the catalog, pushes an entry with what is needed to reverse
// it, sets the status text and refreshes the query. undo_library takes the newest entry and
// applies the opposite call. Emptying the Trash, from the catalog or from disk, clears the whole
// list instead, and the functions in library_ops add no entries.
std::string count_text(size_t n) { return std::to_string(n); }

// One album membership taken back; false with the error text in `error`.
bool remove_member(sqlite3* db, int64_t album, int64_t photo, std::string& error) {
  // Starting from null lets the single finalize below serve a failed prepare too, since finalizing
  // a null statement does nothing.
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db, "DELETE FROM album_photo WHERE album = ?1 AND photo = ?2", -1,
                              &st, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_bind_int64(st, 1, album);
    sqlite3_bind_int64(st, 2, photo);
    rc = sqlite3_step(st);
  }
  sqlite3_finalize(st);
  // A finished DELETE reports SQLITE_DONE even when no row matched, so removing a photo that is
  // not in the album counts as success.
  if (rc == SQLITE_DONE) return true;
  error = CatalogError::sql(sqlite3_errmsg(db)).text();
  return false;
}

}  // namespace

void QuenloryApp::stack_selection(bool stack) {
  if (!catalog) return;
  const std::vector<int64_t> targets = selection();
  // The minimum of two applies to stacking only; unstacking accepts a selection of any size.
  if (stack && targets.size() < 2) {
    status = "Select two or more photos to stack them (Ctrl-click).";
    return;
  }
  auto done = stack ? catalog->stack_photos(targets) : catalog->unstack(targets);
  if (!done) {
    status = "Stack failed: " + done.error().text();
    return;
  }
  // The entry holds what the catalog returned, which undo_library gives to restore_stacks. One
  // entry type therefore serves both stacking and unstacking.
  library_undo.push_back(library_undo::Stack{std::move(*done)});
  status = stack ? "Stacked" : "Unstacked";
  refresh_query();
}

void QuenloryApp::trash_selection(bool trashed) {
  if (!catalog) return;
  auto changed = catalog->set_trashed(selection(), trashed);
  if (!changed) {
    status = "Trash failed: " + changed.error().text();
    return;
  }
  // When nothing changed, the selection, the status and the undo list stay as they were.
  if (changed->empty()) return;
  // The selection is dropped so that later actions do not work on photos that have just moved in
  // or out of the Trash.
  selected_ids.clear();
  active_photo.reset();
  // The count is read here because the move into the undo entry below empties the list.
  status = count_text(changed->size()) + " photos " + (trashed ? "moved to Trash" : "put back") +
           " \xE2\x80\x94 Ctrl+Z to undo";
  library_undo.push_back(library_undo::Trash{trashed, std::move(*changed)});
  refresh_query();
}

void QuenloryApp::virtual_copy_active() {
  if (!catalog || !active_photo) return;
  auto made = catalog->create_virtual_copy(*active_photo);
  if (!made) {
    status = "Virtual copy failed: " + made.error().text();
    return;
  }
  // The new copy's id is enough for undo, which removes that copy from the catalog.
  library_undo.push_back(library_undo::VirtualCopy{*made});
  status = "Virtual copy created";
  refresh_query();
}

void QuenloryApp::add_selection_to_album(int64_t album) {
  if (!catalog) return;
  auto added = catalog->add_to_album(album, selection());
  if (!added) return;  // dropped without a message
  status = "Added " + count_text(added->size()) + " photos to album";
  // Stores the ids the catalog returned and not the selection, so undo takes back just those
  // memberships.
  library_undo.push_back(library_undo::AddToAlbum{album, std::move(*added)});
  refresh_query();
}

void QuenloryApp::put_all_back() {
  if (!catalog) return;
  auto ids = catalog->trashed_ids();
  if (!ids) return;
  auto changed = catalog->set_trashed(*ids, false);
  if (!changed) return;
  status = count_text(changed->size()) + " photos put back";
  // Recorded with trashed set to false, so undoing it sends these same photos back to the Trash.
  library_undo.push_back(library_undo::Trash{false, std::move(*changed)});
  refresh_query();
}

void QuenloryApp::remove_trash_from_catalog() {
  if (!catalog) return;
  const std::vector<int64_t> ids = catalog->trashed_ids().value_or({});
  if (auto r = catalog->remove_from_catalog(ids); r)
    status = count_text(ids.size()) + " photos removed from the catalog (files kept on disk)";
  else
    status = "Remove failed: " + r.error().text();
  // Cleared whether or not the removal worked, because older entries may name photos that have
  // left the catalog.
  library_undo.clear();
  refresh_query();
}

bool QuenloryApp::undo_library() {
  if (library_undo.empty()) return false;
  // Moved out before pop_back destroys the element. The entry is gone from the list even if the
  // undo fails, so the next call goes on to the one before it.
  LibraryUndo entry = std::move(library_undo.back());
  library_undo.pop_back();
  // Stays empty on success. The rename and album loops stop at their first failure and keep what
  // they had already undone. Renames are reversed last to first: after b to c and then a to b, b
  // must go back to a before c can become b again.
  std::string error;
  if (catalog) {
    if (auto* t = std::get_if<library_undo::Trash>(&entry)) {
      // The stored flag is the direction of the original change, so its negation reverses both
      // trashing and putting back.
      if (auto r = catalog->set_trashed(t->ids, !t->trashed); !r) error = r.error().text();
    } else if (auto* s = std::get_if<library_undo::Stack>(&entry)) {
      if (auto r = catalog->restore_stacks(s->before); !r) error = r.error().text();
    } else if (auto* v = std::get_if<library_undo::VirtualCopy>(&entry)) {
      if (auto r = catalog->remove_from_catalog({v->id}); !r) error = r.error().text();
    } else if (auto* n = std::get_if<library_undo::Rename>(&entry)) {
      // Each file goes back only when nothing took its old name meanwhile.
      for (auto it = n->steps.rbegin(); it != n->steps.rend() && error.empty(); ++it)
        if (auto r = catalog->rename_file(it->new_path, it->old_path); !r) error = r.error().text();
    } else if (auto* a = std::get_if<library_undo::AddToAlbum>(&entry)) {
      for (int64_t id : a->ids)
        if (!remove_member(catalog->conn.get(), a->album, id, error)) break;
    }
  }
  status = error.empty() ? "Undone" : "Undo failed: " + error;
  refresh_query();
  // True means an entry was used up, not that the undo succeeded; a failure shows only in the
  // status text.
  return true;
}

namespace library_ops {

void remove_from_album(QuenloryApp& app) {
  // scope.id is used as the album id below, so another kind of scope must not get past this point.
  if (!app.catalog || app.query.scope.kind != LibraryScope::Kind::Album) return;
  // Neither an undo entry nor a status text: a failure stops at that photo.
  std::string error;
  for (int64_t id : app.selection())
    if (!remove_member(app.catalog->conn.get(), app.query.scope.id, id, error)) break;
  // Runs after a failure too, so the list shows the removals that did go through.
  app.refresh_query();
}

void toggle_stacks(QuenloryApp& app) {
  app.query.expand_stacks = !app.query.expand_stacks;
  app.refresh_query();
}

void delete_trash_files(QuenloryApp& app) {
  if (!app.catalog) return;
  const std::vector<int64_t> ids = app.catalog->trashed_ids().value_or({});
  if (auto moved = app.catalog->delete_from_disk(ids))
    app.status = "Moved " + std::to_string(*moved) + " files to the system Trash";
  else
    app.status = "Delete failed: " + moved.error().text();
  // Both the undo list and the pending delete request are cleared on success and on failure alike.
  app.library_undo.clear();
  app.delete_files_request = false;
  app.refresh_query();
}

}  // namespace library_ops
}  // namespace quenlory
