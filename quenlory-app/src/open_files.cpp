// Accepting paths to open: the extension names a photo kind and the path is
// an existing regular file.
#include "app/open_files.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "app/utf8.h"

namespace quenlory {

bool is_photo_extension(std::string_view ext) {
  // The catalog's photo kinds: RAW, picture and video.
  static constexpr std::array<std::string_view, 28> kKinds = {
      "arw",  "cr2",  "cr3", "nef", "nrw",  "dng", "raf", "orf",  "rw2",  "pef",
      "srw",  "iiq",  "3fr", "jpg", "jpeg", "png", "tif", "tiff", "webp", "avif",
      "heic", "heif", "jxl", "psd", "psb",  "mp4", "mov", "m4v"};
  std::string lower(ext);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return std::find(kKinds.begin(), kKinds.end(), lower) != kKinds.end();
}

std::optional<std::filesystem::path> resolve_open_path(const std::string& text) {
  const std::filesystem::path path(text);
  const std::string name = path.filename().string();
  const size_t dot = name.rfind('.');
  if (name.empty() || dot == std::string::npos || dot == 0) return std::nullopt;
  const std::string ext = name.substr(dot + 1);
  if (!is_valid_utf8(ext) || !is_photo_extension(ext)) return std::nullopt;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::filesystem::path canonical = std::filesystem::canonical(path, ec);
  return ec ? path : canonical;
}

}  // namespace quenlory
