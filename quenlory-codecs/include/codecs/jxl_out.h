// JPEG XL export through libjxl: colour signalled by encoding (no ICC),
// distance from quality or lossless at 100, an optional Exif box.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "codecs/linear_image.h"
#include "contract/api.h"

namespace quenlory::jxl_out {

CodecResult<void> write_jxl(const std::string& path, uint32_t width, uint32_t height,
                            std::span<const float> rgba, ExportSpace space, uint8_t quality,
                            uint8_t bits, std::span<const uint8_t> icc,
                            std::span<const uint8_t> exif);

// Butteraugli distance of a quality in use below 100.
float distance_for_quality(int quality);
int effort_for_pixels(uint64_t pixels);

}  // namespace quenlory::jxl_out

namespace quenlory {
// Any JPEG XL decoder failure as the readers report it: "JPEG XL: {detail}".
inline CodecError jxl_read_error(std::string_view detail) {
  return CodecError::unsupported("JPEG XL: " + std::string(detail));
}
}  // namespace quenlory
