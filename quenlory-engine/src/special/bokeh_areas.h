// Where the depth of field's matte and its blurs may be above 0, as
// rectangles, and the passes drawn only there: elsewhere the matte is 0 and
// the passes reading it take their plain branch.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "engine/engine.h"
#include "engine/shaders.h"
#include "special/scissor_pieces.h"

namespace quenlory::special {

using Rects = std::vector<gpu::PixelRect>;

// Engine::gauss of a source that is 0 outside `support` (its texels),
// made only where the blur may be above 0 and 0 elsewhere: the same texels.
// The result's support goes to `grown`. None where Engine::gauss takes a
// road of another kind for sigma.
std::optional<GpuTex> gauss_within(Engine& e, gpu::CommandEncoder& enc, const GpuTex& source,
                                   float sigma, std::span<const gpu::PixelRect> support,
                                   Rects& grown);

// The support gauss_within gives its result, without drawing it; none
// where it would give none.
std::optional<Rects> gauss_within_area(const Engine& e, float sigma,
                                       std::span<const gpu::PixelRect> support, uint32_t w,
                                       uint32_t h);

// The pixels of a W x H picture whose bilinear samples of a w x h map may
// read any of its `texels`.
Rects pixels_reading(std::span<const gpu::PixelRect> texels, uint32_t w, uint32_t h, uint32_t W,
                     uint32_t H);

// The W x H picture in pieces: `inside` over the areas, `outside` elsewhere.
std::vector<ScissorPiece> inside_and_out(const Rects& areas, uint32_t W, uint32_t H,
                                         const shaders::Variant& inside,
                                         const shaders::Variant& outside);

}  // namespace quenlory::special
