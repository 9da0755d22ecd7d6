// The download manager's queue, its states and its one worker thread.
#include "ui/dialogs/models/downloads.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace quenlory {

namespace fs = std::filesystem;

// Downloads model features one after another on a detached worker thread and tells the window
// about their state. download queues features and starts a worker if none runs; run_worker takes
// them from the front, fetches the files that are not ready and ends when the queue is empty. The
// queue, errors, active entry and progress are guarded by one mutex, while config is read without
// it and so must stay unchanged once a worker can run. The worker shares ownership of Shared and
// Repaint, so both outlive a Downloads object destroyed during a transfer.
struct Downloads::Shared {
  DownloadConfig config;
  mutable std::mutex mutex;
  // The ids are views, so download stores the catalogue's own id and not the caller's text, which
  // may be gone before the worker reads it.
  std::deque<std::pair<std::string_view, fs::path>> queue;
  std::map<std::string, std::string, std::less<>> errors;
  struct Active {
    std::string_view id;
    // Set by remove and polled by the transfer; the worker holds its own reference, so the flag
    // outlives the active entry.
    std::shared_ptr<std::atomic<bool>> cancel;
  };
  std::optional<Active> active;
  uint64_t done = 0;
  bool running = false;
};

// A separate mutex keeps repaint requests independent of the queue's lock.
struct Downloads::Repaint {
  std::mutex mutex;
  std::function<void()> wake;
};

namespace {

// The hook is copied under the lock and called after it is released, so a hook that comes back to
// set_repaint does not deadlock.
void wake(const std::shared_ptr<Downloads::Repaint>& r) {
  std::function<void()> hook;
  {
    std::lock_guard lock(r->mutex);
    hook = r->wake;
  }
  if (hook) hook();
}

void delete_parts(const fs::path& folder, const ModelInfo& feature) {
  std::error_code ec;
  for (const ModelFile& f : feature.files) fs::remove(folder / (std::string(f.name) + ".part"), ec);
}

void run_worker(std::shared_ptr<Downloads::Shared> s, std::shared_ptr<Downloads::Repaint> r) {
  model_fetch::HttpClient client(s->config.limits);
  for (;;) {
    std::string_view id;
    fs::path folder;
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    {
      std::lock_guard lock(s->mutex);
      // The empty check and the clearing of running share one lock, so download cannot queue an
      // entry behind a worker that is about to end.
      if (s->queue.empty()) {
        s->running = false;
        break;
      }
      std::tie(id, folder) = std::move(s->queue.front());
      s->queue.pop_front();
      s->active = Downloads::Shared::Active{id, cancel};
      s->done = 0;
    }
    wake(r);
    const ModelInfo* feature = model_catalog::info(s->config.catalogue, id);
    std::optional<std::string> failure;
    // Sizes of the files already passed, including ready ones that were skipped. With a first file
    // of 28157093 bytes, 1000 bytes of the second report as 28158093.
    uint64_t earlier = 0;
    auto last_repaint = std::chrono::steady_clock::now();
    for (const ModelFile& file : feature->files) {
      if (!file.ready_in(folder)) {
        auto progress = [&](uint64_t bytes) {
          {
            std::lock_guard lock(s->mutex);
            if (s->active) s->done = earlier + bytes;
          }
          const auto now = std::chrono::steady_clock::now();
          // Repaints are held to one per 200 ms, while the byte count above is updated on each
          // call.
          if (now - last_repaint >= std::chrono::milliseconds(200)) {
            last_repaint = now;
            wake(r);
          }
        };
        auto got = model_fetch::fetch_file(client, folder, file,
                                           model_catalog::download_url(file, s->config.host),
                                           *cancel, progress);
        if (!got) {
          failure = std::move(got).error();
          break;
        }
      }
      earlier += file.size;
    }
    {
      std::lock_guard lock(s->mutex);
      s->active.reset();
      // A cancelled feature loses its partial files and records no error. After another failure
      // the partial files stay, so a later download can resume them.
      if (failure && *failure == model_fetch::kCancelled)
        delete_parts(folder, *feature);
      else if (failure)
        s->errors[std::string(id)] = *failure;
    }
    wake(r);
  }
  wake(r);
}

}  // namespace

