// Export jobs of the window: the photos handed to a job of the export
// component, and the outcome of each finished job told once in the status text.
#include <mutex>

#include "export/export_job.h"
#include "export/export_one_assets.h"
#include "export/job_texts.h"
#include "ui/app/app.h"

namespace quenlory {

// Starts export jobs and reports how each one ended. queue_export builds the work, hooks a
// callback that notes each written file name, and starts the job; drain_workers calls poll_jobs,
// which later turns the notes and failures into a status text. The name list is shared between
// callback and poll under its mutex. unreported_jobs holds only a weak reference, so a job removed
// from the list is forgotten without a report.
void QuenloryApp::queue_export(const std::vector<int64_t>& ids, const std::filesystem::path& folder,
                               const std::optional<std::filesystem::path>& output) {
  if (!catalog || ids.empty()) return;
  export_queue::JobRequest request;
  request.ids = ids;
  request.library = &photos;
  request.active = active_photo;
  request.live = &recipe;  // the active photo's recipe may hold a step not yet released
  request.options = export_opts;
  request.folder = folder;
  request.explicit_out = output;
  request.models_dir = ai.models_dir;
  request.assets = export_queue::discover_assets(catalog->path);
  request.hevc = video_codec == 1;
  auto work = export_queue::job_work(*catalog, std::move(request));
  if (!work) return;
  auto written = std::make_shared<JobFiles>();
  work->on_file = [written](const std::filesystem::path& out) {
    std::lock_guard lock(written->mutex);
    written->names.push_back(out.filename().string());
  };
  // The count and the title are taken from the work before start_job receives it by move.
  const size_t n = work->items.size();
  const bool one_video = n == 1 && work->items.front().photo.kind == PhotoKind::Video;
  std::string title =
      one_video ? "Export 1 photo as MP4" : export_queue::export_title(n, export_opts.format);
  export_queue::ExportJob job = export_queue::start_job(std::move(title), std::move(*work));
  // job.shared is copied here first, because the next line moves the job away.
  unreported_jobs.push_back({job.shared, written});
  jobs.push_back(std::move(job));
  tasks_open = true;
}

void QuenloryApp::export_selected_to_folder() {
  FileDialogRequest request;
  request.kind = FileDialogRequest::Kind::Folder;
  request.title = "Export to folder";
  // The selection is captured before the dialog opens, so changing it meanwhile does not change
  // what is exported.
  const std::vector<int64_t> ids = selection();
  if (ids.empty()) return;
  ask_file(request, [ids](QuenloryApp& app, const std::filesystem::path& folder) {
    app.queue_export(ids, folder, std::nullopt);
  });
}

// Returning true removes an entry, so each job is reported once; a job still running returns false
// and is looked at again on the next poll.
void QuenloryApp::poll_jobs() {
  std::erase_if(unreported_jobs, [&](const UnreportedJob& u) {
    const auto shared = u.shared.lock();
    if (!shared) return true;  // cleared from the list before it ended
    if (!shared->done) return false;
    const auto failures = shared->failures_copy();
    std::lock_guard lock(u.files->mutex);
    // A failure takes precedence: with three files written and one failed, only the first failure
    // is told. With neither files nor failures the status stays as it was.
    if (!failures.empty())
      status = "Export failed: " + failures.front().second;
    else if (u.files->names.size() == 1)
      status = "Exported " + u.files->names.front();
    else if (!u.files->names.empty())
      status = "Exported " + std::to_string(u.files->names.size()) + " photos";
    request_repaint(0.0);
    return true;
  });
}

}  // namespace quenlory
