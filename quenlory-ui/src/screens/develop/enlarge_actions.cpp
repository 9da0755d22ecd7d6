// AI enlarge of the active photo: the size limits, the planned file and the
// background job that renders, enlarges and writes it.
#include <cmath>

#include "contract/utf8.h"
#include "export/export_job.h"
#include "export/export_one_assets.h"
#include "export/export_one_output.h"
#include "platform/unique_path.h"
#include "ui/app/app.h"
#include "ui/screens/develop/enlarge_ui.h"

namespace quenlory {
namespace enlarge_ui {

// Checks and starts an AI enlargement of the active photo. output_size gives the size of the
// edited picture before enlarging, which enlarge_active tests against the pixel limit. Only when
// every check has passed does it reserve a file name through enlarged_path, build the request with
// job_options and start the job. The order matters, because a reserved name has to be given back
// if no job comes of it.
std::pair<uint64_t, uint64_t> output_size(const Photo& photo, const Geometry& g) {
  double pw = photo.width, ph = photo.height;
  // The crop is a share of the turned picture, so the sides swap first: 6000 x 4000 with quarter 1
  // and a crop width of 0.5 is 2000 wide.
  if (g.quarter % 2 == 1) std::swap(pw, ph);
  const auto side = [](double v) { return uint64_t(std::max(std::round(v), 1.0)); };
  return {side(double(g.crop[2]) * pw), side(double(g.crop[3]) * ph)};
}

Result<std::filesystem::path, std::string> enlarged_path(const std::filesystem::path& photo,
                                                         uint8_t factor) {
  const std::filesystem::path folder = photo.parent_path();
  std::string stem = photo.filename().empty() ? std::string() : photo.stem().string();
  // An empty or non-UTF-8 stem falls back to "photo", as in "photo-2x".
  if (stem.empty() || !is_valid_utf8(stem)) stem = "photo";
  return platform::reserve_unique_path(folder, stem + "-" + std::to_string(factor) + "x", "tif");
}

ExportOptions job_options(uint8_t factor) {
  ExportOptions o = ExportOptions::defaults();
  o.format = ExportFormat::Tiff;
  o.space = ExportSpace::DisplayP3;
  o.bits = 16;
  o.quality = 100;
  o.ai_enlarge = factor;
  return o;
}

}  // namespace enlarge_ui

void QuenloryApp::enlarge_active(uint8_t factor) {
  const Photo* rec = active_record();
  if (!active_photo || !rec) {
    status = "Open a photo first.";
    return;
  }
  if (factor != 2 && factor != 4 && factor != 6) {
    status = "AI enlarge makes photos 2, 4 or 6 times larger.";
    return;
  }
  const auto [w, h] = enlarge_ui::output_size(*rec, recipe.geometry);
  // The factor counts on both sides: 6000 x 4000 is 96 megapixels at 2x and passes, but 384 at 4x.
  if (double(w) * double(h) * factor * factor > 100'000'000.0) {
    status = std::string("The enlarged photo would be larger than 100 megapixels. Choose ") +
             (factor > 2 ? "2x or " : "") + "a smaller size first.";
    return;
  }
  std::error_code ec;
  // With the error code, a failed lookup counts as a missing file instead of throwing.
  if (!std::filesystem::is_regular_file(models_dir / "upscale.onnx", ec) &&
      ask_for_model_files({"upscale.onnx"}, "Enlarging"))
    return;
  if (!catalog) return;
  auto path = enlarge_ui::enlarged_path(rec->path, factor);
  if (!path) {
    status = path.error();
    return;
  }
  export_queue::JobRequest request;
  request.ids = {rec->id};
  request.library = &photos;
  request.active = active_photo;
  request.live = &recipe;
  request.options = enlarge_ui::job_options(factor);
  request.folder = path->parent_path();
  request.explicit_out = *path;
  request.models_dir = models_dir;
  request.assets = export_queue::discover_assets(*catalog);
  auto work = export_queue::job_work(*catalog, std::move(request));
  if (!work) {
    // No job will write the file, so release the reserved name.
    export_queue::release_out_path(*path);
    return;
  }
  work->claimed_out = true;
  // Shared by the job's callback and unreported_jobs, hence the mutex around the names.
  auto written = std::make_shared<JobFiles>();
  work->on_file = [written, tx = worker_tx](const std::filesystem::path& out) {
    {
      std::lock_guard lock(written->mutex);
      written->names.push_back(out.filename().string());
    }
    tx.send(JobFileMsg{out});
  };
  std::string title = "Enlarging " + rec->name + " " + std::to_string(factor) + "x";
  export_queue::ExportJob job = export_queue::start_job(std::move(title), std::move(*work));
  // Copy job.shared before the next line moves the job away.
  unreported_jobs.push_back({job.shared, written});
  jobs.push_back(std::move(job));
}

}  // namespace quenlory
