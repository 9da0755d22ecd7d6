// The sky chain's narrow blur of the seen colours, two rows a texel where
// it runs at full size.
#pragma once

#include <optional>

#include "engine/engine.h"

namespace quenlory::chains {

// Engine::gauss of the seen colours' rgb at sigma. pairs: at the full size,
// each texel (x, y) holding rows 2y and 2y + 1 as six halves in xyz
// (pack2), read by texel; otherwise Engine::gauss's result, read by uv.
struct NarrowBlur {
  GpuTex tex;
  bool pairs = false;
};
// need: the pixels where the blur is read; the pairs then hold the blur
// there alone.
NarrowBlur narrow_blur(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& seen, float sigma,
                       std::optional<gpu::PixelRect> need = std::nullopt);

// The pixels of the picture where a blur of the map by sigma map texels
// may reach a half: outside the box of where the map's samples are above 0,
// a blur of it is at most a half, and less further out, so the box widened
// by well over a sigma, with the blur road's own spread, holds them all.
// Read back once per map; none when that fails.
std::optional<gpu::PixelRect> map_blur_reach(Engine& e, gpu::CommandEncoder& encoder,
                                             const GpuTex& map, const GpuTex& picture, float sigma);

}  // namespace quenlory::chains
