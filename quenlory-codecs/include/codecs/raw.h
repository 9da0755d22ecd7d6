// Camera RAW files through LibRaw: development into linear Rec.2020, the
// embedded preview for thumbnails, and the metadata probe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "codecs/linear_image.h"
#include "codecs/probe.h"

namespace quenlory::raw {

CodecResult<LinearImage> decode_raw(const std::filesystem::path& path,
                                    std::optional<uint32_t> max_edge = std::nullopt);

// The embedded preview as stored (8-bit, or 16-bit for bitmap previews),
// without colour management or rotation; `orientation` is the RAW file's.
struct Preview {
  uint32_t width = 0;
  uint32_t height = 0;
  int channels = 3;         // 1 or 3
  int bits = 8;             // 8 or 16
  uint8_t orientation = 1;  // Exif 1..8, not applied
  std::vector<uint8_t> u8;
  std::vector<uint16_t> u16;
};
// max_edge: a hint that lets a JPEG preview decode at a reduced scale.
CodecResult<Preview> decode_embedded_preview(const std::filesystem::path& path,
                                             std::optional<uint32_t> max_edge = std::nullopt);

// Never fails: what cannot be read stays empty.
ImportMetadata probe_raw(const std::filesystem::path& path);

// LibRaw's flip value as an Exif orientation.
uint8_t orientation_of_flip(int flip);

}  // namespace quenlory::raw
