// What a pass reads back from flags that follow from a map alone: the
// flags' cells decoded, the rectangles of tiles they stand for, and a
// small per-thread store of the results, kept per map, size and use while
// the map lives, so a slider drag reads back nothing.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "engine/engine.h"

namespace quenlory::special {

// Whether each texel's `channel` of the Rgba16Float `flags` is above 0 (any
// bit but the sign's set), one byte a texel; none when the read fails. The
// render's commands so far are sent first.
std::optional<std::vector<uint8_t>> flag_cells(Engine& e, gpu::CommandEncoder& enc,
                                               const GpuTex& flags, uint32_t channel);

// Rectangles of cells, `tile` pixels a side, in pixels of the W x H picture.
std::vector<gpu::PixelRect> tile_rects(std::span<const gpu::PixelRect> cells, uint32_t tile,
                                       uint32_t W, uint32_t H);

// Results kept per map texture, size and use; the latest four live maps.
template <class T>
class KeptReads {
 public:
  const T* find(const GpuTex& map, uint32_t w, uint32_t h, int use = 0) {
    const std::weak_ptr<const void> key = map.texture.identity();
    std::erase_if(kept_, [](const Entry& k) { return k.map.expired(); });
    for (const Entry& k : kept_)
      if (!k.map.owner_before(key) && !key.owner_before(k.map) && k.w == w && k.h == h &&
          k.use == use)
        return &k.value;
    return nullptr;
  }
  void keep(const GpuTex& map, uint32_t w, uint32_t h, int use, T value) {
    kept_.push_front({map.texture.identity(), w, h, use, std::move(value)});
    if (kept_.size() > 4) kept_.resize(4);
  }

 private:
  struct Entry {
    std::weak_ptr<const void> map;
    uint32_t w = 0, h = 0;
    int use = 0;
    T value;
  };
  std::deque<Entry> kept_;
};

}  // namespace quenlory::special
