// Which masks mix an edit in one pass, and how far a lone radial shape
// reaches, so that the edit's last pass draws only where the mask is not 0.
#pragma once

#include <cstdint>
#include <optional>

#include "contract/recipe.h"
#include "engine/pass_uniforms.h"
#include "gpu/types.h"

namespace quenlory::masks {

// Added at full strength onto the empty mask, a node is its shape itself.
bool first_as_is(const MaskNode& node);
// Whether the mask's own invert, density or shift take a pass.
bool finished(const Mask& mask);
// The one enabled node of a mask that is that node's shape as it is, with no
// feather and no finish; null for any other mask.
const MaskNode* lone_node(const Mask& mask);
// The "mask_shape" uniforms (p0 ... p2) of a shape drawn from them alone, a
// linear or radial one; false for a shape that reads a picture or a map.
bool analytic(const MaskShape& shape, PassUniforms& u);
// For an edit whose mask is a lone linear or radial shape as it is: the
// uniforms of that shape, with which a pass can mix the edit in itself.
std::optional<PassUniforms> lone_shape(const Edit& edit);
// For an edit whose mask is a lone radial shape: the texels of a w x h
// picture outside of which the mask is exactly 0, so the edit's result is
// read only inside them. None for other edits, or when the area is almost
// the whole picture.
std::optional<gpu::PixelRect> radial_reach(const Edit& edit, uint32_t w, uint32_t h);

}  // namespace quenlory::masks
