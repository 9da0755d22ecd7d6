// Output files of an export: free names in the target folder, and a file
// being written beside its final place: an exclusive create under a
// hidden temporary name in the same folder, renamed into place on success and
// removed otherwise.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "contract/result.h"

namespace quenlory::export_queue {

// The first free path in the folder for the planned name: its stem (of the
// last path component, "export" when empty) with the extension, then with
// "-2", "-3" ... before it; free means not in `taken` and created here
// exclusively. The claimed empty file is the writer's to replace, or the
// caller's to remove when the photo does not go out; it joins `taken`.
Result<std::filesystem::path, std::string> unique_out_path(const std::filesystem::path& folder,
                                                           std::string_view planned,
                                                           std::string_view extension,
                                                           std::set<std::filesystem::path>& taken);

// Removes a name claimed by unique_out_path while it is still empty.
void release_out_path(const std::filesystem::path& path);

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
