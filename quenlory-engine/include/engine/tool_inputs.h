// The preparation of each single-pass tool: preparatory passes, bound
// auxiliary textures and uniform changes before its final pass.
#pragma once

#include <cstdint>
#include <string_view>

#include "contract/recipe.h"
#include "engine/engine.h"
#include "engine/tool_roads.h"

namespace quenlory::inputs {

// Null for tools whose pass reads nothing but the source and its packing.
roads::Prepare prepare_for(std::string_view tool);

// Whether the edit's preparation, at a w x h render, reads nothing of its
// source but the moments given in EditContext::moments and its size.
bool prepares_from_moments(const Engine& e, const Edit& edit, uint32_t w, uint32_t h);
// Whether it may read, instead of those moments, the picture given in
// EditContext::picture, which the source copies texel for texel.
bool prepares_from_picture(const Engine& e, const Edit& edit, uint32_t w, uint32_t h);

}  // namespace quenlory::inputs
