// Accepting paths to open: the extension names a photo kind and the path is
// an existing regular file.
#include "app/open_files.h"

#include "contract/utf8.h"
#include "catalog/import.h"

namespace quenlory {

std::optional<std::filesystem::path> resolve_open_path(const std::string& text) {
  const std::filesystem::path path(text);
  const std::string name = path.filename().string();
  const size_t dot = name.rfind('.');
  if (name.empty() || dot == std::string::npos || dot == 0) return std::nullopt;
  const std::string ext = name.substr(dot + 1);
  if (!is_valid_utf8(ext) || !kind_for_ext(ext)) return std::nullopt;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::filesystem::path canonical = std::filesystem::canonical(path, ec);
  return ec ? path : canonical;
}

}  // namespace quenlory
