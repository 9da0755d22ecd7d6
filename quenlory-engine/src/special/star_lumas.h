// The lumas the light stars' ring reads, four pixels a texel.
#pragma once

#include "lib/side_parts.h"
#include "special/chain_kit.h"

namespace quenlory::special {

// The margin "c_star_lumas" moves the picture by for a ring of that radius
// in pixels: even, past the farthest pixel a ring point reads.
uint32_t lumas_margin(float ring);
// "c_star_lumas" of the chain's picture with the margin of a ring of that
// radius, in 32-bit floats: the lumas the ring would work out itself.
GpuTex ring_lumas(Chain& c, float ring);
// The pass ring_lumas draws, at the top-left corner of its target (32-bit
// floats), reading the chain's picture.
SidePart ring_lumas_part(const Chain& c, float ring);

}  // namespace quenlory::special
