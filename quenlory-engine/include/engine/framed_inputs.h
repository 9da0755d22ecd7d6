// The render's inputs brought into the working frame: AI maps through the
// geometry as "fetch_geo" frames the picture, face landmarks through
// geometry::source_to_out. The edits then find both where the picture is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine.h"

namespace quenlory {

// Every member handed on shares the caller's textures; only framed maps are
// new, kept in the engine per map and geometry so that a drag reuses them
// (and what the chains cached for them). The pictures named in `objects`
// (object masks, made on the whole picture) are framed like the maps.
// Nothing when the geometry is the identity or there is nothing to frame.
std::optional<RenderInputs> framed_inputs(Engine& engine, gpu::CommandEncoder& encoder,
                                          const RenderInputs& inputs, const Geometry& g,
                                          const PassUniforms& geo, uint32_t source_width,
                                          uint32_t source_height, uint32_t width, uint32_t height,
                                          const std::vector<std::string>& objects = {});

// The object mask pictures the recipe's masks name, in recipe order, then
// those of `shown`, a mask shown by the overlay that may not be the recipe's.
std::vector<std::string> object_pictures(const Recipe& recipe, const Mask* shown = nullptr);

// The size of a map of map_width framed for a width x height working picture:
// the working size, or less when the map has fewer pixels across the frame.
std::pair<uint32_t, uint32_t> framed_map_size(const Geometry& g, uint32_t map_width,
                                              uint32_t source_width, uint32_t source_height,
                                              uint32_t width, uint32_t height);

}  // namespace quenlory
