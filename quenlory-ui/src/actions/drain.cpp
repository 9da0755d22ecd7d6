// Draining of the central worker channel: every waiting result is applied on
// the UI thread, results of a photo that is no longer active are dropped.
#include <variant>

#include "ui/app.h"

namespace quenlory {
namespace {

void apply(QuenloryApp& app, ThumbMsg& m) {
  app.thumb_pending.erase(m.photo_id);
  if (!app.engine) return;
  GpuTex tex = app.engine->upload_rgba8(m.width, m.height, m.pixels);
  app.thumb_textures.insert_or_assign(m.photo_id, std::move(tex));
}

void apply(QuenloryApp& app, ActiveImageMsg& m) {
  app.busy_note.clear();
  if (!app.engine || app.active_photo != m.photo_id) return;
  const bool same_photo = app.src_tex && app.src_photo == m.photo_id;
  app.src_tex = app.engine->upload_linear(m.picture);
  app.src_photo = m.photo_id;
  app.src_scene = m.picture.scene_referred;
  app.as_shot_kelvin = m.picture.as_shot_kelvin;
  app.active_image.emplace(m.photo_id, std::make_shared<const LinearImage>(std::move(m.picture)));
  if (!same_photo) app.aux_pending.clear();
  app.rerender = true;
  app.coach_pending = true;
}

}  // namespace

void QuenloryApp::drain_workers(ImGuiContext* ctx) {
  ImGui::SetCurrentContext(ctx);
  while (std::optional<WorkerMsg> msg = worker_rx.try_recv()) {
    std::visit([&](auto& m) { apply(*this, m); }, *msg);
    request_repaint(0.0);
  }
}

}  // namespace quenlory
