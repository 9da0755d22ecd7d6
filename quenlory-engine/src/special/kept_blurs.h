// Blurs of AI maps kept in the engine while their map lives: a map's
// content never changes while its texture lives, so a slider drag that
// blurs the same map alike blurs it once.
#pragma once

#include "engine/engine.h"

namespace quenlory::special {

// Drops the blurs of maps that are gone, and the oldest past a few; call
// before taking blurs for a render.
void tidy_kept_blurs(Engine& e);
// The kept blur of `map` by sigma on the engine's present road, if any.
const GpuTex* kept_blur(Engine& e, const GpuTex& map, float sigma);
// Keeps `blur`, of `map` by sigma, and returns it; it lives until the next
// tidy_kept_blurs finds its map gone or it is among the oldest.
const GpuTex& keep_blur(Engine& e, const GpuTex& map, float sigma, GpuTex blur);

}  // namespace quenlory::special
