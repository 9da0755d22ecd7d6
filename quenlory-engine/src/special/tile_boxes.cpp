#include "special/tile_boxes.h"

#include <algorithm>
#include <deque>
#include <memory>

#include "engine/readback.h"
#include "special/studio_areas.h"

namespace quenlory::special {

namespace {
struct Kept {
  std::weak_ptr<const void> matte;
  uint32_t w = 0, h = 0;
  int use = 0;
  std::vector<gpu::PixelRect> boxes;
};
thread_local std::deque<Kept> kept_boxes;

bool same(const std::weak_ptr<const void>& a, const std::weak_ptr<const void>& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}
}  // namespace

std::optional<std::vector<gpu::PixelRect>> tile_boxes(Engine& e, gpu::CommandEncoder& enc,
                                                      const GpuTex& map, const GpuTex& flags,
                                                      uint32_t channel, uint32_t tile, uint32_t W,
                                                      uint32_t H, int use) {
  const std::weak_ptr<const void> key = map.texture.identity();
  std::erase_if(kept_boxes, [](const Kept& k) { return k.matte.expired(); });
  for (const Kept& k : kept_boxes)
    if (same(k.matte, key) && k.w == W && k.h == H && k.use == use) return k.boxes;

  e.queue.submit(enc.finish());
  auto bytes = readback::read_texture(e.device, e.queue, flags, 8);
  const uint32_t bw = flags.width, bh = flags.height;
  if (!bytes.ok() || bytes->size() != size_t(bw) * bh * 8) return std::nullopt;
  // The channel's half of each texel: any bit but the sign's set is a flag.
  std::vector<uint8_t> cells(size_t(bw) * bh);
  for (size_t i = 0; i < cells.size(); ++i) {
    const size_t at = i * 8 + 2 * channel;
    cells[i] = ((*bytes)[at] | ((*bytes)[at + 1] & 0x7f)) != 0;
  }
  std::vector<gpu::PixelRect> boxes;
  for (const gpu::PixelRect& b : cell_boxes(cells, bw, bh)) {
    const uint32_t x0 = b.x * tile, y0 = b.y * tile;
    boxes.push_back({x0, y0, std::min((b.x + b.width) * tile, W) - x0,
                     std::min((b.y + b.height) * tile, H) - y0});
  }
  kept_boxes.push_front({key, W, H, use, boxes});
  if (kept_boxes.size() > 4) kept_boxes.resize(4);
  return boxes;
}

bool boxes_cover_most(const std::vector<gpu::PixelRect>& boxes, uint32_t W, uint32_t H) {
  uint64_t covered = 0;
  for (const gpu::PixelRect& b : boxes) covered += uint64_t(b.width) * b.height;
  return covered * 5 > uint64_t(W) * H * 4;
}

}  // namespace quenlory::special
