// The model download manager: features queued from the UI thread, fetched
// one file after another on one worker thread, their states derived from
// the files on disk each time they are asked for.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/dialogs/models/model_catalog.h"
#include "ui/dialogs/models/model_fetch.h"

namespace quenlory {

struct ModelState {
  enum class Kind { Missing, Queued, Downloading, Ready, Failed };
  Kind kind = Kind::Missing;
  float fraction = 0.0f;  // Downloading
  std::string message;    // Failed

  bool operator==(const ModelState&) const = default;
};

// What the manager fetches and from where; tests point it at a loopback server.
struct DownloadConfig {
  ModelCatalogue catalogue = model_catalog::all();
  std::string host = std::string(model_catalog::model_host());
  model_fetch::Limits limits;
};

// A cheap handle; copies share one state.
class Downloads {
 public:
  Downloads();
  explicit Downloads(DownloadConfig config);

  // Keeps the first wake-up given; later calls change nothing.
  void set_repaint(std::function<void()> wake);
  // Queues the features that need work and starts the worker when none runs.
  void download(const std::filesystem::path& folder, const std::vector<std::string_view>& ids);
  ModelState state(const std::filesystem::path& folder, const ModelInfo& feature) const;
  // Cancels and forgets the feature and deletes its files.
  void remove(const std::filesystem::path& folder, std::string_view id);
  void request_repaint() const;

  ModelCatalogue catalogue() const;
  // The worker thread exists.
  bool running() const;

  struct Shared;
  struct Repaint;

 private:
  std::shared_ptr<Shared> inner_;
  std::shared_ptr<Repaint> repaint_;
};

}  // namespace quenlory
