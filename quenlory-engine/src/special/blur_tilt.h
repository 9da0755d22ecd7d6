// The tilt-shift blur: a sharp band through a centre, blurring into a narrow
// and then a wide blur away from it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "special/chain_kit.h"

namespace quenlory::special {

// For each block of 16 x 16 pixels of a W x H picture, 1 where every pixel
// lies within the sharp band, `half` long sides on either side of the line
// through `centre` (fractions of the picture) whose normal is `normal`, a
// margin to spare: the tilt pass gives the picture itself there.
std::vector<uint8_t> tilt_sharp_blocks(uint32_t W, uint32_t H, std::array<float, 2> centre,
                                       std::array<float, 2> normal, float half);

// The tilt-shift blur of the chain's source, its last pass taking the
// closing pass when offered. Unless `everywhere`, its pass is drawn in
// pieces that read only what they need and its blurs only where it reads
// them.
GpuTex tilt_blur(Chain& c, std::array<float, 2> centre, float theta, float focus,
                 bool everywhere = false);

}  // namespace quenlory::special
