// JPEG XL through libjxl: decoded in linear Rec.2020 and display orientation.
#pragma once

#include <filesystem>
#include <utility>

#include "codecs/linear_image.h"

namespace quenlory::still {

CodecResult<LinearImage> decode_jxl(const std::filesystem::path& path);
// Oriented width and height from the header alone.
CodecResult<std::pair<uint32_t, uint32_t>> jxl_size(const std::filesystem::path& path);

}  // namespace quenlory::still
