// The parts of the sky chain that follow from the sky picture, the maps and
// the placement's sliders alone, kept on the engine between renders: a drag
// of the amount, relight, close or reflection sliders reads them again.
#pragma once

#include <optional>

#include "engine/engine.h"

namespace quenlory::chains {

// The sky map's blur by radius map pixels, kept while the map lives.
GpuTex kept_map_blur(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& map, float radius);

// The new sky for the blend: the placed sky softened towards its wide blur
// where the sky map's blur is unsure, at the picture's size, read by texel;
// and its reflection for the water, read by uv, when asked for.
struct PlacedSky {
  GpuTex calm;
  std::optional<GpuTex> reflection;
};
// sky: the sky picture; st: the sky statistics; sb: the sky map's blur; us:
// the chain's uniforms (placement in p0 to p3). The textures are shares of
// kept ones: let them go without giving them to the pool.
PlacedSky placed_sky(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& picture,
                     const GpuTex& sky, const GpuTex& map, const GpuTex* water, const GpuTex& st,
                     const GpuTex& sb, const PassUniforms& us, bool reflect);

}  // namespace quenlory::chains
