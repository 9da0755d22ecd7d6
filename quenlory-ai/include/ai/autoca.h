// Lateral colour fringes: how much red and blue are magnified about the
// picture centre against green, measured on radial edges, in the units of
// the lens tool's fringe sliders (a scale offset of 0.004 is 100).
#pragma once

#include <cstdint>
#include <span>

#include "codecs/linear_image.h"

namespace quenlory::ai::autoca {

struct FringeEstimate {
  float red = 0;
  float blue = 0;
  float confidence = 0;
};

// On a copy of at most 2500 pixels on the long edge, display-encoded.
FringeEstimate auto_ca_image(const LinearImage& picture);
// Interleaved RGB 0..1; all 0 when nothing could be measured.
FringeEstimate auto_ca(std::span<const float> rgb, uint32_t width, uint32_t height);

}  // namespace quenlory::ai::autoca
