// The depth of field's gather roads: the circle of confusion read apart from
// the sharp background, or packed into its alpha so that a tap reads both at
// once.
#pragma once

#include "engine/engine.h"
#include "engine/shaders.h"

namespace quenlory::special {

// The sharp background (w x h) with the blurred circle of confusion, sampled
// at each of its texel centres, in alpha.
GpuTex pack_for_gather(Engine& e, gpu::CommandEncoder& enc, const GpuTex& sharp, const GpuTex& coc);
// "p_gather" for one shape (0 to 3), reading the packed background (else
// the map in aux1), skipping the blocks the subject covers (aux2) when
// `near`, and drawn on a grid coarser than the background's when `grid`.
shaders::Variant gather_pass(bool near, bool packed, int shape, bool grid = false);

}  // namespace quenlory::special
