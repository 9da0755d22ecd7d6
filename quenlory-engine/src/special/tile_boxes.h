// Where a pass has work to do, as a few rectangles: the boxes of the tiles
// of a flag texture whose chosen channel is set, read back once per map,
// size and use and kept while the map lives.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/engine.h"

namespace quenlory::special {

// The boxes, in pixels of the W x H picture, of the connected groups of
// tiles (`tile` pixels a side, a texel each of the Rgba16Float `flags`)
// whose `channel` is above 0; none when the read fails. The flags must
// follow from `map`, the size and `use` alone. The render's commands so far
// are sent first.
std::optional<std::vector<gpu::PixelRect>> tile_boxes(Engine& e, gpu::CommandEncoder& enc,
                                                      const GpuTex& map, const GpuTex& flags,
                                                      uint32_t channel, uint32_t tile, uint32_t W,
                                                      uint32_t H, int use);
// The cells of those tiles themselves, one byte a texel of `flags`, kept
// as the boxes are.
std::optional<std::vector<uint8_t>> tile_cells(Engine& e, gpu::CommandEncoder& enc,
                                               const GpuTex& map, const GpuTex& flags,
                                               uint32_t channel, uint32_t W, uint32_t H, int use);
// Whether the boxes cover most of the picture: drawing them apart then
// saves little.
bool boxes_cover_most(const std::vector<gpu::PixelRect>& boxes, uint32_t W, uint32_t H);

}  // namespace quenlory::special
