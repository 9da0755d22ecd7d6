// The photo actions of the menu, the tool bar and the shortcuts, and the
// roads of copied and synced edits onto other photos.
#include "catalog/sql.h"
#include "ui/app/app.h"

namespace quenlory {
namespace {

// Joins several lambdas into one object whose call operator is overloaded. std::visit then picks
// the lambda by the action's type, and an action type that no lambda accepts does not compile.
template <class... F>
struct Cases : F... {
  using F::operator()...;
};
template <class... F>
Cases(F...) -> Cases<F...>;

}  // namespace

// An action on a selected photo means the whole selection, on another photo just that one. With 4,
// 7 and 9 selected, photo 7 gives all three and photo 5 gives only 5.
std::vector<int64_t> QuenloryApp::action_targets(int64_t photo) const {
  if (selected_ids.count(photo)) return selection();
  return {photo};
}

// The photo open in the editor is handed over as a pointer to the live recipe with a callback, so
// it is changed in memory and marked through mark_recipe_changed. Without a catalog nothing is
// changed and the status reads "0 photos changed".
sync::Outcome QuenloryApp::apply_to_many(const Recipe& source, const std::vector<std::string>& keys,
                                         const std::vector<int64_t>& ids,
                                         const std::string& label) {
  sync::Outcome out;
  if (catalog) {
    std::optional<sync::ActivePhoto> active;
    if (active_photo)
      active = sync::ActivePhoto{*active_photo, &recipe,
                                 [this](const std::string& l) { mark_recipe_changed(l); }};
    out = sync::apply_to_many(*catalog, source, keys, ids, label, active);
  } else {
    out.status = sync::status_text(0, {});
  }
  refresh_query();
  status = out.status;
  return out;
}

void QuenloryApp::paste_edits_to(const std::vector<int64_t>& ids) {
  if (!edit_clipboard) return;
  // Works on a copy, so the recipe and keys stay the same for the whole run whatever happens to
  // edit_clipboard meanwhile.
  const sync::EditClipboard copy = *edit_clipboard;
  apply_to_many(copy.recipe, copy.keys, ids, "Paste edits");
}

void QuenloryApp::open_sync_dialog() {
  if (!active_photo) return;
  sync_dialog = sync::open_dialog(recipe, *active_photo);
}

void QuenloryApp::run_photo_action(PhotoAction action) {
  namespace a = photo_action;
  // Shared road of the marking actions: the targets are worked out once, set_one runs for each of
  // them, and the query is refreshed once at the end and not per photo.
  const auto marks = [&](auto&& set_one) {
    if (!catalog) return;
    for (int64_t id : action_targets(action_photo(action))) (void)set_one(id);
    refresh_query();
  };
  std::visit(Cases{
                 [&](const a::CopyEdits& c) {
                   // The open photo is copied from the live recipe, another one from the catalog,
                   // with the default recipe as the fallback.
                   Recipe r =
                       active_photo == c.photo
                           ? recipe
                           : (catalog
                                  ? catalog->get_recipe(c.photo).value_or(Recipe::make_default())
                                  : Recipe::make_default());
                   std::vector<std::string> keys;
                   // The clipboard holds the whole recipe, but apply_parts goes by the keys, so
                   // parts marked photo_only are not pasted.
                   for (const sync::Part& part : sync::parts_of(r))
                     if (!part.photo_only) keys.push_back(part.key);
                   // Has to come before the next statement, which moves r away.
                   status = "Copied " + std::to_string(r.edits.size()) + " edit(s)";
                   edit_clipboard = sync::EditClipboard{std::move(r), std::move(keys)};
                 },
                 [&](const a::PasteEdits& c) { paste_edits_to(action_targets(c.photo)); },
                 [&](const a::SyncFrom& c) {
                   // The photo must be opened first, because open_sync_dialog takes its source
                   // from the active photo and its recipe.
                   open_photo(c.photo);
                   open_sync_dialog();
                 },
                 [&](const a::Export& c) {
                   FileDialogRequest request;
                   request.kind = FileDialogRequest::Kind::Folder;
                   // The targets are fixed now and captured by value, since the folder is chosen
                   // later and the selection may have changed by then.
                   const std::vector<int64_t> ids = action_targets(c.photo);
                   ask_file(request, [ids](QuenloryApp& app, const std::filesystem::path& folder) {
                     app.queue_export(ids, folder, std::nullopt);
                   });
                 },
                 [&](const a::EditIn& e) { edit_in(e.photo, e.editor); },
                 [&](const a::Rating& r) {
                   marks([&](int64_t id) { return catalog->set_rating(id, r.stars); });
                 },
                 [&](const a::Flag& f) {
                   marks([&](int64_t id) { return catalog->set_flag(id, PickFlag(f.code)); });
                 },
                 [&](const a::Label& l) {
                   marks([&](int64_t id) { return catalog->set_label(id, l.label); });
                 },
                 [&](const a::Favorite& f) {
                   const std::vector<int64_t> ids = action_targets(f.photo);
                   // One value is chosen for the whole group before anything is written. If 4 is a
                   // favorite and 7 is not, both become favorites; the next toggle finds no
                   // unmarked one and clears both. Toggling photo by photo would only swap them.
                   int64_t mark = 0;
                   for (const Photo& ph : photos)
                     if (!ph.favorite && std::find(ids.begin(), ids.end(), ph.id) != ids.end()) {
                       mark = 1;
                       break;
                     }
                   marks([&](int64_t id) {
                     return sql::exec(catalog->conn.get(),
                                      "UPDATE photo SET favorite = ?1, rev = rev + 1 WHERE id = ?2",
                                      {mark, id});
                   });
                 },
             },
             action);
}

}  // namespace quenlory
