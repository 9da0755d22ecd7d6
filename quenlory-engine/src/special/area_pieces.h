// Cutting a drawn area into rectangles by the parts of a pass that can
// change pixels there, so that each piece runs only the parts it needs.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "gpu/types.h"

namespace quenlory::special {

struct PartRect {
  gpu::PixelRect area;
  uint32_t part = 0;  // one bit
};

struct AreaPiece {
  gpu::PixelRect area;
  uint32_t parts = 0;  // the bits of every part rectangle the piece lies in
};

// Cuts `area` along the edges of the part rectangles into pieces that cover
// it once; neighbouring pieces with the same parts are joined, first along
// rows, then rows of the same cut one below the other.
std::vector<AreaPiece> split_area(const gpu::PixelRect& area, std::span<const PartRect> parts);

}  // namespace quenlory::special
