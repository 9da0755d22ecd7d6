// The geometry mapping on the CPU, the twin of the "fetch_geo" pass: output
// positions to source positions and back, and keeping a crop inside the
// straightened photo. All positions are normalised, (0, 0) top-left.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "contract/recipe.h"
#include "engine/pass_uniforms.h"

namespace quenlory::geometry {

using Rect = std::array<float, 4>;  // x, y, w, h
using Point = std::pair<float, float>;

// The oriented aspect: source width over height, swapped for odd quarter turns.
float oriented_aspect(const Geometry& g, uint32_t source_width, uint32_t source_height);
// geo_map of the shader on the blocks of uniforms::pack_geometry.
Point map_blocks(const std::array<Vec4, 4>& blocks, float u, float v);

Point out_to_source(const Geometry& g, uint32_t source_width, uint32_t source_height, float u,
                    float v);
Point source_to_out(const Geometry& g, uint32_t source_width, uint32_t source_height, float x,
                    float y);
// The candidate crop lies inside the turned photo (1e-4 tolerance).
bool inside(const Geometry& g, uint32_t source_width, uint32_t source_height, const Rect& rect);
// Shrinks the crop about its centre, keeping its aspect, until it is inside.
Rect settle(const Geometry& g, uint32_t source_width, uint32_t source_height, const Rect& rect);

}  // namespace quenlory::geometry
