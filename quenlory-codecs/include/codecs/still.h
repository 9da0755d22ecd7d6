// Still pictures (everything but RAW and video) into linear Rec.2020:
// recognition by the first bytes, and the shared colour conversion.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "codecs/linear_image.h"

namespace quenlory::still {

CodecResult<LinearImage> decode_still(const std::filesystem::path& path,
                                      std::optional<uint32_t> max_edge = std::nullopt);

// A plain JPEG (8-bit RGB or grey, no colour profile, upright) decoded band
// by band into the linear Rec.2020 RGBA floats that decode_still gives it.
struct BandSink {
  // The picture's size, before any band; false declines the picture.
  std::function<bool(uint32_t width, uint32_t height)> start;
  // Rows [y0, y0 + rows), width * 4 floats each, lent for the call, on the
  // worker pool; false stops the decode. Each row comes once, in order from
  // the top within a part; a tall plain JPEG decodes a few parts side by
  // side, so calls of different parts may come at once.
  std::function<bool(uint32_t y0, uint32_t rows, std::span<const float> rgba)> band;
};
enum class BandDecode { Done, NotPlain, Stopped };  // NotPlain: also a declined picture
CodecResult<BandDecode> decode_plain_jpeg(const std::filesystem::path& path, const BandSink& sink);
// The same for every picture that has a band road: plain JPEGs, and HEIC and
// AVIF pictures without a profile (handed over once decoded).
CodecResult<BandDecode> decode_plain(const std::filesystem::path& path, const BandSink& sink);

// At most the first 64 bytes of the file.
CodecResult<std::vector<uint8_t>> read_head(const std::filesystem::path& path);

// RGBA floats in the file's own encoding (0..1 for integer samples) into a
// linear Rec.2020 picture, through the ICC profile when it is usable.
LinearImage to_linear(uint32_t width, uint32_t height, std::vector<float> rgba,
                      std::optional<std::span<const uint8_t>> icc, bool floating_point,
                      uint32_t full_width, uint32_t full_height);

}  // namespace quenlory::still
