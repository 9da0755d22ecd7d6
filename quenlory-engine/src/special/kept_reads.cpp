/*
 * Reads a flag texture back as one byte a texel, and scales rectangles counted in tiles to pixel
 * rectangles cut at the picture's edge.
 */
#include "special/kept_reads.h"

#include <algorithm>

#include "engine/readback.h"

namespace quenlory::special {

std::optional<std::vector<uint8_t>> flag_cells(Engine& e, gpu::CommandEncoder& enc,
                                               const GpuTex& flags, uint32_t channel) {
  e.queue.submit(enc.finish());
  auto bytes = readback::read_texture(e.device, e.queue, flags, 8);
  const size_t n = size_t(flags.width) * flags.height;
  if (!bytes.ok() || bytes->size() != n * 8) return std::nullopt;
  std::vector<uint8_t> cells(n);
  for (size_t i = 0; i < n; ++i) {
    // Eight bytes a texel and two a channel: channel 2 of texel 3 starts at byte 28.
    const size_t at = i * 8 + 2 * channel;
    // The mask drops the half float's sign bit, so negative zero (0x8000) stays unset.
    cells[i] = ((*bytes)[at] | ((*bytes)[at + 1] & 0x7f)) != 0;
  }
  return cells;
}

std::vector<gpu::PixelRect> tile_rects(std::span<const gpu::PixelRect> cells, uint32_t tile,
                                       uint32_t W, uint32_t H) {
  std::vector<gpu::PixelRect> out;
  out.reserve(cells.size());
  for (const gpu::PixelRect& b : cells) {
    const uint32_t x0 = b.x * tile, y0 = b.y * tile;
    // A last tile is cut short: tile 16, cell 6 and W 100 give 96 to 100, 4 wide.
    out.push_back({x0, y0, std::min((b.x + b.width) * tile, W) - x0,
                   std::min((b.y + b.height) * tile, H) - y0});
  }
  return out;
}

}  // namespace quenlory::special
