// Engine::gauss of the picture's bright parts with no full-size bright
// picture: where the blur's reduced road shrinks in two passes, the bright
// parts are picked as the rows pass reads the picture.
#pragma once

#include "engine/engine.h"

namespace quenlory {

// Engine::gauss(bright_mask(source, mode, value), sigma); the result may be
// smaller than the source: sample it by uv.
GpuTex bright_gauss(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& source, float mode,
                    float value, float sigma);

}  // namespace quenlory
