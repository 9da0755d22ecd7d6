// The bodies of the single-pass tools and of the layer passes, by pass name.
#pragma once

#include <span>

#include "engine/shaders.h"

namespace quenlory::shaders {

std::span<const PassBody> tool_bodies();

}  // namespace quenlory::shaders
