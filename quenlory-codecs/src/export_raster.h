// JPEG, PNG and TIFF encoders of the export writer, through libjpeg, libpng
// and libtiff. Errors are the libraries' texts.
#pragma once

#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "codecs/linear_image.h"

namespace quenlory::exporter {

using Icc = std::optional<std::vector<uint8_t>>;

CodecResult<void> encode_jpeg(FILE* out, std::span<const float> rgba, uint32_t width,
                              uint32_t height, int quality, const Icc& icc,
                              std::span<const uint8_t> exif);
// 8-bit RGB samples straight to JPEG (the gain-map writer's road).
CodecResult<void> encode_jpeg_rgb8(FILE* out, const uint8_t* rgb, uint32_t width, uint32_t height,
                                   int quality, const Icc& icc, std::span<const uint8_t> exif);
CodecResult<void> encode_png(FILE* out, std::span<const float> rgba, uint32_t width,
                             uint32_t height, bool sixteen, const Icc& icc,
                             std::span<const uint8_t> exif);
// Opens `path` itself; 32-bit float RGB when `float32`, else 16-bit RGB.
CodecResult<void> encode_tiff(const std::string& path, std::span<const float> rgba, uint32_t width,
                              uint32_t height, bool float32, const Icc& icc);

}  // namespace quenlory::exporter
