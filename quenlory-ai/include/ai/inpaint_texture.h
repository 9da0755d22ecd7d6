// Texture transfer: real detail from around a hole added to a smooth fill,
// through a randomised nearest-neighbour-field search.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quenlory::ai::inpaint_texture {

// New colours for the whole crop (outside the hole the fill colours), or
// none when the crop holds too few sources or no or too many hole pixels.
// Colours are three floats per pixel; a hole value above 0.5 is hole.
std::optional<std::vector<float>> add_texture(std::span<const float> colours,
                                              std::span<const float> fill,
                                              std::span<const float> hole, uint32_t w, uint32_t h,
                                              float strength, uint32_t seed);

}  // namespace quenlory::ai::inpaint_texture
