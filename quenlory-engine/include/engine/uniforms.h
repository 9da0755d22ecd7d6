// Packing recipe values into pass uniforms.
#pragma once

#include <array>
#include <cstdint>

#include "contract/recipe.h"
#include "engine/pass_uniforms.h"

namespace quenlory::uniforms {

// The four geometry blocks g0 ... g3 of "fetch_geo" for a source of this size.
std::array<Vec4, 4> pack_geometry(const Geometry& g, uint32_t source_width, uint32_t source_height);

}  // namespace quenlory::uniforms
