// Engine::gauss drawn only where later passes read it: each of its passes
// over the blocks of its target that the passes after it read.
#pragma once

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "special/chain_kit.h"
#include "special/read_grid.h"

namespace quenlory::special {

// A pass into a new target of the grid's size, drawn over its read blocks.
GpuTex draw_read(const Chain& c, const shaders::Variant& v, const ReadGrid& g, const GpuTex& source,
                 const PassUniforms& u);

// The grids of the passes of Engine::gauss of `copy_tex` (laid over the
// picture as `copy`) by sigma where `reads` reads it: across and down at
// its own size, or shrunk, across and down on the reduced road. What they
// read of it is marked on `copy`. None where a pass of that road does not
// read whole texels or its shrunk copy takes two passes.
std::optional<std::vector<ReadGrid>> plan_gauss(const Engine& e, const GpuTex& copy_tex,
                                                ReadGrid& copy, const ReadGrid& reads, float sigma);

// Engine::gauss of the copy by sigma as plan_gauss planned it (grids g),
// its passes compiled for their direction.
GpuTex run_gauss(const Chain& c, const GpuTex& copy, float sigma, const std::vector<ReadGrid>& g);

// run_gauss of the copy by two sigmas as planned (g), the first two passes
// of each side by side: both first passes in one target, each second pass
// reading its part. The same sums.
std::pair<GpuTex, GpuTex> run_gauss_beside(const Chain& c, const GpuTex& copy,
                                           const std::array<float, 2>& sigma,
                                           const std::array<std::vector<ReadGrid>, 2>& g);

// The same with both second passes side by side too: the narrow (first)
// blur in the left half of its texture, a bilinear sample of it at uv
// being one of that texture at (uv.x / 2, uv.y), the column after its last
// drawn again. None where the wide one does not fit beside it, or either
// blur does not take two and three passes.
std::optional<std::pair<GpuTex, GpuTex>> run_gauss_half(
    const Chain& c, const GpuTex& copy, const std::array<float, 2>& sigma,
    const std::array<std::vector<ReadGrid>, 2>& g);

}  // namespace quenlory::special
