/*
 * Turns a flag texture into cell bytes or pixel rectangles and keeps the result for later calls.
 * Both lookups ask their cache first, and on a miss run flag_cells and store what it gave. A
 * failed read stores nothing, so the next call tries again. The caches are per thread.
 */
#include "special/tile_boxes.h"

#include "special/kept_reads.h"
#include "special/studio_areas.h"

namespace quenlory::special {

namespace {
thread_local KeptReads<std::vector<gpu::PixelRect>> kept_boxes;
thread_local KeptReads<std::vector<uint8_t>> kept_cells;
}  // namespace

std::optional<std::vector<gpu::PixelRect>> tile_boxes(Engine& e, gpu::CommandEncoder& enc,
                                                      const GpuTex& map, const GpuTex& flags,
                                                      uint32_t channel, uint32_t tile, uint32_t W,
                                                      uint32_t H, int use) {
  // The key holds neither channel nor tile, so one use must stand for one pair of them.
  if (const auto* kept = kept_boxes.find(map, W, H, use)) return *kept;
  const auto cells = flag_cells(e, enc, flags, channel);
  if (!cells) return std::nullopt;
  std::vector<gpu::PixelRect> boxes =
      tile_rects(cell_boxes(*cells, flags.width, flags.height), tile, W, H);
  kept_boxes.keep(map, W, H, use, boxes);
  return boxes;
}

std::optional<std::vector<uint8_t>> tile_cells(Engine& e, gpu::CommandEncoder& enc,
                                               const GpuTex& map, const GpuTex& flags,
                                               uint32_t channel, uint32_t W, uint32_t H, int use) {
  // Use 2 with channel 1 gives key 9. Channels must stay below 4, or the keys of neighbouring uses
  // would meet.
  const int key = use * 4 + int(channel);
  if (const auto* kept = kept_cells.find(map, W, H, key)) return *kept;
  auto cells = flag_cells(e, enc, flags, channel);
  if (cells) kept_cells.keep(map, W, H, key, *cells);
  return cells;
}

bool boxes_cover_most(const std::vector<gpu::PixelRect>& boxes, uint32_t W, uint32_t H) {
  uint64_t covered = 0;
  for (const gpu::PixelRect& b : boxes) covered += uint64_t(b.width) * b.height;
  // More than four fifths, in 64-bit integers: a 100 x 100 picture needs over 8000 pixels, and
  // exactly 8000 is not enough.
  return covered * 5 > uint64_t(W) * H * 4;
}

}  // namespace quenlory::special
