// The sky chain's narrow blur of the seen colours, two rows a texel where
// it runs at full size.
#pragma once

#include "engine/engine.h"

namespace quenlory::chains {

// Engine::gauss of the seen colours' rgb at sigma. pairs: at the full size,
// each texel (x, y) holding rows 2y and 2y + 1 as six halves in xyz
// (pack2), read by texel; otherwise Engine::gauss's result, read by uv.
struct NarrowBlur {
  GpuTex tex;
  bool pairs = false;
};
NarrowBlur narrow_blur(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& seen, float sigma);

}  // namespace quenlory::chains
