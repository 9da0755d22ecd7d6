// Erase object: the click on a worker, the object's area as a grid of
// strokes in the erase edit.
#include <algorithm>
#include <cmath>
#include <thread>

#include "ai/sam.h"
#include "ui/app/app.h"
#include "ui/screens/develop/develop_actions.h"
#include "ui/screens/masks/brush_paint.h"
#include "ui/screens/masks/canvas_tools.h"
#include "ui/screens/masks/erase_object.h"

namespace quenlory::erase_object {
namespace {

// Finds the object under a click and covers it with erase strokes. erase_object_click starts this
// worker on a thread of its own; it encodes the picture unless it was given an embedding, predicts
// a mask at the point and sends one message back. apply_result then turns the mask into strokes
// with strokes_of_area and keeps the embedding, so the next click on the same photo skips the
// encoding. Every path here must send a message: busy_note is cleared only when it is applied, and
// until then handle_erase_pick ignores clicks.
void run_worker(std::filesystem::path models, WorkerSender tx, SharedImage picture, int64_t id,
                std::array<float, 2> point, bool take_out,
                std::shared_ptr<const ai::SamEmbedding> embedding) {
  EraseObjectMsg msg;
  msg.photo_id = id;
  msg.take_out = take_out;
  ai::ensure_runtime();
  const ai::AiRuntime runtime = ai::AiRuntime::make(models);
  if (!embedding) {
    auto encoded = runtime.sam_encode(*picture);
    if (!encoded) {
      msg.outcome = err(encoded.error().fmt());
      tx.send(std::move(msg));
      return;
    }
    embedding = std::make_shared<const ai::SamEmbedding>(std::move(encoded).value());
  }
  msg.embedding = embedding;
  auto mask = runtime.sam_predict(
      *embedding, {{std::clamp(point[0], 0.0f, 1.0f), std::clamp(point[1], 0.0f, 1.0f), true}});
  if (mask)
    msg.outcome = std::move(mask).value();
  else
    msg.outcome = err(mask.error().fmt());
  tx.send(std::move(msg));
}

}  // namespace

// Lays a grid over the mask and puts one dab in each cell the object fills well enough. A cell of
// 0 means the size is chosen from the object's area.
std::vector<Stroke> strokes_of_area(const ai::GrayMap& mask, int cell, bool take_out) {
  const int64_t W = mask.width, H = mask.height;
  if (mask.data.size() < size_t(W) * size_t(H)) return {};
  double c = cell;
  if (cell == 0) {
    const auto area = std::count_if(mask.data.begin(), mask.data.begin() + W * H,
                                    [](uint8_t v) { return v >= 128; });
    // A larger object gets larger cells, from 10 to 48 pixels. An area of 40000 gives 400 / 15 =
    // 26.7, so 27.
    c = std::round(std::min(std::max(std::sqrt(4.0 * double(area)) / 15, 10.0), 48.0));
  }
  const double h = c / 2;
  // A mask smaller than half a cell has no cell centre inside it.
  if (c <= 0 || double(W) < h || double(H) < h) return {};
  std::vector<Stroke> out;
  for (double cy = h; cy < double(H); cy += c)
    for (double cx = h; cx < double(W); cx += c) {
      // Samples every second pixel each way; n counts the samples inside the mask, k those on the
      // object. Leaving out the rest keeps cells at the border from seeming emptier than they are.
      int n = 0, k = 0;
      for (double dy = -h; dy < h; dy += 2)
        for (double dx = -h; dx < h; dx += 2) {
          const int64_t x = std::llround(cx + dx), y = std::llround(cy + dy);
          if (x < 0 || y < 0 || x >= W || y >= H) continue;
          ++n;
          k += mask.data[size_t(y * W + x)] >= 128;
        }
      // The object must fill more than 30% of the cell.
      if (n == 0 || double(k) / n <= 0.3) continue;
      Stroke s;
      s.points = {{float(cx / double(W)), float(cy / double(H))}};
      // 1.5 cells as a fraction of the longer side: cells of 27 in a mask 1000 wide give 0.0405.
      s.size = float(1.5 * c / double(std::max<int64_t>({W, H, 1})));
      s.softness = 0.3f;
      s.flow = 1.0f;
      if (take_out) s.erase = true;
      out.push_back(std::move(s));
    }
  return out;
}

void erase_object_click(QuenloryApp& app, float x, float y, bool take_out) {
  // The loaded image may still belong to another photo; its mask would then land on the wrong one.
  if (!app.active_photo || !app.active_image || !app.active_image->second ||
      app.active_image->first != *app.active_photo)
    return;
  const int64_t id = app.active_image->first;
  std::shared_ptr<const ai::SamEmbedding> embedding;
  const auto& cache = app.develop.masks.sam_cache;
  // An embedding describes one picture, so it is reused only for the same photo id.
  if (cache && cache->first == id) embedding = cache->second;
  app.busy_note = "Finding the object\xE2\x80\xA6";
  // The detached thread gets copies and shared pointers, so the picture stays alive if another
  // photo is opened meanwhile.
  std::thread(run_worker, app.ai.models_dir, app.worker_tx, app.active_image->second, id,
              canvas_tools::shown_to_source(app, x, y), take_out, std::move(embedding))
      .detach();
}

void apply_result(QuenloryApp& app, EraseObjectMsg& msg) {
  // Cleared before any return, so a failed or outdated result also lets the user click again.
  app.busy_note.clear();
  // The user may have changed photos while the worker ran; the strokes belong to the old one.
  if (app.active_photo != msg.photo_id) return;
  if (!msg.outcome) {
    app.status = "Object selection unavailable: " + msg.outcome.error();
    return;
  }
  // Kept even if no strokes follow, since a new click on this photo can still use it.
  app.develop.masks.sam_cache = std::pair{msg.photo_id, msg.embedding};
  const auto strokes = strokes_of_area(msg.outcome.value(), 0, msg.take_out);
  if (strokes.empty()) {
    app.status = "No object was found there. Click inside it, or paint over it.";
    return;
  }
  stroke_overlay::append_erase_strokes(app, strokes);
  app.mark_recipe_changed(msg.take_out ? "Erase: object taken out" : "Erase: object marked");
}

void toggle_pick(QuenloryApp& app) {
  MaskState& m = app.develop.masks;
  m.erase_pick = !m.erase_pick;
  // Switching off needs nothing more. Switching on must end crop and brush, which
  // handle_mask_tools tests first and which would hide this pick.
  if (!m.erase_pick) return;
  app.brush_mode = false;
  m.stroke_target.reset();
  m.object_pick_armed = false;
  if (app.crop_mode) crop_panel::leave_crop(app, true);
}

}  // namespace quenlory::erase_object
