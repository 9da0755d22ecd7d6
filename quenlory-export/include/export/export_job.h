// Background export jobs: the shared counters the Tasks list reads, the items
// prepared on the UI thread (recipes and XMP packets come from the catalog
// there), and the worker that renders them one by one on its own engine.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "catalog/catalog.h"
#include "codecs/lut.h"
#include "contract/api.h"
#include "contract/recipe.h"

namespace quenlory::export_queue {

// (file name, error text) of one photo that failed.
using Failure = std::pair<std::string, std::string>;

// What the UI thread and a job's worker share.
struct JobShared {
  std::atomic<uint64_t> progress{0};
  std::atomic<bool> cancel{false};
  std::atomic<bool> done{false};

  void add_failure(std::string name, std::string text);
  std::vector<Failure> failures_copy() const;

 private:
  mutable std::mutex lock_;
  std::vector<Failure> failures_;
};

// One entry of the Tasks list. Dropping a job that still runs cancels it and
// waits for its worker, so no temporary file outlives the program.
struct ExportJob {
  std::string title;
  uint64_t total = 0;
  std::shared_ptr<JobShared> shared = std::make_shared<JobShared>();
  std::thread worker;

  ExportJob() = default;
  ExportJob(ExportJob&&) noexcept = default;
  ExportJob& operator=(ExportJob&& o) noexcept;
  ~ExportJob();
  bool done() const { return shared->done.load(); }
  // Cancels a running worker and waits for it.
  void stop();
};

// A photo with the recipe it goes out with, or the catalog's error that
// keeps it from going out.
struct JobItem {
  Photo photo;
  Recipe recipe;
  std::optional<std::string> error;
};

// Everything a worker needs, moved into its thread.
struct JobWork {
  std::vector<JobItem> items;
  ExportOptions options;
  std::filesystem::path folder;
  std::optional<std::filesystem::path> explicit_out;
  // `explicit_out` is an empty file claimed by the caller: removed when
  // nothing was written over it.
  bool claimed_out = false;
  std::filesystem::path models_dir;
  BuiltinAssets assets;
  std::map<int64_t, std::string> packets;  // photo id -> XMP packet
  bool hevc = false;
  // Called with each written file, for jobs that hand their result back.
  std::function<void(const std::filesystem::path&)> on_file;
  // Test seam: runs before the photo at this index renders.
  std::function<void(size_t)> before_photo;
};

// The item of a photo: `live` when it is the active photo, else its stored
// recipe (the default when none is stored); a catalog error becomes the
// item's failure.
JobItem photo_job(Catalog& catalog, const Photo& photo, const Recipe* live);

// The packets of the items' photos when the options send XMP out (metadata
// kept, not copyright only); empty otherwise.
std::map<int64_t, std::string> job_packets(Catalog& catalog, const std::vector<JobItem>& items,
                                           const ExportOptions& options);

// "jpg", "png", "tif", ... of a format.
std::string_view format_extension(ExportFormat format);

// The record of `id` in the library list, or null.
const Photo* library_photo(const std::vector<Photo>& library, int64_t id);

// What the window hands over for one export job.
struct JobRequest {
  std::vector<int64_t> ids;           // in the order given
  const std::vector<Photo>* library;  // the list the window shows
  std::optional<int64_t> active;      // the active photo, whose recipe is `live`
  const Recipe* live = nullptr;
  ExportOptions options;
  std::filesystem::path folder;
  std::optional<std::filesystem::path> explicit_out;
  std::filesystem::path models_dir;
  BuiltinAssets assets;
  bool hevc = false;
};
// The work of the request's photos that are in the library list (others are
// skipped without a word), with their packets; none when no photo is left.
std::optional<JobWork> job_work(Catalog& catalog, JobRequest request);

// Runs the job on the calling thread: a headless engine and an AI runtime of
// its own, then each item in turn until done or cancelled; sets `done`.
void run_job(JobWork work, JobShared& shared);

// A job whose worker thread is already running.
ExportJob start_job(std::string title, JobWork work);

}  // namespace quenlory::export_queue
