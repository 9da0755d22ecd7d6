// Where a matte's guided filter has work to do, as a few rectangles: the
// boxes of the tiles whose first band flag is set, read back once per matte
// and size and kept while the matte lives.
#pragma once

#include <optional>
#include <vector>

#include "engine/engine.h"

namespace quenlory::special {

// The boxes, in pixels of the W x H picture, of the connected groups of
// tiles whose first flag in `bands` (guided_bands of `matte` with that
// reach) is set; none when the read fails. The render's commands so far are
// sent first.
std::optional<std::vector<gpu::PixelRect>> guide_boxes(Engine& e, gpu::CommandEncoder& enc,
                                                       const GpuTex& matte, const GpuTex& bands,
                                                       uint32_t W, uint32_t H, int reach);

}  // namespace quenlory::special
