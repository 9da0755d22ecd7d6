// Which blocks of a texture later passes read, so that the pass making it
// draws only those: each texture's texels laid over the picture's pixels.
#pragma once

#include <cstdint>
#include <vector>

#include "gpu/types.h"

namespace quenlory::special {

// Blocks of a read grid unless told otherwise, in texels: small enough for
// the few texels of a shrunk copy.
inline constexpr uint32_t kReadBlock = 8;

struct ReadGrid {
  uint32_t w = 1, h = 1;  // texels
  // Texel (i, j) starts at picture pixel ((i - ox) sx, (j - oy) sy).
  float sx = 1, sy = 1, ox = 0, oy = 0;
  uint32_t block = kReadBlock;  // texels a side
  // One a block, rows first, 1 where read.
  std::vector<uint8_t> cells;
};

// A grid of w x h texels over the picture with no block read.
ReadGrid read_grid(uint32_t w, uint32_t h, float sx, float sy, float ox = 0, float oy = 0,
                   uint32_t block = kReadBlock);

// Marks the blocks of `target` holding any texel that a pass drawn over the
// read blocks of `reader` reads: those under its pixels, rx and ry texels of
// target beyond them and one more, clamped to the edge as texel reads are.
void mark_reads(const ReadGrid& reader, ReadGrid& target, float rx, float ry);

// Marks the blocks holding any texel over picture pixels x0 to x1, y0 to y1.
void mark_area(ReadGrid& g, double x0, double y0, double x1, double y1);

bool any_read(const ReadGrid& g);

// The read blocks as rectangles of texels (band_runs of single rows).
std::vector<gpu::PixelRect> read_rects(const ReadGrid& g);

}  // namespace quenlory::special
