// Where a guided map filter of a mostly flat map has work to do: band flags
// per tile of the picture, one channel for each of the filter's four blur
// passes, set where the map varies within that pass's reach.
#pragma once

#include <cstdint>

#include "engine/engine.h"

namespace quenlory {

// Pixels a side of a flag's tile.
inline constexpr uint32_t kBandTile = 16;

// The flags for a w x h picture whose map (sampled by uv) is filtered with
// whole-texel kernels of rf texels a side: channel k is 0 where nothing the
// k-th blur pass reads, nor what the later passes read from it, comes near a
// pixel whose map sample is not exactly that of a flat 0 or flat 1 area.
GpuTex guide_bands(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& map, uint32_t w,
                   uint32_t h, int rf);

}  // namespace quenlory
