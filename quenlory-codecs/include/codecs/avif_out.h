// AVIF export through libavif: full-range 4:4:4 BT.709 Y'CbCr planes, an
// nclx colour box naming the primaries, optional alpha and Exif.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "codecs/linear_image.h"
#include "contract/api.h"

namespace quenlory::avif_out {

CodecResult<void> write_avif(const std::string& path, uint32_t width, uint32_t height,
                             std::span<const float> rgba, ExportSpace space, uint8_t quality,
                             uint8_t bits, std::span<const uint8_t> icc,
                             std::span<const uint8_t> exif);

// Y', Cb, Cr of one RGBA pixel, scaled to 0..m and rounded.
std::array<float, 3> ycbcr_709(const float* rgba, float m);

// libavif 0.11 takes quantizers (0 best .. 63); quality 1..100 maps linearly.
int quantizer_for_quality(int quality);
// Encoder speed from the pixel count.
int speed_for_pixels(uint64_t pixels);

}  // namespace quenlory::avif_out
