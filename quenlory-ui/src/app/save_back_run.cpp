// Save-back on the window: the hand-over of files from another launch, the
// start of a save-back of the active photo on its worker, and the per-frame
// poll that applies the worker's outcome.
#include <thread>

#include <spdlog/spdlog.h>

#include "export/export_one_assets.h"
#include "export/export_photo_options.h"
#include "export/save_back.h"
#include "ui/app/app.h"

namespace quenlory {
namespace {
// The member QuenloryApp::save_back hides the namespace's name inside members.
namespace back = quenlory::save_back;
}  // namespace

// Files handed over are imported when needed (or taken out of the trash),
// remembered for saving back, and the first by capture time is opened.
void QuenloryApp::hand_over(const std::vector<std::filesystem::path>& paths) {
  if (paths.empty() || !catalog) return;
  for (const auto& p : paths) spdlog::info("handed over: {}", p.string());
  auto found = back::hand_over(*catalog, paths);
  if (!found) {
    status = found.error();
    return;
  }
  if (!found->empty()) (void)catalog->set_trashed(*found, false);
  query = PhotoQuery{};
  query.sort = PhotoSort::Taken;
  query.expand_stacks = true;
  search_text.clear();
  refresh_query();
  if (found->empty()) return;
  screen = kEdit;
  select_photo(found->front());
  ensure_active_loaded();
}

void QuenloryApp::save_back() {
  if (!active_photo || !engine || !catalog) return;
  const Photo* photo = listed_photo(*active_photo);
  if (!photo) return;
  auto options = back::save_back_options(photo->path);
  if (!options) {
    status = options.error();
    return;
  }
  back::SaveBackWork work;
  work.path = photo->path;
  work.models_dir = ai.models_dir;
  work.options = export_opts_ui::for_photo(*options, *photo);
  work.assets = export_queue::discover_assets(*catalog);
  work.photo = photo->id;
  flush_pending_label();  // the last change reaches the history before the file
  work.recipe = recipe;
  if (!back::begin_saving()) return;
  status = "Saving " + photo->name + " back\xE2\x80\xA6";
  std::thread(back::run_save_back, std::move(work)).detach();
}

void QuenloryApp::poll_save_back() {
  auto [outcomes, running] = back::take_outcomes();
  if (running) request_repaint(0.15);
  for (back::Outcome& o : outcomes) {
    if (const auto* text = std::get_if<std::string>(&o.value)) {
      status = *text;
      continue;
    }
    const int64_t id = std::get<int64_t>(o.value);
    if (catalog) (void)back::reset_recipe(*catalog, id);
    thumb_textures.erase(id);
    thumb_failed.erase(id);
    if (active_photo == id) {
      active_image.reset();
      src_tex.reset();
      src_photo.reset();
      full_res_for.reset();
      active_photo.reset();
      open_photo(id);
    }
    status = std::string(back::kSaved);
  }
  if (!outcomes.empty()) request_repaint(0.0);
}

}  // namespace quenlory
