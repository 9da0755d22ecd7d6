// WebP export: lossy or (at quality 100) lossless, RGB unless the picture
// has transparency, with ICC and Exif chunks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <vector>

#include "codecs/linear_image.h"

namespace quenlory::webp_out {

inline constexpr uint32_t kMaxSide = 16383;
// "WebP holds at most 16383 px a side; ..."
CodecError too_large();

CodecResult<void> write_webp(FILE* out, std::span<const float> rgba, uint32_t width,
                             uint32_t height, uint8_t quality,
                             const std::optional<std::vector<uint8_t>>& icc,
                             std::span<const uint8_t> exif);

}  // namespace quenlory::webp_out