Downloads::Downloads() : Downloads(DownloadConfig{}) {}

Downloads::Downloads(DownloadConfig config)
    : inner_(std::make_shared<Shared>()), repaint_(std::make_shared<Repaint>()) {
  inner_->config = std::move(config);
}

void Downloads::set_repaint(std::function<void()> wake) {
  std::lock_guard lock(repaint_->mutex);
  // The first hook set stays; later calls change nothing.
  if (!repaint_->wake) repaint_->wake = std::move(wake);
}

void Downloads::request_repaint() const { wake(repaint_); }

ModelCatalogue Downloads::catalogue() const { return inner_->config.catalogue; }

bool Downloads::running() const {
  std::lock_guard lock(inner_->mutex);
  return inner_->running;
}

void Downloads::download(const fs::path& folder, const std::vector<std::string_view>& ids) {
  {
    std::lock_guard lock(inner_->mutex);
    for (std::string_view id : ids) {
      const ModelInfo* feature = model_catalog::info(inner_->config.catalogue, id);
      if (!feature) continue;
      const bool queued = std::any_of(inner_->queue.begin(), inner_->queue.end(),
                                      [&](const auto& e) { return e.first == feature->id; });
      if (queued || (inner_->active && inner_->active->id == feature->id)) continue;
      if (feature->complete_in(folder)) continue;
      // A new request clears the old error, so a past failure does not show again once the feature
      // leaves the queue.
      if (auto e = inner_->errors.find(feature->id); e != inner_->errors.end())
        inner_->errors.erase(e);
      inner_->queue.emplace_back(feature->id, folder);
    }
    // running is set before the lock is released, so two quick calls cannot start two workers.
    if (!inner_->running && !inner_->queue.empty()) {
      inner_->running = true;
      std::thread(run_worker, inner_, repaint_).detach();
    }
  }
  request_repaint();
}

ModelState Downloads::state(const fs::path& folder, const ModelInfo& feature) const {
  std::lock_guard lock(inner_->mutex);
  if (inner_->active && inner_->active->id == feature.id) {
    // The floor of 1 avoids dividing by zero, and the cap of 1.0 covers a server that sends more
    // bytes than expected.
    const double total = double(std::max<uint64_t>(feature.size(), 1));
    return {ModelState::Kind::Downloading, float(std::min(double(inner_->done) / total, 1.0)), {}};
  }
  for (const auto& e : inner_->queue)
    if (e.first == feature.id) return {ModelState::Kind::Queued, 0.0f, {}};
  // The disk is asked before the errors, so a complete feature is Ready even if an old error is
  // still stored.
  if (!feature.complete_in(folder)) {
    if (auto e = inner_->errors.find(feature.id); e != inner_->errors.end())
      return {ModelState::Kind::Failed, 0.0f, e->second};
    return {};
  }
  return {ModelState::Kind::Ready, 0.0f, {}};
}

void Downloads::remove(const fs::path& folder, std::string_view id) {
  const ModelInfo* feature = model_catalog::info(inner_->config.catalogue, id);
  {
    std::lock_guard lock(inner_->mutex);
    std::erase_if(inner_->queue, [&](const auto& e) { return e.first == id; });
    if (auto e = inner_->errors.find(id); e != inner_->errors.end()) inner_->errors.erase(e);
    // This just raises the flag. The entry stays active until the worker notices it and cleans up.
    if (inner_->active && inner_->active->id == id) inner_->active->cancel->store(true);
  }
  if (feature) {
    std::error_code ec;
    for (const ModelFile& f : feature->files) {
      fs::remove(folder / std::string(f.name), ec);
      fs::remove(folder / (std::string(f.name) + ".part"), ec);
    }
  }
  request_repaint();
}

}  // namespace quenlory
