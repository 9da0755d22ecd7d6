// A file being written beside its final place: an exclusive create under a
// hidden temporary name in the same folder, renamed into place on success and
// removed otherwise.
#pragma once

#include <filesystem>
#include <string>

#include "contract/result.h"

namespace quenlory::export_queue {

class PendingFile {
 public:
  // The error is a CodecError-style display text ("io error: ...").
  static Result<PendingFile, std::string> create(const std::filesystem::path& final_path);

  PendingFile(PendingFile&& o) noexcept;
  PendingFile& operator=(PendingFile&&) = delete;
  PendingFile(const PendingFile&) = delete;
  ~PendingFile();

  // The temporary name; it keeps the final file's extension.
  const std::filesystem::path& path() const { return temp_; }
  // Renames the temporary file over the final path.
  Result<void, std::string> commit();

 private:
  PendingFile(std::filesystem::path temp, std::filesystem::path final_path)
      : temp_(std::move(temp)), final_(std::move(final_path)) {}
  std::filesystem::path temp_;
  std::filesystem::path final_;
  bool live_ = true;
};

}  // namespace quenlory::export_queue
