// The geometry blocks as uniforms.
#include "engine/geometry.h"
#include "engine/uniforms.h"

#include <cmath>

namespace quenlory::uniforms {

// Turns degrees into a cosine and sine, flips into signs, and percentages into small factors:
// vertical 100 gives 0.25, and scaleX 50 gives 1.1. Quarter turns stay a separate number.
std::array<Vec4, 4> pack_geometry(const Geometry& g, uint32_t sw, uint32_t sh) {
  const float r = g.angle * 0.017453292f;
  return {{{g.crop[0], g.crop[1], g.crop[2], g.crop[3]},
           {std::cos(r), std::sin(r), float(g.quarter), geometry::oriented_aspect(g, sw, sh)},
           {g.flipX ? -1.0f : 1.0f, g.flipY ? -1.0f : 1.0f, g.vertical / 100 * 0.25f,
            g.horizontal / 100 * 0.25f},
           {1 + g.scaleX / 100 * 0.2f, 0, 0, 0}}};
}

}  // namespace quenlory::uniforms
