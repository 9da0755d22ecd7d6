// The reduced road's Gaussian of a per-pixel step that its shrink makes, so
// that the step's full-size picture is never written.
#pragma once

#include <string_view>

#include "engine/engine.h"

namespace quenlory {

// The blur at sigma, on the reduced road (Engine::blur_factor above 1), of
// step ("BLUR_GUIDE" or "BLUR_FIT" of the "blur_down" pass) over source and
// aux; eps for "BLUR_FIT". The result is at the reduced size.
GpuTex reduced_blur_of(Engine& e, gpu::CommandEncoder& encoder, std::string_view step,
                       const GpuTex& source, const GpuTex& aux, float sigma, float eps);

}  // namespace quenlory
