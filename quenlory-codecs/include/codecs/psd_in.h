// The flattened composite of Photoshop documents (PSD and PSB).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "codecs/linear_image.h"

namespace quenlory::psd_in {

// The whole file's bytes into linear Rec.2020.
CodecResult<LinearImage> decode_psd(std::span<const uint8_t> file);

// The ICC profile (resource 1039) of an image resources section.
std::optional<std::vector<uint8_t>> icc_resource(std::span<const uint8_t> resources);

// PackBits: unpacks exactly the counted bytes into a row of row_len bytes
// (surplus dropped, a short row padded with zeros).
std::vector<uint8_t> unpack_bits(std::span<const uint8_t> packed, size_t row_len);

}  // namespace quenlory::psd_in
