// A PNG read back with libpng as 8-bit RGBA, for checks at known pixels,
// and keeping the pictures for a look when QUENLORY_KEEP_SHOTS names a folder.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "ui/kit/palette.h"

namespace quenlory::test_png {

struct Picture {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
  Rgba at(uint32_t x, uint32_t y) const {
    const uint8_t* p = rgba.data() + (size_t(y) * width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
  }
};

// Empty when the file cannot be read.
inline Picture read_png(const std::filesystem::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Picture pic;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return pic;
  image.format = PNG_FORMAT_RGBA;
  pic.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pic.rgba.data(), 0, nullptr)) return {};
  pic.width = image.width;
  pic.height = image.height;
  return pic;
}

// Copies the picture into $QUENLORY_KEEP_SHOTS when set; gives back its path.
inline std::filesystem::path keep(const std::filesystem::path& shot) {
  if (const char* dir = std::getenv("QUENLORY_KEEP_SHOTS")) {
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(shot, std::filesystem::path(dir) / shot.filename(),
                               std::filesystem::copy_options::overwrite_existing);
  }
  return shot;
}

}  // namespace quenlory::test_png
