// What the library screen's clicks change: scope, sort, card size, the edit
// screen, the grid's clicks and the filter fields of the query.
#include <algorithm>
#include <cmath>

#include "ui/app/app.h"
#include "ui/screens/library/library.h"
#include "ui/screens/library/library_layout.h"

namespace quenlory::library {

// Carries out what clicks and keys in the library ask for. The library functions change the query
// or the app's state and, where the photo list depends on it, call refresh_query afterwards.
// apply_clicks takes the GridClicks gathered while drawing and turns them into selection, rating
// and thumbnail calls. The filter_bar functions touch only the query or range passed in and return
// whether it changed; they leave the refresh to their caller.
void set_scope(QuenloryApp& app, const LibraryScope& scope) {
  app.query.scope = scope;
  app.screen = kLibrary;
  app.refresh_query();
}

void step_sort(QuenloryApp& app) {
  app.query.sort = next_sort(app.query.sort);
  app.refresh_query();
}

void flip_direction(QuenloryApp& app) {
  app.query.descending = !app.query.descending;
  app.refresh_query();
}

float thumb_size_at(float x, float left, float right) {
  // Maps the position on the track to a card size from 80 to 320, the range geometry accepts. On a
  // track from 100 to 200, x = 150 gives t = 0.5 and a size of 200; a track without width gives
  // 80.
  const float t = right > left ? std::clamp((x - left) / (right - left), 0.0f, 1.0f) : 0.0f;
  return 80.0f + 240.0f * t;
}

void open_in_edit(QuenloryApp& app) {
  app.screen = kEdit;
  // Falls back to the first photo in the list when none is active. This comes before
  // ensure_active_loaded so that the photo just chosen is the one loaded.
  if (!app.active_photo && !app.photos.empty()) app.select_photo(app.photos.front().id);
  app.ensure_active_loaded();
}

void run_key_action(QuenloryApp& app, shortcuts::LibraryAction action) {
  using A = shortcuts::LibraryAction;
  switch (action) {
    case A::Trash:
      // Ignored in the Trash scope, where the photos listed are trashed already.
      if (app.query.scope.kind != LibraryScope::Kind::Trash) app.trash_selection(true);
      break;
    case A::VirtualCopy:
      app.virtual_copy_active();
      break;
    case A::Unstack:
      app.stack_selection(false);
      break;
    case A::Stack:
      app.stack_selection(true);
      break;
    case A::Rename:
      // Sets only the starting pattern and renames nothing here; without a selection the pattern
      // stays as it was.
      if (!app.selection().empty()) app.rename_pattern = "{name}";
      break;
    case A::UndoLibrary:
      app.undo_library();
      break;
  }
}

void set_selection_label(QuenloryApp& app, const std::string& label) {
  if (!app.catalog || !app.active_photo) return;
  // The active photo's row supplies the current label, so nothing happens when that photo is not
  // in the list.
  const auto it = std::find_if(app.photos.begin(), app.photos.end(),
                               [&](const Photo& p) { return p.id == *app.active_photo; });
  if (it == app.photos.end()) return;
  // The active photo's own label toggles off.
  const std::string value = it->label == label ? std::string() : label;
  // The value was decided once from the active photo and goes to all targets. If the active photo
  // is red and another is blue, choosing red clears both.
  for (int64_t id : app.rating_targets()) (void)app.catalog->set_label(id, value);
  app.refresh_query();
}

void label_key(QuenloryApp& app, shortcuts::Action action) {
  using A = shortcuts::Action;
  // An action other than the first four falls through to purple, so callers should pass label
  // actions only.
  const char* name = action == A::LabelRed      ? "red"
                     : action == A::LabelYellow ? "yellow"
                     : action == A::LabelGreen  ? "green"
                     : action == A::LabelBlue   ? "blue"
                                                : "purple";
  set_selection_label(app, name);
}

}  // namespace quenlory::library

namespace quenlory::library_grid {

void apply_clicks(QuenloryApp& app, const GridClicks& c) {
  // Thumbnails on screen are marked as used before new ones are requested.
  for (int64_t id : c.drawn) app.thumb_lru.touch(id);
  for (const auto& [id, path] : c.requests) app.request_thumb(id, path);
  // At most one of star, double click and click is applied, in that order of precedence. The menu
  // action below is independent of them and runs last.
  if (c.star) {
    // set_active_rating takes no photo id, so the clicked photo has to become the active one
    // first.
    app.select_photo(c.star->first);
    app.set_active_rating(c.star->second);
  } else if (c.double_clicked) {
    app.select_photo(*c.double_clicked);
    library::open_in_edit(app);
  } else if (c.clicked) {
    app.click_photo(*c.clicked, c.command, c.shift);
  }
  if (c.action) app.run_photo_action(*c.action);
}

}  // namespace quenlory::library_grid

namespace quenlory::filter_bar {

bool toggle_flag(PhotoQuery& q, PickFlag flag) {
  // Choosing the flag already set clears the filter, and choosing the other one replaces it. The
  // query changes either way, hence the constant true.
  if (q.flag == flag)
    q.flag.reset();
  else
    q.flag = flag;
  return true;
}

bool set_min_rating(PhotoQuery& q, uint8_t stars) {
  // Leaving unrated-only mode counts as a change even when the star number stays the same.
  const bool changed = q.min_rating != stars || q.unrated_only;
  q.min_rating = stars;
  q.unrated_only = false;
  return changed;
}

bool toggle_unrated(PhotoQuery& q) {
  q.unrated_only = !q.unrated_only;
  // The two rating filters exclude each other. Switching unrated off again leaves the minimum at 0
  // and does not bring back an earlier value.
  if (q.unrated_only) q.min_rating = 0;
  return true;
}

bool toggle_label(PhotoQuery& q, const std::string& label) {
  if (q.label == label)
    q.label.reset();
  else
    q.label = label;
  return true;
}

bool toggle_edited(PhotoQuery& q) {
  q.edited_only = !q.edited_only;
  return true;
}

bool pick_value(std::optional<std::string>& field, const std::optional<std::string>& value) {
  // An empty value clears the field; picking the current value again reports no change.
  if (field == value) return false;
  field = value;
  return true;
}

bool set_range_enabled(std::optional<Range>& field, bool on, const std::optional<Range>& bounds) {
  // Switching on needs known bounds, and repeating the current state changes nothing. A newly
  // enabled range starts at the full bounds.
  if (on == field.has_value() || (on && !bounds)) return false;
  if (on)
    field = bounds;
  else
    field.reset();
  return true;
}

bool edit_range(std::optional<Range>& field, double low, double high, const Range& bounds) {
  const double lo = std::clamp(low, bounds.first, bounds.second);
  // The upper end is clamped against the new lower end, so the range cannot turn round. With
  // bounds 100 to 6400, low 800 and high 400 give 800 to 800. The bounds themselves must be in
  // order, as std::clamp requires.
  const double hi = std::clamp(high, lo, bounds.second);
  if (field && field->first == lo && field->second == hi) return false;
  field = Range{lo, hi};
  return true;
}

bool clear_exposure(PhotoQuery& q) {
  // Read before the resets, which would otherwise hide whether a filter had been set.
  const bool any = q.iso || q.aperture || q.focal;
  q.iso.reset();
  q.aperture.reset();
  q.focal.reset();
  return any;
}

}  // namespace quenlory::filter_bar
