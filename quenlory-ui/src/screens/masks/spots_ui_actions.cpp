// The dust and power-line search: one worker per photo, then the cache, and
// the found strokes added to the erase edit.
#include <mutex>
#include <thread>

#include "ai/spots.h"
#include "ai/spots_marks.h"
#include "ui/app/app.h"
#include "ui/screens/masks/brush_paint.h"
#include "ui/screens/masks/spots_ui.h"

namespace quenlory::spots_ui {
namespace {

// Runs one search that yields both dust and wires, and adds the wanted kind to the erase edit as
// strokes. find_spots answers from the cache or starts run_worker, whose SpotsMsg is later handed
// to apply_result. Both paths end in mark_found_spots, which stores the result and marks it if the
// photo is still active. The cache holds a single photo, so a second search of the other kind on
// that photo needs no new worker.
struct Cache {
  std::mutex mutex;
  std::optional<std::pair<int64_t, std::shared_ptr<const ai::spots::Spots>>> last;
};

// A local static is built once, on first use, even if several threads call this together.
Cache& cache() {
  static Cache c;
  return c;
}

// The thread is detached and can outlive the call that started it, so its inputs come by value and
// it never touches app. lines does not steer the search; it travels along to tell the receiver
// which kind to mark.
void run_worker(std::filesystem::path models, WorkerSender tx, SharedImage picture, int64_t id,
                bool lines) {
  ai::ensure_runtime();
  const ai::AiRuntime runtime = ai::AiRuntime::make(models);
  auto found = runtime.find_spots(*picture);
  SpotsMsg msg;
  msg.photo_id = id;
  msg.lines = lines;
  if (found)
    msg.outcome = std::shared_ptr<const ai::spots::Spots>(
        std::make_shared<const ai::spots::Spots>(std::move(found).value()));
  else
    msg.outcome = err(found.error().fmt());
  tx.send(std::move(msg));
}

}  // namespace

std::string marked_note(bool lines, size_t n) {
  const std::string what = lines ? "power line" : "dust spot";
  if (n == 0) return lines ? "No power lines were found." : "No dust spots were found.";
  return std::to_string(n) + " " + what + (n == 1 ? "" : "s") +
         " marked. Check the marks, then press Erase.";
}

// Does nothing unless the loaded image belongs to the active photo, as the strokes would otherwise
// be found on another picture.
void find_spots(QuenloryApp& app, bool lines) {
  if (!app.active_photo || !app.active_image || !app.active_image->second ||
      app.active_image->first != *app.active_photo)
    return;
  const int64_t id = app.active_image->first;
  std::shared_ptr<const ai::spots::Spots> hit;
  {
    // The lock covers just the copy of the shared pointer. It must be released before
    // mark_found_spots, which locks the same non-recursive mutex and would deadlock.
    std::lock_guard lock(cache().mutex);
    if (cache().last && cache().last->first == id) hit = cache().last->second;
  }
  if (hit) return mark_found_spots(app, id, lines, hit);
  app.busy_note =
      lines ? "Looking for power lines\xE2\x80\xA6" : "Looking for dust spots\xE2\x80\xA6";
  std::thread(run_worker, app.ai.models_dir, app.worker_tx, app.active_image->second, id, lines)
      .detach();
}

void mark_found_spots(QuenloryApp& app, int64_t id, bool lines,
                      const std::shared_ptr<const ai::spots::Spots>& spots) {
  app.busy_note.clear();
  {
    std::lock_guard lock(cache().mutex);
    cache().last = std::pair{id, spots};
  }
  // The result is already cached at this point, so a user who has moved to another photo gets no
  // strokes now but a quick answer on coming back, as long as no other photo's result replaced it.
  if (app.active_photo != id) return;
  const auto strokes = ai::spots_marks::strokes_of(lines ? spots->wires : spots->dust, lines);
  app.status = marked_note(lines, strokes.size());
  if (strokes.empty()) return;
  stroke_overlay::append_erase_strokes(app, strokes);
  // Switches from picking to the brush with the erase strokes as its target. One recipe step then
  // covers all the strokes added.
  app.develop.masks.erase_pick = false;
  app.develop.masks.stroke_target = std::pair{std::string("erase"), std::string("strokes")};
  app.brush_mode = true;
  app.mark_recipe_changed("Erase: " + std::to_string(strokes.size()) +
                          (lines ? " power lines marked" : " dust spots marked"));
}

// A failure clears the busy note in any case, but its text is shown only if that photo is still
// active.
void apply_result(QuenloryApp& app, SpotsMsg& msg) {
  if (!msg.outcome) {
    app.busy_note.clear();
    if (app.active_photo == msg.photo_id) app.status = msg.outcome.error();
    return;
  }
  mark_found_spots(app, msg.photo_id, msg.lines, msg.outcome.value());
}

}  // namespace quenlory::spots_ui
