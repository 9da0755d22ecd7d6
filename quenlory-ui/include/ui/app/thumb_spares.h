// Textures the thumbnail cache let go, kept for later thumbnails of the same
// size: a scrolling grid writes into old textures instead of making and
// freeing new ones, which the allocator would not give back.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/engine.h"
#include "ui/app/thumb_pool.h"

namespace quenlory {

struct ThumbSpares {
  std::vector<GpuTex> textures;  // oldest first
  // One eviction's worth: what the cache drops when it trims to 9/10.
  size_t cap = kThumbTextureCap - kThumbTextureCap * 9 / 10 + 1;
  // Keeps the texture; beyond `cap` the oldest goes.
  void keep(GpuTex tex);
  // The newest kept texture of exactly this size, taken out of the list.
  std::optional<GpuTex> take(uint32_t width, uint32_t height);
};

// The pixels (8-bit RGBA, width * 4 bytes a row) in a spare texture of their
// size when there is one, else in a new one.
GpuTex thumb_texture(Engine& engine, ThumbSpares& spares, uint32_t width, uint32_t height,
                     std::span<const uint8_t> pixels);

}  // namespace quenlory
