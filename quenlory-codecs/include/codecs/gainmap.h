// HDR gain-map JPEG: an SDR primary plus a greyscale gain map, located by an
// MPF index and a container directory in XMP, with hdrgm and ISO 21496-1
// metadata; and writing an XMP packet into such a file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codecs/linear_image.h"
#include "contract/api.h"

namespace quenlory::gainmap {

struct GainMapMeta {
  float gain_min = 0;  // stops
  float gain_max = 0;
  float offset = 0;  // SDR and HDR offset
  float capacity_max = 0;
};

struct Segment {
  size_t offset;  // of the 0xFF byte
  uint8_t marker;
  std::span<const uint8_t> payload;  // signature included
};

// `sdr`: display-encoded; `hdr`: linear, 1.0 is SDR white.
CodecResult<void> export_gain_map_jpeg(const std::string& path, uint32_t width, uint32_t height,
                                       std::span<const float> sdr, std::span<const float> hdr,
                                       const ExportOptions& opts);

// Gain in stops / 8 in R, G and B; alpha 1.
std::vector<float> gain_image(std::span<const float> sdr, std::span<const float> hdr);

CodecResult<std::vector<uint8_t>> join_gain_map(std::span<const uint8_t> primary,
                                                std::span<const uint8_t> gain_map,
                                                const GainMapMeta& meta);

struct Split {
  size_t primary_length;
  size_t gain_map_offset;
  size_t gain_map_length;
};
std::optional<Split> split_gain_map(std::span<const uint8_t> bytes);

// The file with `packet` in its primary; nothing for other files.
std::optional<std::vector<uint8_t>> embed_xmp(std::span<const uint8_t> bytes,
                                              std::string_view packet);

CodecResult<std::vector<uint8_t>> assemble(std::span<const uint8_t> primary,
                                           std::span<const uint8_t> gain_map,
                                           std::optional<std::string_view> packet);
CodecResult<std::vector<uint8_t>> segment(uint8_t marker, std::string_view signature,
                                          std::span<const uint8_t> payload);
std::vector<Segment> jpeg_segments(std::span<const uint8_t> bytes);
std::vector<uint8_t> mpf_payload(uint32_t primary_size, uint32_t gain_map_size,
                                 uint32_t gain_map_offset);
std::vector<uint8_t> iso_metadata(const GainMapMeta& meta);

}  // namespace quenlory::gainmap
