// Blocks of a texture read by later passes, marked from the readers' blocks
// through the picture's pixels they lie over.
#include "special/read_grid.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "special/blur_twist.h"

namespace quenlory::special {

namespace {
// Keeps a coarse map of which blocks of a texture get read, so that work elsewhere can be skipped.
// A grid starts with no block marked; mark_area seeds it from picture pixels, and mark_reads
// carries the marks of a reader's grid over to the grid of the texture it samples. Marks are only
// ever added, so several readers can share one target, and a reader's own marks must be complete
// before they are carried on.
uint32_t blocks(uint32_t n, uint32_t block) { return (n + block - 1) / block; }

// The blocks of target texels [lo, hi] along an axis of n texels, clamped.
std::pair<uint32_t, uint32_t> block_span(double lo, double hi, uint32_t n, uint32_t block) {
  // Both ends are inclusive and clamp to the edge texels, so a range wholly outside still yields
  // the edge block.
  const double top = double(n) - 1;
  const auto a = uint32_t(std::clamp(std::floor(lo), 0.0, top));
  const auto b = uint32_t(std::clamp(std::ceil(hi), 0.0, top));
  return {a / block, b / block};
}

// Reader texel i along an axis in target texels.
double along(double i, float s, float o, float ts, float to) {
  return (i - double(o)) * double(s) / double(ts) + double(to);
}
}  // namespace

ReadGrid read_grid(uint32_t w, uint32_t h, float sx, float sy, float ox, float oy, uint32_t block) {
  // Sizes and block of at least 1 keep the block divisions and the clamp range valid; the scales
  // are divided by later and must not be 0.
  ReadGrid g{std::max(w, 1u), std::max(h, 1u), sx, sy, ox, oy, std::max(block, 1u), {}};
  g.cells.assign(size_t(blocks(g.w, g.block)) * blocks(g.h, g.block), 0);
  return g;
}

void mark_reads(const ReadGrid& reader, ReadGrid& target, float rx, float ry) {
  const uint32_t rb = reader.block, tb = target.block;
  const uint32_t rbw = blocks(reader.w, rb), rbh = blocks(reader.h, rb);
  const uint32_t tbw = blocks(target.w, tb);
  for (uint32_t by = 0; by < rbh; ++by)
    for (uint32_t bx = 0; bx < rbw; ++bx) {
      if (!reader.cells[size_t(by) * rbw + bx]) continue;
      const double x0 = bx * rb, x1 = std::min((bx + 1) * rb, reader.w);
      const double y0 = by * rb, y1 = std::min((by + 1) * rb, reader.h);
      // With blocks of 8, no offsets, scales 4 to 1 and rx 2, reader texels 8 to 16 become 29 to
      // 67, so blocks 3 to 8 of a wide enough target.
      const auto [ax, bx1] =
          block_span(along(x0, reader.sx, reader.ox, target.sx, target.ox) - rx - 1,
                     along(x1, reader.sx, reader.ox, target.sx, target.ox) + rx + 1, target.w, tb);
      const auto [ay, by1] =
          block_span(along(y0, reader.sy, reader.oy, target.sy, target.oy) - ry - 1,
                     along(y1, reader.sy, reader.oy, target.sy, target.oy) + ry + 1, target.h, tb);
      for (uint32_t y = ay; y <= by1; ++y)
        std::fill_n(target.cells.begin() + std::ptrdiff_t(size_t(y) * tbw + ax), bx1 - ax + 1, 1);
    }
}

void mark_area(ReadGrid& g, double x0, double y0, double x1, double y1) {
  const uint32_t bw = blocks(g.w, g.block);
  // Inverts the texel-to-pixel formula; x1 counts as read, so pixels 0 to 16 at scale 2 reach
  // texel 8 and mark blocks 0 and 1.
  const auto [ax, bx] = block_span(x0 / g.sx + g.ox, x1 / g.sx + g.ox, g.w, g.block);
  const auto [ay, by] = block_span(y0 / g.sy + g.oy, y1 / g.sy + g.oy, g.h, g.block);
  for (uint32_t y = ay; y <= by; ++y)
    std::fill_n(g.cells.begin() + std::ptrdiff_t(size_t(y) * bw + ax), bx - ax + 1, 1);
}

bool any_read(const ReadGrid& g) {
  return std::find(g.cells.begin(), g.cells.end(), 1) != g.cells.end();
}

std::vector<gpu::PixelRect> read_rects(const ReadGrid& g) {
  // band_runs over blocks of kHoldBlock, scaled to the grid's own blocks.
  const uint32_t b = g.block, bw = blocks(g.w, b), bh = blocks(g.h, b);
  std::vector<gpu::PixelRect> out =
      band_runs(g.cells, bw, bh, 1, false, bw * kHoldBlock, bh * kHoldBlock);
  for (gpu::PixelRect& r : out) {
    // Dividing first recovers block indices: a run of blocks 2 to 4 with b 8 and g.w 37 becomes x
    // 16, width 21, cut at the texture's edge.
    const uint32_t x0 = r.x / kHoldBlock * b, y0 = r.y / kHoldBlock * b;
    const uint32_t x1 = std::min((r.x + r.width) / kHoldBlock * b, g.w);
    const uint32_t y1 = std::min((r.y + r.height) / kHoldBlock * b, g.h);
    r = {x0, y0, x1 - x0, y1 - y0};
  }
  return out;
}

}  // namespace quenlory::special
