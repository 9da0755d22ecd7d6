// The model files the AI features need: a fixed, compiled-in list of
// features, each with its files, sizes, digests and download places.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quenlory {

struct ModelFile {
  std::string_view name;       // the file's name in the models folder
  std::string_view repo;       // repository on the model host
  std::string_view repo_path;  // path inside that repository
  std::string_view sha256;     // 64 lower-case hex digits
  std::string_view url;        // full address used instead of the host's; empty when none
  uint64_t size = 0;

  // The file is in `folder` (links followed) with exactly `size` bytes.
  bool ready_in(const std::filesystem::path& folder) const;
};

struct ModelInfo {
  std::string_view id;
  std::string_view title;
  std::string_view description;
  std::string_view licence;
  std::span<const ModelFile> files;

  uint64_t size() const;
  // Every file is ready in `folder`.
  bool complete_in(const std::filesystem::path& folder) const;
};

using ModelCatalogue = std::span<const ModelInfo>;

namespace model_catalog {

// The model host's base address, as configured at build time.
std::string_view model_host();

// The 11 features in their fixed order.
ModelCatalogue all();

// The feature whose id is exactly `id`.
const ModelInfo* info(std::string_view id);
const ModelInfo* info(ModelCatalogue catalogue, std::string_view id);

// The address a file is fetched from: its own url, else
// "{host}/{repo}/resolve/main/{repo_path}".
std::string download_url(const ModelFile& file, std::string_view host);

// The model file named by an AI runtime "missing model file: " error.
std::optional<std::string> missing_file(std::string_view message);

// "115 MB", "4.9 MB", "1.2 GB".
std::string size_text(uint64_t bytes);

uint64_t total_size(ModelCatalogue catalogue);

}  // namespace model_catalog
}  // namespace quenlory
