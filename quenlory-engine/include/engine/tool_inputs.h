// The preparation of each single-pass tool: preparatory passes, bound
// auxiliary textures and uniform changes before its final pass.
#pragma once

#include <string_view>

#include "engine/tool_roads.h"

namespace quenlory::inputs {

// Null for tools whose pass reads nothing but the source and its packing.
roads::Prepare prepare_for(std::string_view tool);

}  // namespace quenlory::inputs
