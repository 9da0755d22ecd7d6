// Draining of the central worker channel: every waiting result is applied on
// the UI thread, results of a photo that is no longer active are dropped.
#include <algorithm>
#include <variant>

#include "contract/tools.h"
#include "contract/utf8.h"

#include "export/export_one.h"
#include "ui/app/app.h"
#include "ui/app/thumb_spares.h"
#include "ui/dialogs/models/model_catalog.h"
#include "ui/dialogs/settings/updates_tick.h"
#include "ui/screens/develop/lens_ui.h"
#include "ui/screens/masks/erase_object.h"
#include "ui/screens/masks/object_mask.h"
#include "ui/screens/masks/spots_ui.h"

namespace quenlory {
namespace {

// Applies worker results to the application state on the UI thread. drain_workers takes messages
// until the channel is empty, and std::visit picks the apply overload for each message type, so a
// new type needs an overload here. Picture, map and recipe results compare their photo id with
// active_photo, because the user may have moved on while a worker ran; written files are imported
// whichever photo is active. Overloads share aux_pending and busy_note, which together decide when
// the busy text goes away.
void apply(QuenloryApp& app, ThumbMsg& m) {
  app.thumb_pending.erase(m.photo_id);
  // A zero size is how a failed thumbnail is reported; the id is remembered in thumb_failed and no
  // texture is made.
  if (m.width == 0 || m.height == 0) {
    app.thumb_failed.insert(m.photo_id);
    return;
  }
  if (!app.engine) return;
  GpuTex tex = thumb_texture(*app.engine, app.thumb_spares, m.width, m.height, m.pixels);
  if (auto old = app.thumb_textures.find(m.photo_id); old != app.thumb_textures.end()) {
    // The replaced texture is handed to the spares before its slot is overwritten, otherwise the
    // assignment would discard it.
    app.thumb_spares.keep(std::move(old->second));
    old->second = std::move(tex);
  } else {
    app.thumb_textures.emplace(m.photo_id, std::move(tex));
  }
  app.thumb_lru.touch(m.photo_id);
  // An evicted id may have no texture left, hence the lookup before its texture moves to the
  // spares.
  for (int64_t id : app.thumb_lru.evict(kThumbTextureCap))
    if (auto it = app.thumb_textures.find(id); it != app.thumb_textures.end()) {
      app.thumb_spares.keep(std::move(it->second));
      app.thumb_textures.erase(it);
    }
}

// The note is cleared even for a picture that is then dropped. The upload and the scalar fields
// are read from m.picture before it is moved into active_image, so that order must hold.
void apply(QuenloryApp& app, ActiveImageMsg& m) {
  app.busy_note.clear();
  if (!app.engine || app.active_photo != m.photo_id) return;
  // This must be worked out before src_tex and src_photo are overwritten, or it would be true for
  // each picture.
  const bool same_photo = app.src_tex && app.src_photo == m.photo_id;
  app.src_tex = app.engine->upload_linear(m.picture);
  app.src_photo = m.photo_id;
  app.src_scene = m.picture.scene_referred;
  app.as_shot_kelvin = m.picture.as_shot_kelvin;
  app.active_image.emplace(m.photo_id, std::make_shared<const LinearImage>(std::move(m.picture)));
  // Maps, faces and failure marks belong to one photo. A second picture of the same photo, such as
  // a larger one, keeps them and saves computing them again.
  if (!same_photo) {
    app.aux_state.maps.clear();
    app.aux_state.faces.clear();
    app.face_landmarks.reset();
    app.aux_pending.clear();
    app.aux_failed.clear();
  }
  app.rerender = true;
  app.coach_pending = true;
  // Runs last, so that it sees the new picture and the emptied pending and failed sets.
  app.sync_recipe_resources();
}

// A played or scrubbed frame replaces the source picture of the video.
void apply(QuenloryApp& app, VideoFrameMsg& m) {
  // The picture is held by pointer here, so null is ruled out before it is dereferenced. Maps and
  // the as-shot temperature stay as they were, since the frame belongs to the same video.
  if (!app.engine || app.active_photo != m.photo_id || !m.picture) return;
  app.src_tex = app.engine->upload_linear(*m.picture);
  app.src_photo = m.photo_id;
  app.src_scene = m.picture->scene_referred;
  app.active_image.emplace(m.photo_id, std::move(m.picture));
  app.rerender = true;
}

void apply(QuenloryApp& app, ActiveImageFailedMsg& m) {
  app.busy_note.clear();
  if (app.active_photo != m.photo_id) return;
  app.status = "Could not read " + m.name + ": " + m.error;
  // The full-size mark is withdrawn only while it still names this photo.
  if (m.full_size && app.full_res_for == m.photo_id) app.full_res_for.reset();
}

void clear_note_when_idle(QuenloryApp& app) {
  // Several maps can be under way at once; the note stays until the last one has ended.
  if (app.aux_pending.empty()) app.busy_note.clear();
}

void apply(QuenloryApp& app, AuxMapsMsg& m) {
  if (app.engine && app.active_photo == m.photo_id) {
    // The requested kind is cleared by itself because the delivered maps may not include it, and
    // one run may deliver several kinds, each cleared below.
    app.aux_pending.erase(m.requested);
    for (auto& [kind, map] : m.maps) {
      app.aux_state.maps.insert_or_assign(
          kind, app.engine->upload_gray8(map.width, map.height, map.data));
      app.aux_pending.erase(kind);
    }
    app.rerender = true;
  }
  clear_note_when_idle(app);
}

void apply(QuenloryApp& app, AuxFailedMsg& m) {
  if (app.active_photo == m.photo_id) {
    app.aux_pending.erase(m.kind);
    // The kind stays marked as failed until the first picture of another photo clears the set.
    app.aux_failed.insert(m.kind);
    app.status = std::string(aux_display_name(m.kind)) + " map unavailable: " + m.error;
  }
  clear_note_when_idle(app);
}

void apply(QuenloryApp& app, LandmarksMsg& m) {
  if (app.active_photo == m.photo_id) {
    app.aux_pending.erase(Aux::Landmarks);
    // The faces are put into aux_state before the next line moves them away.
    export_queue::put_faces(app.aux_state, m.faces);
    app.face_landmarks = std::move(m.faces);
    app.rerender = true;
  }
  clear_note_when_idle(app);
}

void apply(QuenloryApp& app, FringeMsg& m) { lens_ui::fringe_result(app, m); }

std::string last_component(const std::filesystem::path& p) { return p.filename().string(); }

// Imports a written file; on success the list is refreshed and the status says so.
Result<ImportReport, CatalogError> add_to_library(QuenloryApp& app,
                                                  const std::filesystem::path& path,
                                                  const std::string& name) {
  // Without a catalog the caller gets an error like that of a failed import, so it can still tell
  // the user where the file is.
  if (!app.catalog) return err(CatalogError::io("no catalog is open"));
  auto imported = app.catalog->import_files({path});
  if (imported) {
    app.refresh_query();
    app.status = "Saved " + name + " to the library";
  }
  return imported;
}

void apply(QuenloryApp& app, MergeDoneMsg& m) {
  // Cleared before the outcome is examined, so a failed merge ends the running state too.
  app.merging = false;
  if (!m.outcome) {
    app.merge_note = m.outcome.error();
    return;
  }
  MergeSaved& done = *m.outcome;
  if (app.engine) {
    const std::vector<uint8_t> rgba = done.preview.to_srgb_u8();
    app.merge_preview = app.engine->upload_rgba8(done.preview.width, done.preview.height, rgba);
  }
  // The success note needs only the file name; the failure note gives the full path, as the file
  // exists on disk but cannot be found through the library.
  const std::string name = last_component(done.saved);
  auto imported = add_to_library(app, done.saved, name);
  if (imported) {
    app.merge_note = done.summary + " \xC2\xB7 saved " + name + " (" + std::to_string(done.bits) +
                     "-bit TIFF) to the library";
  } else {
    app.merge_note = done.summary + " \xC2\xB7 saved " + done.saved.string() +
                     " but could not add it to the library: " + imported.error().text();
  }
}

void apply(QuenloryApp& app, JobFileMsg& m) {
  const std::string name = last_component(m.path);
  // On success add_to_library has already set the status, so only the failure is worded here.
  if (auto imported = add_to_library(app, m.path, name); !imported) {
    app.status = "Saved " + m.path.string() +
                 " but could not add it to the library: " + imported.error().text();
  }
}

void apply(QuenloryApp& app, AiResultMsg& m) {
  // The tool stops counting as running whatever the outcome and whichever photo is active.
  app.ai_running.erase(m.tool);
  app.busy_note.clear();
  if (m.failed) {
    app.status = "AI run failed: " + m.text;
    // On failure m.text is the error message. If it names a missing model file, the user is asked
    // for that file.
    if (auto name = model_catalog::missing_file(m.text)) app.ask_for_model_files({*name}, "");
    return;
  }
  // For another photo the result file stays on disk, but no recipe refers to it.
  if (app.active_photo != m.photo_id) return;
  auto& edits = app.recipe.edits;
  auto it =
      std::find_if(edits.begin(), edits.end(), [&](const Edit& e) { return e.tool == m.tool; });
  // The insert returns an iterator to the new edit, so the lines below treat a found and an added
  // edit alike.
  if (it == edits.end())
    it = edits.insert(edits.end(), Edit::make(m.tool, tools::defaults(m.tool)));
  it->enabled = true;
  it->params.set("result", lossy_utf8(m.text));
  if (m.tool != "erase") {
    const JsonValue* amount = it->params.find("amount");
    // A missing, non-numeric or zero amount becomes 100 so that the result shows; an amount of 40
    // is kept.
    if (!amount || !amount->is_number() || amount->as_f64().value_or(0) == 0)
      it->params.set("amount", JsonValue(100.0));
  }
  const ToolDef* def = tools::find_tool(m.tool);
  app.mark_recipe_changed(def ? def->label : "AI result");
}

void apply(QuenloryApp& app, ObjectMaskMsg& m) { object_mask::apply_result(app, m); }

void apply(QuenloryApp& app, SpotsMsg& m) { spots_ui::apply_result(app, m); }

void apply(QuenloryApp& app, EraseObjectMsg& m) { erase_object::apply_result(app, m); }

}  // namespace

// Names are looked up by enumerator value, so the table must follow the order of Aux. A value past
// its 15 entries gives "AI".
const char* aux_display_name(Aux kind) {
  static constexpr const char* kNames[] = {
      "Distance", "Subject",   "Sky",    "People", "Skin", "Water", "Plants", "Buildings",
      "Vehicles", "Mountains", "Ground", "Faces",  "Hair", "Eyes",  "Lips"};
  const size_t i = size_t(kind);
  return i < std::size(kNames) ? kNames[i] : "AI";
}

// Finished jobs are polled before the channel is drained, so a worker message handled in the same
// call can replace their status text. Each applied message asks for an immediate repaint, because
// its effect may need another frame.
void QuenloryApp::drain_workers(ImGuiContext* ctx) {
  ImGui::SetCurrentContext(ctx);
  updates::tick(*this, ctx);
  poll_jobs();
  while (std::optional<WorkerMsg> msg = worker_rx.try_recv()) {
    std::visit([&](auto& m) { apply(*this, m); }, *msg);
    request_repaint(0.0);
  }
}

}  // namespace quenlory
