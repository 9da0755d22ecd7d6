// The active photo: opening it (recipe, history, snapshots and a new undo
// trail at once), its working-size decode on a loader thread and the
// full-size decode of a RAW for the 1:1 view.
#include <algorithm>
#include <thread>

#include "codecs/decode.h"
#include "ui/app/app.h"

namespace quenlory {
namespace {

constexpr uint32_t kWorkingEdge = 2560;

// Decodes on its own thread and reports on the central channel; a failure
// reports too, so that the working note goes and the user learns why.
void start_loader(WorkerSender tx, std::string path, std::string name, int64_t id,
                  std::optional<uint32_t> edge) {
  std::thread([tx = std::move(tx), path = std::move(path), name = std::move(name), id, edge] {
    auto decoded = decode_photo(path, edge);
    if (decoded) {
      tx.send(ActiveImageMsg{std::move(decoded).value(), id});
    } else {
      tx.send(ActiveImageFailedMsg{name, decoded.error().text(), id, !edge});
    }
  }).detach();
}

}  // namespace

const Photo* QuenloryApp::active_record() const {
  if (!active_photo) return nullptr;
  auto it = std::find_if(photos.begin(), photos.end(),
                         [&](const Photo& p) { return p.id == *active_photo; });
  return it == photos.end() ? nullptr : &*it;
}

void QuenloryApp::select_photo(int64_t id) {
  selected_ids = {id};
  selection_anchor = id;
  open_photo(id);
}

void QuenloryApp::open_photo(int64_t id) {
  if (active_photo == id) return;
  flush_pending_label();
  active_photo = id;
  coach_pending = true;
  // The mask selection stays: it holds on the new photo when an edit or layer
  // there has the same id, and the masks panel drops it otherwise.
  // Crop suggestions and the level note were measured on the photo before.
  develop.crop.suggestions.clear();
  develop.crop.marked_suggestion.reset();
  develop.crop.level_note.clear();
  develop.crop.searched = false;
  if (catalog) {
    recipe = catalog->get_recipe(id).value_or(Recipe::make_default());
    history = catalog->history(id).value_or({});
    snapshots = catalog->snapshots(id).value_or({});
  } else {
    recipe = Recipe::make_default();
    history.clear();
    snapshots.clear();
  }
  editing_layer = false;
  layer_stash.reset();
  held_label.reset();
  undo_trail.restart(recipe);
  pending_label.reset();
  if (crop_mode) {
    saved_crop = recipe.geometry;
    brush_mode = false;
    rerender = true;
  }
  fit_to_window = true;
  pan = {0, 0};
  if (screen == kEdit) ensure_active_loaded();
}

void QuenloryApp::ensure_active_loaded() {
  const Photo* photo = active_record();
  if (!photo) return;
  if (src_tex && src_photo == active_photo) {
    rerender = true;
    sync_recipe_resources();
    return;
  }
  busy_note = "Opening " + photo->name + "\xE2\x80\xA6";
  full_res_for.reset();
  start_loader(worker_tx, photo->path, photo->name, photo->id, kWorkingEdge);
}

void QuenloryApp::zoom_to_100() {
  fit_to_window = false;
  rerender = true;
  zoom = 1.0f;
  const Photo* photo = active_record();
  if (!photo) return;
  if (full_res_for == photo->id || !is_raw_path(photo->path)) return;
  full_res_for = photo->id;
  start_loader(worker_tx, photo->path, photo->name, photo->id, std::nullopt);
}

}  // namespace quenlory
