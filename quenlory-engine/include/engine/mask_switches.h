// The compile-time switches of the mask passes, read off their uniforms.
#pragma once

#include <string_view>

#include "engine/pass_uniforms.h"

namespace quenlory::masks {

// The switch that builds "mask_shape" for the one kind its uniforms ask for
// (p1.x); empty for an unknown kind.
std::string_view shape_switch(const PassUniforms& u);

}  // namespace quenlory::masks
