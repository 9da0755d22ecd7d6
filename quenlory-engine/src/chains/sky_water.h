// The water map's guided coefficients for the sky matte, made only near the
// water: where the map is 0 as far as the filter reaches they are 0.
#pragma once

#include <optional>

#include "engine/engine.h"

namespace quenlory::chains {

// coef: Engine::guided_map's blurred coefficients on the reduced road, read
// by uv over `crop` (pixels of the picture); outside it they are 0. None on
// the full-size road.
struct WetFit {
  GpuTex coef;
  gpu::PixelRect crop;
};
std::optional<WetFit> wet_fit(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& water,
                              const GpuTex& picture, float radius, float eps);

}  // namespace quenlory::chains
