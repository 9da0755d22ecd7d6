// HEIC, AVIF and other ISO base media pictures through libheif: the oriented
// pixel size and a decode into linear Rec.2020.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "codecs/linear_image.h"
#include "codecs/still.h"

namespace quenlory::imageio {

// Width and height with the file's rotation applied.
CodecResult<std::pair<uint32_t, uint32_t>> pixel_size(const std::filesystem::path& path);

// The Exif block of the primary picture (starting at its TIFF header), if any.
std::optional<std::vector<uint8_t>> exif_block(const std::filesystem::path& path);

// The primary picture, oriented, scaled to max_edge when given.
CodecResult<LinearImage> decode(const std::filesystem::path& path,
                                std::optional<uint32_t> max_edge);

// A picture without a colour profile handed over band by band after its
// decode, the floats decode() gives it; the sink hears its size before.
CodecResult<still::BandDecode> decode_plain(const std::filesystem::path& path,
                                            const still::BandSink& sink);

}  // namespace quenlory::imageio
