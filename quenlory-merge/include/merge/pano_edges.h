// The panorama's ragged border: boundary warp, push-pull fill of the empty
// pixels, and the crop to the covered area.
#pragma once

#include <cstdint>
#include <vector>

namespace quenlory::pano_edges {

struct LineSpan {
  bool any = false;
  uint32_t first = 0;
  uint32_t last = 0;
};

enum class Direction { AlongColumns, AlongRows };

// Spreads each line's covered span toward the widest span, by strength b in 0..1.
void stretch_lines(std::vector<float>& pixels, std::vector<uint8_t>& mask, uint32_t width,
                   uint32_t height, Direction direction, float b);

// Gives every uncovered pixel a colour from its surroundings and alpha 1.
void push_pull_fill(std::vector<float>& pixels, const std::vector<uint8_t>& mask, uint32_t width,
                    uint32_t height);

struct CropRect {
  uint32_t top, bottom, left, right;  // bottom and right excluded
};
CropRect crop_empty_border(const std::vector<uint8_t>& mask, uint32_t width, uint32_t height);

}  // namespace quenlory::pano_edges
