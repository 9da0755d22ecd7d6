// Entry points of the picture library: decode any supported file into a
// LinearImage, make display thumbnails and difference hashes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "codecs/linear_image.h"

namespace quenlory {

// True when the extension, ASCII lower-cased, is one of the 13 camera RAW ones.
bool is_raw_path(const std::filesystem::path& path);

// RAW by extension, video by extension, every other picture by its first bytes.
CodecResult<LinearImage> decode_photo(const std::filesystem::path& path,
                                      std::optional<uint32_t> max_edge = std::nullopt);

// An 8-bit sRGB picture fitted into a max_edge square, through the fast roads first.
CodecResult<Rgba8Image> decode_thumbnail(const std::filesystem::path& path, uint32_t max_edge);

// 64-bit difference hash as 16 lower-case hexadecimal digits.
CodecResult<std::string> dhash(const std::filesystem::path& path);

}  // namespace quenlory
