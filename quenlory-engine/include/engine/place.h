// Where the overlay and sky pictures go: their placement as pass uniforms.
#pragma once

#include <cstdint>

#include "contract/tools.h"
#include "engine/pass_uniforms.h"

namespace quenlory::place {

// p0 = (amount, blend code, behind, sky), p1 = (centre x, centre y, rotation),
// p2 = (drawn width, drawn height, W, H) in pixels of the W x H picture.
void place_overlay(PassUniforms& u, const ParamMap& params, uint32_t overlay_width,
                   uint32_t overlay_height, uint32_t width, uint32_t height);
// p0 ... p2 the sky tool's settings, p3.xy the sky picture's size.
void place_sky(PassUniforms& u, const ParamMap& params, uint32_t sky_width, uint32_t sky_height);

}  // namespace quenlory::place
