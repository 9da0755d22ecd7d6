// Writes 8-bit RGBA pictures through the export writers, in the format of the
// path's extension (PNG, JPEG, TIFF, WebP, AVIF, JPEG XL).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "contract/result.h"

namespace quenlory {

// Errors carry the picture library's text.
Result<void, std::string> write_rgba8_picture(const std::filesystem::path& path, uint32_t width,
                                              uint32_t height, std::span<const uint8_t> rgba);

// PNG whatever the extension says.
Result<void, std::string> write_rgba8_png(const std::filesystem::path& path, uint32_t width,
                                          uint32_t height, std::span<const uint8_t> rgba);

}  // namespace quenlory
