// The export job worker: one headless engine and AI runtime per job, names
// claimed in the folder as they are planned, XMP packets embedded after each
// file, progress and failures through the shared record.
#include "export/export_job.h"

#include <algorithm>
#include <set>

#include "ai/runtime.h"
#include "codecs/video.h"
#include "engine/engine.h"
#include "export/export_one.h"
#include "export/export_one_output.h"
#include "export/export_one_source.h"
#include "export/export_photo_options.h"
#include "export/photo_meta.h"

namespace quenlory::export_queue {

// Turns chosen photo ids into a JobWork that stands on its own and exports it on a separate
// thread. job_work reads recipes and packets from the catalog on the calling thread, so run_job
// needs no catalog. start_job moves the work into the thread, where run_job takes the items in
// order and export_item names, renders and tags each one. Owner and worker meet in one JobShared:
// the owner sets `cancel`, the worker adds failures under the lock, counts progress and sets
// `done` last.
void JobShared::add_failure(std::string name, std::string text) {
  std::lock_guard guard(lock_);
  failures_.emplace_back(std::move(name), std::move(text));
}

// A copy made under the lock, so the reader can walk it while the worker goes on adding.
std::vector<Failure> JobShared::failures_copy() const {
  std::lock_guard guard(lock_);
  return failures_;
}

ExportJob& ExportJob::operator=(ExportJob&& o) noexcept {
  if (this != &o) {
    // The old worker must be joined before its members are replaced: assigning to a joinable
    // std::thread ends the program, and stop still needs the old `shared`.
    stop();
    title = std::move(o.title);
    total = o.total;
    shared = std::move(o.shared);
    worker = std::move(o.worker);
  }
  return *this;
}

ExportJob::~ExportJob() { stop(); }

void ExportJob::stop() {
  // A job that was moved from or never started has no joinable worker, so `shared`, which may be
  // empty by then, is not touched.
  if (!worker.joinable()) return;
  shared->cancel = true;
  // Blocks until the worker next looks at `cancel`, which can take a good part of one photo.
  worker.join();
}

JobItem photo_job(Catalog& catalog, const Photo& photo, const Recipe* live) {
  JobItem item{photo, Recipe::make_default(), std::nullopt};
  if (live) {
    item.recipe = *live;
  } else if (auto stored = catalog.get_recipe(photo.id)) {
    item.recipe = std::move(stored.value());
  } else {
    // The item keeps the default recipe, but export_item returns this error before it renders, so
    // the photo is not exported without its edits.
    item.error = stored.error().text();
  }
  return item;
}

std::map<int64_t, std::string> job_packets(Catalog& catalog, const std::vector<JobItem>& items,
                                           const ExportOptions& options) {
  std::map<int64_t, std::string> packets;
  if (!options.keep_metadata || options.copyright_only) return packets;
  for (const JobItem& item : items)
    if (auto packet = photo_meta::export_xmp(catalog, item.photo.id))
      packets.emplace(item.photo.id, std::move(*packet));
  return packets;
}

const Photo* library_photo(const std::vector<Photo>& library, int64_t id) {
  const auto it =
      std::find_if(library.begin(), library.end(), [&](const Photo& p) { return p.id == id; });
  return it == library.end() ? nullptr : &*it;
}

// Items follow the order of `ids`, and an id missing from the library is skipped.
// `request.library` must not be null.
std::optional<JobWork> job_work(Catalog& catalog, JobRequest request) {
  JobWork work;
  for (int64_t id : request.ids)
    if (const Photo* photo = library_photo(*request.library, id))
      work.items.push_back(
          photo_job(catalog, *photo, request.active == id ? request.live : nullptr));
  if (work.items.empty()) return std::nullopt;
  // Reads `request.options`, so it has to come before the move below.
  work.packets = job_packets(catalog, work.items, request.options);
  work.options = std::move(request.options);
  work.folder = std::move(request.folder);
  work.explicit_out = std::move(request.explicit_out);
  work.models_dir = std::move(request.models_dir);
  work.assets = std::move(request.assets);
  work.hevc = request.hevc;
  return work;
}

std::string_view format_extension(ExportFormat format) {
  switch (format) {
    case ExportFormat::Jpeg:
      return "jpg";
    case ExportFormat::Png:
      return "png";
    case ExportFormat::Tiff:
      return "tif";
    case ExportFormat::Webp:
      return "webp";
    case ExportFormat::Avif:
      return "avif";
    case ExportFormat::Jxl:
      return "jxl";
    case ExportFormat::Dng:
      return "dng";
    case ExportFormat::Psd:
      return "psd";
  }
  // Reached just for a value outside the enumerators.
  return "jpg";
}

namespace {

std::string file_name(const Photo& photo) {
  return photo.name.empty() ? std::filesystem::path(photo.path).filename().string() : photo.name;
}

// One item: its name, its file, its packet. Returns the failure text.
std::optional<std::string> export_item(Engine& engine, const ai::AiRuntime& ai, const JobWork& work,
                                       const JobItem& item, uint64_t index,
                                       std::set<std::filesystem::path>& taken,
                                       const std::atomic<bool>& cancel,
                                       std::unique_ptr<SourceDecode> started) {
  if (item.error) return item.error;
  // A video becomes MP4 whatever still format the options name.
  const std::string ext = video::is_video_path(item.photo.path)
                              ? std::string("mp4")
                              : std::string(format_extension(work.options.format));
  auto planned = export_opts_ui::out_file_name(work.options, item.photo, index, ext);
  if (!planned) return planned.error();
  std::filesystem::path out;
  bool claimed = false;
  if (work.explicit_out) {
    // This path is not claimed here, so a failure below leaves it alone; run_job gives it back
    // when the work says it was claimed.
    out = *work.explicit_out;
  } else {
    auto unique = unique_out_path(work.folder, *planned, ext, taken);
    if (!unique) return unique.error();
    out = *unique;
    claimed = true;
  }
  ExportOptions options = export_opts_ui::for_photo(work.options, item.photo);
  auto packet = work.packets.find(item.photo.id);
  // The Photoshop and JPEG writers embed the packet as they write.
  if (packet != work.packets.end() && photo_meta::writer_embeds(options.format))
    options.xmp = packet->second;
  if (work.before_photo) work.before_photo(index);
  // `started` may be null, in which case export_one starts the decode itself.
  auto done = export_one(engine, item.photo.path, item.recipe, out, options, ai, work.assets,
                         work.hevc, cancel, std::move(started));
  if (!done) {
    if (claimed) release_out_path(out);
    return done.error();
  }
  // A filled `xmp` was already handed to the writer, so the file is not rewritten for it.
  if (options.xmp.empty())
    photo_meta::embed_into_export(out, packet == work.packets.end()
                                           ? std::nullopt
                                           : std::optional<std::string>(packet->second));
  if (work.on_file) work.on_file(out);
  return std::nullopt;
}

}  // namespace

void run_job(JobWork work, JobShared& shared) {
  // The next photo decodes on the pool while this one renders and is
  // written; the first while the engine is made.
  auto start = [&](size_t i) -> std::unique_ptr<SourceDecode> {
    if (i >= work.items.size() || work.items[i].error) return nullptr;
    return start_source(work.items[i].photo.path, work.items[i].recipe);
  };
  std::unique_ptr<SourceDecode> next = start(0);
  ai::ensure_runtime();
  // A failed engine does not end the job: each item then reports the engine's error, and progress
  // still reaches the total.
  auto engine = Engine::new_headless();
  const ai::AiRuntime ai = ai::AiRuntime::make(work.models_dir);
  std::set<std::filesystem::path> taken;
  for (size_t i = 0; i < work.items.size(); ++i) {
    if (shared.cancel) break;
    const JobItem& item = work.items[i];
    // Taken out before `next` is refilled, so at most two decodes are held: with photos A, B and
    // C, B decodes while A renders, and C starts when B's turn comes.
    std::unique_ptr<SourceDecode> current = std::move(next);
    next = start(i + 1);
    std::optional<std::string> failure = engine
                                             ? export_item(engine.value(), ai, work, item, i, taken,
                                                           shared.cancel, std::move(current))
                                             : std::optional<std::string>(engine.error().text());
    if (failure) shared.add_failure(file_name(item.photo), std::move(*failure));
    shared.progress.fetch_add(1);
  }
  // Also reached after a cancel, so a claim made before the job started does not outlast it.
  if (work.explicit_out && work.claimed_out) release_out_path(*work.explicit_out);
  // Set last, so that whoever sees it finds progress and failures final.
  shared.done = true;
}

ExportJob start_job(std::string title, JobWork work) {
  ExportJob job;
  job.title = std::move(title);
  // Counted before the next statement moves `work` away.
  job.total = work.items.size();
  // The thread holds its own reference to the record, so moving the ExportJob does not disturb it;
  // `mutable` lets the body move `work` on.
  job.worker = std::thread([shared = job.shared, work = std::move(work)]() mutable {
    run_job(std::move(work), *shared);
  });
  return job;
}

}  // namespace quenlory::export_queue
