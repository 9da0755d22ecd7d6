// Packing an edit's parameters into the uniform block of its tool pass.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "contract/tools.h"
#include "engine/pass_uniforms.h"

namespace quenlory::uniforms {

// size = (W, H, 1 / max(W, 1), 1 / max(H, 1)); p0 ... p6 and flags.x by tool;
// every slot a tool does not use is 0.
PassUniforms pack_tool_uniforms(std::string_view tool, const ParamMap& params, uint32_t width,
                                uint32_t height);

// "#rrggbb" (any number of leading '#') as linear RGB; a malformed pair reads
// 1, any length other than six gives white.
std::array<float, 3> hex_to_linear(std::string_view text);

}  // namespace quenlory::uniforms
