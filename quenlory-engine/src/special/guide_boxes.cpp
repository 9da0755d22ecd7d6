#include "special/guide_boxes.h"

#include <algorithm>
#include <deque>
#include <memory>

#include "engine/readback.h"
#include "lib/guide_bands.h"
#include "special/studio_areas.h"

namespace quenlory::special {

namespace {
struct Kept {
  std::weak_ptr<const void> matte;
  uint32_t w = 0, h = 0;
  int reach = 0;
  std::vector<gpu::PixelRect> boxes;
};
thread_local std::deque<Kept> kept_boxes;

bool same(const std::weak_ptr<const void>& a, const std::weak_ptr<const void>& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}
}  // namespace

std::optional<std::vector<gpu::PixelRect>> guide_boxes(Engine& e, gpu::CommandEncoder& enc,
                                                       const GpuTex& matte, const GpuTex& bands,
                                                       uint32_t W, uint32_t H, int reach) {
  const std::weak_ptr<const void> key = matte.texture.identity();
  std::erase_if(kept_boxes, [](const Kept& k) { return k.matte.expired(); });
  for (const Kept& k : kept_boxes)
    if (same(k.matte, key) && k.w == W && k.h == H && k.reach == reach) return k.boxes;

  e.queue.submit(enc.finish());
  auto bytes = readback::read_texture(e.device, e.queue, bands, 8);
  const uint32_t bw = bands.width, bh = bands.height;
  if (!bytes.ok() || bytes->size() != size_t(bw) * bh * 8) return std::nullopt;
  // The first half of each texel: any bit but the sign's set is a flag.
  std::vector<uint8_t> cells(size_t(bw) * bh);
  for (size_t i = 0; i < cells.size(); ++i)
    cells[i] = ((*bytes)[i * 8] | ((*bytes)[i * 8 + 1] & 0x7f)) != 0;
  std::vector<gpu::PixelRect> boxes;
  for (const gpu::PixelRect& b : cell_boxes(cells, bw, bh)) {
    const uint32_t x0 = b.x * kBandTile, y0 = b.y * kBandTile;
    boxes.push_back({x0, y0, std::min((b.x + b.width) * kBandTile, W) - x0,
                     std::min((b.y + b.height) * kBandTile, H) - y0});
  }
  kept_boxes.push_front({key, W, H, reach, boxes});
  if (kept_boxes.size() > 4) kept_boxes.resize(4);
  return boxes;
}

}  // namespace quenlory::special
