// Export jobs: one background thread per job on a headless engine of its
// own, every photo through the export road; the outcome is polled by the
// draining and told in the status text.
#include <cctype>
#include <thread>

#include "export/export_one.h"
#include "export/export_one_assets.h"
#include "export/export_photo_options.h"
#include "export/photo_meta.h"
#include "platform/unique_path.h"
#include "ui/app/app.h"

namespace quenlory {
namespace {

struct JobPhoto {
  Photo photo;
  Recipe recipe;
  std::optional<std::string> packet;  // XMP to embed
};

std::string upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

void fail(JobProgress& progress, const std::string& text) {
  std::lock_guard lock(progress.mutex);
  if (progress.error.empty()) progress.error = text;
}

void run_job(std::vector<JobPhoto> photos, std::filesystem::path folder,
             std::optional<std::filesystem::path> output, ExportOptions options,
             std::filesystem::path models_dir, std::filesystem::path catalog_path, bool hevc,
             std::shared_ptr<JobProgress> progress) {
  ai::ensure_runtime();
  auto engine = Engine::new_headless();
  if (!engine) {
    fail(*progress, engine.error().text());
    progress->finished = true;
    return;
  }
  const ai::AiRuntime runtime = ai::AiRuntime::make(models_dir);
  const BuiltinAssets assets = export_queue::discover_assets(catalog_path);
  const std::atomic<bool> never{false};
  for (size_t i = 0; i < photos.size(); ++i) {
    const JobPhoto& item = photos[i];
    const ExportOptions adapted = export_opts_ui::for_photo(options, item.photo);
    const bool video = item.photo.kind == PhotoKind::Video;
    std::filesystem::path out;
    if (output) {
      out = *output;
    } else {
      auto name = export_opts_ui::out_file_name(adapted, item.photo, i,
                                                video ? "mp4" : export_extension(adapted.format));
      if (!name) {
        fail(*progress, name.error());
        continue;
      }
      const std::filesystem::path planned(*name);
      auto reserved = platform::reserve_unique_path(folder, planned.stem().string(),
                                                    planned.extension().string().substr(1));
      if (!reserved) {
        fail(*progress, reserved.error());
        continue;
      }
      out = *reserved;
    }
    auto done = export_queue::export_one(*engine, item.photo.path, item.recipe, out, adapted,
                                         runtime, assets, hevc, never);
    if (!done) {
      if (!output) std::filesystem::remove(out);  // the reserved empty file
      fail(*progress, done.error());
      continue;
    }
    if (!video) photo_meta::embed_into_export(out, item.packet);
    std::lock_guard lock(progress->mutex);
    progress->written.push_back(out.filename().string());
  }
  progress->finished = true;
}

}  // namespace

void QuenloryApp::queue_export(const std::vector<int64_t>& ids, const std::filesystem::path& folder,
                               const std::optional<std::filesystem::path>& output) {
  if (!catalog || ids.empty()) return;
  auto records = catalog->photos_by_ids(ids);
  if (!records) {
    status = "Export failed: " + records.error().text();
    return;
  }
  std::vector<JobPhoto> items;
  for (Photo& p : *records) {
    JobPhoto item;
    // The live recipe of the active photo may hold a step not yet released.
    item.recipe = p.id == active_photo ? recipe : catalog->get_recipe(p.id).value_or(Recipe{});
    if (export_opts.keep_metadata && !export_opts.copyright_only)
      item.packet = photo_meta::export_xmp(*catalog, p.id);
    item.photo = std::move(p);
    items.push_back(std::move(item));
  }
  const size_t n = items.size();
  const std::string ext = n == 1 && items.front().photo.kind == PhotoKind::Video
                              ? "mp4"
                              : export_extension(export_opts.format);
  ExportJob job;
  job.title = "Export " + std::to_string(n) + (n == 1 ? " photo" : " photos") + " as " + upper(ext);
  std::thread(run_job, std::move(items), folder, output, export_opts, ai.models_dir, catalog->path,
              video_codec == 1, job.progress)
      .detach();
  jobs.push_back(std::move(job));
}

void QuenloryApp::export_selected_to_folder() {
  FileDialogRequest request;
  request.kind = FileDialogRequest::Kind::Folder;
  request.title = "Export to folder";
  const std::vector<int64_t> ids = selection();
  if (ids.empty()) return;
  ask_file(request, [ids](QuenloryApp& app, const std::filesystem::path& folder) {
    app.queue_export(ids, folder, std::nullopt);
  });
}

void QuenloryApp::poll_jobs() {
  for (ExportJob& job : jobs) {
    if (job.reported || !job.progress->finished) continue;
    job.reported = true;
    std::lock_guard lock(job.progress->mutex);
    if (!job.progress->error.empty())
      status = "Export failed: " + job.progress->error;
    else if (job.progress->written.size() == 1)
      status = "Exported " + job.progress->written.front();
    else
      status = "Exported " + std::to_string(job.progress->written.size()) + " photos";
    request_repaint(0.0);
  }
}

}  // namespace quenlory
