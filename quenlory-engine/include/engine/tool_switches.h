// The compile-time switches of a single-pass tool's final pass, read off its
// uniforms once the preparation has set them.
#pragma once

#include <string_view>
#include <vector>

#include "engine/pass_uniforms.h"

namespace quenlory::shaders::tools {

// Switches of the tool's pass for these uniforms; none for a tool that has
// no switches. Each one only takes out code the uniforms turn off.
std::vector<std::string_view> pass_switches(std::string_view tool, const PassUniforms& u);

}  // namespace quenlory::shaders::tools
