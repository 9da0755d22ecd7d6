// Linear DNG export: one uncompressed strip of 16-bit linear Rec.2020 RGB,
// tagged LinearRaw with two stops of highlight headroom.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

#include "codecs/linear_image.h"

namespace quenlory::dng_out {

// Header, directory and values (everything before the strip).
std::vector<uint8_t> dng_header(uint32_t width, uint32_t height);

// Display value to the stored sample: linear light x 16383.75, saturating.
uint16_t dng_sample(float display);

// Fails with an I/O error before writing when the file would reach 4 GiB.
CodecResult<void> write_dng(FILE* out, std::span<const float> rgba, uint32_t width,
                            uint32_t height);

}  // namespace quenlory::dng_out
