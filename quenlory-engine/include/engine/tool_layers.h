// Picture layers over the edited photo: a copy of the photo so far or a placed
// picture asset, edited by the layer's own edits and blended through its mask.
#pragma once

#include <cstdint>
#include <string_view>

#include "contract/recipe.h"
#include "engine/engine.h"

namespace quenlory::layers {

// "place_layer": centre, angle and flip; placed size and frame size in pixels.
PassUniforms place_uniforms(const Layer& layer, uint32_t asset_width, uint32_t asset_height,
                            uint32_t width, uint32_t height);
// "blend_layer": the blend mode's code and the opacity as 0..1.
PassUniforms blend_uniforms(const Layer& layer);
// The "blend_layer" switch that builds only this blend mode; empty for a
// code the pass does not know.
std::string_view blend_switch(Blend blend);
// Whether the layer shows: enabled, opacity above 0, and for an image layer
// its picture among the inputs.
bool takes_part(const Layer& layer, const RenderInputs& inputs);
// Builds, edits, masks and blends one layer that takes part; the mask selects
// on the working picture. Takes the working picture and returns the new one.
GpuTex apply(Engine& engine, gpu::CommandEncoder& encoder, GpuTex working, const Layer& layer,
             const RenderInputs& inputs);

}  // namespace quenlory::layers
