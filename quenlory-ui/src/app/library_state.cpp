// The library's side of the shell: the full query refresh, thumbnail
// requests and selection clicks.
#include <algorithm>

#include "ui/app/app.h"
#include "ui/app/selection.h"
#include "ui/kit/trimmed.h"
#include "ui/screens/library/library_layout.h"
#include "ui/screens/library/library_tree.h"

namespace quenlory {

// Library reads swallow catalog errors: a list that cannot be read is empty.
void QuenloryApp::refresh_query() {
  // With no catalog open the lists keep what they held before.
  if (!catalog) return;
  query.text = search_text;
  // Text that is blank after trimming falls through to the plain query, so description mode with
  // an empty box lists the whole scope.
  if (const std::string described = trimmed(search_text); describe_search && !described.empty()) {
    // Description mode: the scope without text, in the ranking's order; empty
    // until the search for this text has finished.
    query.text.clear();
    // A result carries the text it was made for. If it was made for "dog" and the box now says
    // "dog beach", the two differ and the list stays empty until a matching result is there.
    auto scope = catalog->query_photos(query).value_or({});
    photos = semantic_result && semantic_result->first == described
                 ? semantic::ranked(scope, semantic_result->second)
                 : std::vector<Photo>{};
  } else {
    photos = catalog->query_photos(query).value_or({});
  }
  stack_sizes.clear();
  photo_index.clear();
  std::vector<std::optional<int64_t>> stacks;
  stacks.reserve(photos.size());
  for (size_t i = 0; i < photos.size(); ++i) {
    const Photo& p = photos[i];
    // Maps each id to its position in `photos`; listed_photo depends on this being rebuilt
    // together with the list.
    photo_index[p.id] = i;
    stacks.push_back(p.stack);
    // Asks the catalog once per stack, not once per photo: five photos in two stacks cost two
    // calls.
    if (p.stack && !stack_sizes.count(*p.stack))
      stack_sizes[*p.stack] = catalog->stack_size(*p.stack);
  }
  hidden_in_stacks = ext::hidden_in_stacks(stacks, stack_sizes);
  counts = catalog->counts().value_or(LibraryCounts{});
  folders = catalog->folders().value_or({});
  library_tree::refresh_trees(*this);
  albums = catalog->albums();
  cameras = catalog->distinct_values(
      "SELECT DISTINCT camera FROM photo WHERE trashed = 0 AND camera != '' ORDER BY camera");
  lenses = catalog->distinct_values(
      "SELECT DISTINCT lens FROM photo WHERE trashed = 0 AND lens != '' ORDER BY lens");
  recent_days = catalog->distinct_values(
      "SELECT DISTINCT day FROM photo WHERE trashed = 0 AND day != '' ORDER BY day DESC LIMIT 60");
  keywords = catalog->distinct_values("SELECT name FROM keyword ORDER BY name");
}

// The index is only a hint. A position counts only if it lies inside the list and the photo there
// still has this id, because `photos` can be changed without rebuilding the index.
const Photo* QuenloryApp::listed_photo(int64_t id) const {
  if (auto it = photo_index.find(id);
      it != photo_index.end() && it->second < photos.size() && photos[it->second].id == id)
    return &photos[it->second];
  // Equal sizes are taken to mean that the index covers the list, which spares the linear search
  // for an id that is not listed.
  if (photo_index.size() == photos.size()) return nullptr;
  // The list changed without a refresh: look it up the long way.
  for (const Photo& p : photos)
    if (p.id == id) return &p;
  return nullptr;
}

// Records the undo step only; the trashing itself is not done here.
void QuenloryApp::note_trashed(std::vector<int64_t> ids) {
  library_undo.push_back(library_undo::Trash{true, std::move(ids)});
}

void QuenloryApp::request_thumb(int64_t id, const std::string& path) {
  if (thumb_textures.count(id)) return;
  // The insert is both test and mark: a second request for the same id stops here while the first
  // is pending.
  if (!thumb_pending.insert(id).second) return;
  if (!thumb_pool) thumb_pool = ThumbPool::request(worker_tx);
  std::vector<ThumbJob> dropped;
  {
    // The lock covers only the push and is released before the notify, so a woken worker does not
    // have to wait for it.
    std::lock_guard lock(thumb_pool->mutex);
    dropped = thumb_pool->stack.push({id, path});
  }
  thumb_pool->wake.notify_one();
  // Jobs pushed out of the stack will not be answered. Their ids must leave the pending set, or
  // those thumbnails could not be requested again.
  for (const ThumbJob& job : dropped) thumb_pending.erase(job.photo_id);
}

namespace sync {

// Works on plain values and changes no app state. With ids 10, 20, 30, 40, anchor 30 and a shift
// click on 10, the result is 10, 20, 30; with command held too, that range is added to the current
// selection.
std::set<int64_t> next_selection(const std::vector<int64_t>& ids, const std::set<int64_t>& current,
                                 std::optional<int64_t> anchor, int64_t clicked, bool command,
                                 bool shift) {
  const auto at = [&](int64_t id) { return std::find(ids.begin(), ids.end(), id); };
  if (shift && anchor && at(*anchor) != ids.end() && at(clicked) != ids.end()) {
    auto a = at(*anchor), c = at(clicked);
    if (c < a) std::swap(a, c);
    std::set<int64_t> out = command ? current : std::set<int64_t>{};
    // The insert takes a half-open range, hence the step past the later end so that it is
    // included.
    out.insert(a, c + 1);
    return out;
  }
  std::set<int64_t> out = current;
  // Shift without a usable anchor, either unset or no longer in the list, just adds the clicked
  // photo.
  if (shift && !command) {
    out.insert(clicked);
    return out;
  }
  // A command click toggles: erase returns 0 when the id was not selected, and only then is it
  // inserted.
  if (!out.erase(clicked)) out.insert(clicked);
  return out;
}

}  // namespace sync

void QuenloryApp::click_photo(int64_t id, bool command, bool shift) {
  if (!command && !shift) {
    select_photo(id);
    return;
  }
  std::vector<int64_t> ids;
  ids.reserve(photos.size());
  for (const Photo& p : photos) ids.push_back(p.id);
  const std::optional<int64_t> anchor = selection_anchor ? selection_anchor : active_photo;
  selected_ids = sync::next_selection(ids, selected_ids, anchor, id, command, shift);
  // A shift click leaves the anchor alone, so several in a row all measure their range from the
  // same photo.
  if (!shift) selection_anchor = id;
  // A click that took the photo out of the selection does not open it.
  if (selected_ids.count(id)) {
    open_photo(id);
  }
}

}  // namespace quenlory
