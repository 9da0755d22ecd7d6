// What the duplicates screen's clicks do to the search state and the catalog.
#include <algorithm>

#include "ui/app/app.h"
#include "ui/screens/duplicates/dup_state.h"

namespace quenlory::dup_ui {

// Works out which photos of the duplicate groups go to Trash and carries that out on the catalog,
// the search state and the app. A group is tied to its keep marks by key_of, not by its place in
// the list, so marks stay right when groups are erased. The lists returned here hold pointers into
// the caller's groups and go stale once those are erased or replaced.
std::vector<const DupGroup*> shown(const std::vector<DupGroup>& groups, uint8_t filter) {
  std::vector<const DupGroup*> out;
  for (const DupGroup& g : groups)
    if (filter == 2 || (g.near ? 1 : 0) == filter) out.push_back(&g);
  return out;
}

// A group without keep marks adds nothing, so it is not trashed whole. With ids 1, 2, 3 and a mark
// on 2, the result is 1 and 3.
std::vector<int64_t> to_trash(const std::vector<const DupGroup*>& groups, const KeepMarks& keep) {
  std::vector<int64_t> out;
  for (const DupGroup* g : groups) {
    const auto it = keep.find(key_of(*g));
    if (it == keep.end() || it->second.empty()) continue;
    for (int64_t id : g->ids)
      if (!it->second.count(id)) out.push_back(id);
  }
  return out;
}

// The last mark of a group cannot be taken off: with only photo 5 marked, toggling 5 changes
// nothing.
void toggle_keep(KeepMarks& keep, const DupKey& key, int64_t id) {
  std::set<int64_t>& set = keep[key];
  if (!set.count(id)) {
    set.insert(id);
  } else if (set.size() > 1) {
    set.erase(id);
  }
}

void keep_all(DupState& state, const DupKey& key) {
  if (!state.groups) return;
  std::erase_if(*state.groups, [&](const DupGroup& g) { return key_of(g) == key; });
}

void move_to_trash(QuenloryApp& app, const std::vector<DupKey>& keys,
                   const std::vector<int64_t>& ids) {
  if (!app.catalog || ids.empty()) return;
  auto changed = app.catalog->set_trashed(ids, true);
  if (!changed) {
    app.status = "Trash failed: " + changed.error().text();
    return;
  }
  // When the catalog changed no photo, the groups and the status line stay as they were.
  if (changed->empty()) return;
  if (app.dups.groups)
    std::erase_if(*app.dups.groups, [&](const DupGroup& g) {
      return std::find(keys.begin(), keys.end(), key_of(g)) != keys.end();
    });
  app.status = std::to_string(changed->size()) +
               " photos moved to Trash in the library. The files are still on the disk. "
               "\xE2\x8C\x98Z to undo";
  app.note_trashed(*changed);
  app.refresh_query();
  // The view starts a new search when this number differs from the library count, so it is brought
  // up to date after the move.
  app.dups.library_size = uint64_t(app.counts.all);
}

void compare_group(QuenloryApp& app, const DupGroup& g) {
  const size_t n = std::min<size_t>(g.ids.size(), 4);
  // At most the first four ids are selected; a group of two selects both.
  app.selected_ids = std::set<int64_t>(g.ids.begin(), g.ids.begin() + long(n));
  app.open_photo(g.best);
  app.screen = kCompare;
}

}  // namespace quenlory::dup_ui
