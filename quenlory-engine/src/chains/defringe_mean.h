// The defringe's local Lab mean that leaves out edges, made without a
// full-size Lab picture where its blur shrinks.
#pragma once

#include "engine/engine.h"

namespace quenlory::chains {

// Engine::gauss at sigma of "lf_lab" (the picture in Lab weighted down
// across edges by `range`, "lf_range"'s luma range): where that blur
// shrinks its copy in one pass, the copy is made from the picture and the
// range directly, within the half floats the Lab picture would round to.
GpuTex edge_free_mean(Engine& engine, gpu::CommandEncoder& encoder, const GpuTex& picture,
                      const GpuTex& range, float sigma);

}  // namespace quenlory::chains
